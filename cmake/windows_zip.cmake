# The package for Windows users: a zip of one folder holding both tools, the README and the
# LICENSE. Made from the windows preset's build:
#   cpack -G ZIP --config build/windows/CPackConfig.cmake
install(TARGETS zcfdump zcfload RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

set(CPACK_PACKAGE_NAME zcftools)
set(CPACK_PACKAGE_VENDOR "zcftools developers")
set(CPACK_PACKAGE_FILE_NAME zcftools-${PROJECT_VERSION}-windows-x64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
