# Installation of the launcher and the desktop entry, and the Debian packages: `tellumo` (the
# client, its ring, icon, launcher and desktop entry) and `tellumo-service` (the reference
# service). Build them with `cpack -G DEB` in a build folder.
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/tellumo DESTINATION bin COMPONENT client)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tellumo.desktop DESTINATION share/applications
        COMPONENT client)

# The service's production setup: nginx in front, systemd running it as its own user.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/nginx/tellumo-service
        DESTINATION /etc/nginx/sites-available COMPONENT service)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/tellumo-service.service
        DESTINATION lib/systemd/system COMPONENT service)
# Several instances on one PostgreSQL database, one per port: tellumo-service@8091 and so on.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/tellumo-service@.service
        DESTINATION lib/systemd/system COMPONENT service)
# The daily purge of ended conversations past their retention, set in /etc/tellumo-service/retention.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/systemd/tellumo-service-purge.service
              ${CMAKE_CURRENT_LIST_DIR}/systemd/tellumo-service-purge.timer
        DESTINATION lib/systemd/system COMPONENT service)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/service-package/retention
        DESTINATION /etc/tellumo-service COMPONENT service)
install(FILES ${PROJECT_SOURCE_DIR}/docs/deployment.md
        DESTINATION share/doc/tellumo-service COMPONENT service)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tellumo)
set(CPACK_PACKAGE_VENDOR "Brivanto")
set(CPACK_PACKAGE_CONTACT "Tellumo developers <tellumo@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL client service)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME tellumo)
# The platform plugins (X11, Wayland) are loaded at run time: no library link names them.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_COMPONENT_CLIENT_DISPLAY_NAME "Tellumo operator console")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "Operator console of a web live chat
The operator's desktop client of a web live-chat service: signs the operator
in, calls with an alert and a ring when a visitor waits, and serves the
conversation in embedded web views. Start it with `tellumo`; the profile of
each user is ~/.local/share/tellumo/brivamo.log.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME tellumo-service)
# adduser makes the service's system user at installation.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS nginx)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/service-package/postinst
    ${CMAKE_CURRENT_LIST_DIR}/service-package/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_SERVICE_DISPLAY_NAME "Tellumo reference chat service")
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "Reference chat service for the Tellumo console
A small HTTP chat service with SQLite storage that speaks the console's
protocol and serves the visitor's web page. Run `tellumo-service --help`.
.
For production it ships a systemd unit (tellumo-service.service, running
the service on 127.0.0.1:8090 as its own user with its database in
/var/lib/tellumo-service) and an nginx site
(/etc/nginx/sites-available/tellumo-service) that terminates TLS, holds
slow clients, limits request sizes and rates sign-ins and visitor entries.
See /usr/share/doc/tellumo-service/deployment.md.")

include(CPack)
