# Warnings for the project's own targets; third-party headers come in as system includes.
function(tellumo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TELLUMO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
