# SPDX-License-Identifier: MIT
# Install rules for a system-wide install below CMAKE_INSTALL_PREFIX (/usr
# for the package), and the Debian package made of them by CPack:
#   bin/httpserver                            the program
#   share/applications, share/metainfo        launcher and AppStream data
#   share/icons/hicolor/*/apps                icons, 16 to 256 px and scalable
#   share/man/man1/httpserver.1.gz            the manual page
#   share/httpserver/Web                      the sample site
#   share/doc/httpserver                      copyright and changelog
# An installed program keeps the user's settings, log and web root in the
# user's folders (app/settings.h), so the package owns nothing in a home.
include(GNUInstallDirs)

set(WB_PACKAGE_FILES ${PROJECT_SOURCE_DIR}/resources/package)
set(WB_APP_ID org.example.httpserver)

install(TARGETS httpserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/web/index.htm
        DESTINATION ${CMAKE_INSTALL_DATADIR}/httpserver/Web)
install(FILES ${WB_PACKAGE_FILES}/${WB_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${WB_PACKAGE_FILES}/${WB_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/httpserver.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${WB_PACKAGE_FILES}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual page and changelog compressed as Debian wants them: gzip -9, no
# name or time stamp in the header, so the package is reproducible.
set(WB_GZIPPED "")
foreach(pair "httpserver.1;httpserver.1.gz" "changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}
    COMMAND gzip -9n -c ${WB_PACKAGE_FILES}/${source} > ${CMAKE_CURRENT_BINARY_DIR}/${target}
    DEPENDS ${WB_PACKAGE_FILES}/${source})
  list(APPEND WB_GZIPPED ${CMAKE_CURRENT_BINARY_DIR}/${target})
endforeach()
add_custom_target(httpserver_docs ALL DEPENDS ${WB_GZIPPED})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/httpserver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME httpserver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "HTTP Server Maintainers <maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "share a folder over HTTP on the local network")
# Lines of at most 80 characters, as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A small web server with a window (texts in Chinese): choose a folder, a port"
  "and the address to listen on, start the service, and browsers, phones and"
  "download tools on the network can fetch the files below that folder, whole"
  "or by byte range. Folders show their index page or, when allowed, a listing."
  "A live log of every connection and request can also go to one file per day."
  "Without a display it serves at once and logs to standard error.")
# A package installs below /usr, whatever prefix the build folder has.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/")
# The libraries come from dpkg-shlibdeps; Qt's platform plugins (the
# window, and offscreen without a display) are no library it can see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Without a Chinese font every text of the window is a row of boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
