# The package for Windows users: a zip of one folder holding the three tools, the sample and the
# empty database, the LICENSE and the guide for Windows users (README-Windows.txt, which
# takes the README's place: that one speaks of Linux and of the source). Built by
# the target windows_zip (the windows-zip preset: `cmake --workflow --preset windows-zip`).
#
# zip itself makes it, not cpack: a zip that cpack makes records the packing user's id, and
# its files in the order the file system lists them. See cmake/make_zip.cmake.
find_program(ZCF_ZIP zip)
set(zip_name zcftools-${PROJECT_VERSION}-windows-x64)
set(zip_files
  ${PROJECT_SOURCE_DIR}/examples/sample.zcf
  ${PROJECT_SOURCE_DIR}/examples/empty.zcf
  ${PROJECT_SOURCE_DIR}/LICENSE)
set(zip_text ${PROJECT_SOURCE_DIR}/cmake/packaging/README-Windows.txt)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${zip_name}.zip
  COMMAND ${CMAKE_COMMAND} -DZIP=${ZCF_ZIP} -DSTRIP=${CMAKE_STRIP} -DNAME=${zip_name}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/zip
    "-DTOOLS=$<TARGET_FILE:zcfdump>;$<TARGET_FILE:zcfload>;$<TARGET_FILE:zcfcheck>" "-DFILES=${zip_files}"
    -DTEXT=${zip_text} -DOUTPUT=${PROJECT_BINARY_DIR}/${zip_name}.zip
    -P ${PROJECT_SOURCE_DIR}/cmake/make_zip.cmake
  DEPENDS zcfdump zcfload zcfcheck ${zip_files} ${zip_text} ${PROJECT_SOURCE_DIR}/cmake/make_zip.cmake
    ${PROJECT_SOURCE_DIR}/cmake/source_date.cmake
  VERBATIM)
add_custom_target(windows_zip DEPENDS ${PROJECT_BINARY_DIR}/${zip_name}.zip)
