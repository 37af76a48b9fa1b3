# Install rules and the Debian package: the tools go to bin/, their manual pages to
# share/man/man1, as for any console tool.
include(GNUInstallDirs)

install(TARGETS zcfdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/zcfdump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET zcfload)
  install(TARGETS zcfload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/zcfload.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME zcftools)
set(CPACK_PACKAGE_VENDOR "zcftools developers")
set(CPACK_PACKAGE_CONTACT "zcftools developers <zcftools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dump and load the cities of Zenolan ZCF files as CSV text")
set(CPACK_PACKAGE_DESCRIPTION
    "zcfdump writes every live city of a ZCF city database as one line of CSV text; zcfload appends the cities of such a text to a ZCF file, so cities can move between databases through shell scripts and spreadsheets."
)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (from dpkg-dev) states the exact library versions; without it the package
# names the libraries every C++ program on Debian needs.
find_program(ZCF_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZCF_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
