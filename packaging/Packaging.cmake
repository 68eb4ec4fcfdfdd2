# Installed layout and the Debian package:
#   bin/qelio, bin/qelio-cli, bin/qelio-sim, bin/qelio-gateway
#   lib/systemd/system/qelio-gateway.service (its user made by the package's postinst)
#   share/doc/qelio/examples/fleet.json
#   share/applications/qelio.desktop
#   share/icons/hicolor/{scalable,NNxNN}/apps/qelio.{svg,png}
#   share/man/man1/qelio*.1
include(GNUInstallDirs)

install(TARGETS qelio qelio-cli qelio-sim qelio-gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(_pkg ${CMAKE_CURRENT_LIST_DIR})
install(FILES ${_pkg}/qelio.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/icons/qelio.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES ${_pkg}/icons/qelio-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME qelio.png)
endforeach()
install(FILES ${_pkg}/gateway/qelio-gateway.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/examples/fleet.json DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qelio/examples)
foreach(page qelio qelio-cli qelio-sim qelio-gateway)
  configure_file(${_pkg}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qelio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QelIO")
set(CPACK_PACKAGE_CONTACT "QelIO developers <dev@qelio.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Find, configure, monitor and maintain QelIO I/O controllers over Modbus RTU")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qelio.invalid/")
# Library packages from the binaries themselves (dpkg-shlibdeps); the Qt
# platform plugins are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
# The gateway's service user.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${_pkg}/gateway/postinst;${_pkg}/gateway/prerm;${_pkg}/gateway/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

if(QELIO_BUILD_TESTS)
  add_test(NAME packaging/install
           COMMAND bash ${_pkg}/check-install.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging/install PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp" TIMEOUT 300)
endif()
