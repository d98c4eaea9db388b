# cmake -DSHIPPED=<tellumo> -DTEST_BUILD=<tellumo-e2e> -P NoAutomationInShippedClient.cmake
# The automation input's class name is in the test build's meta-object data; the shipped client
# must not carry it.
foreach(binary IN ITEMS "${SHIPPED}" "${TEST_BUILD}")
  if(NOT EXISTS "${binary}")
    message(FATAL_ERROR "missing executable: ${binary}")
  endif()
endforeach()
file(STRINGS "${TEST_BUILD}" found REGEX "AutomationHook" LIMIT_COUNT 1)
if(NOT found)
  message(FATAL_ERROR "the test build carries no automation input: ${TEST_BUILD}")
endif()
file(STRINGS "${SHIPPED}" found REGEX "AutomationHook" LIMIT_COUNT 1)
if(found)
  message(FATAL_ERROR "the shipped client carries the automation input: ${SHIPPED}")
endif()
