# quorlan-<version>-windows.zip: the programs (without their debugging symbols), the language
# module, README and LICENSE, in one folder quorlan-<version>-windows/ inside the zip.
find_program(QUORLAN_ZIP zip REQUIRED DOC "zip (Debian package zip)")
find_program(QUORLAN_STRIP NAMES ${QUORLAN_MINGW_TRIPLE}-strip REQUIRED)
set(QUORLAN_ZIP_NAME quorlan-${PROJECT_VERSION}-windows)
set(stage ${CMAKE_BINARY_DIR}/zip/${QUORLAN_ZIP_NAME})
set(QUORLAN_ZIP_FILE ${CMAKE_BINARY_DIR}/${QUORLAN_ZIP_NAME}.zip)
add_custom_command(
  OUTPUT ${QUORLAN_ZIP_FILE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip ${QUORLAN_ZIP_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${QUORLAN_STRIP} -o ${stage}/quorlan-cli.exe $<TARGET_FILE:quorlan-cli>
  COMMAND ${QUORLAN_STRIP} -o ${stage}/quorlan.exe $<TARGET_FILE:quorlan>
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorlan_lang> ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE ${stage}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip ${QUORLAN_ZIP} -q -r -X -9
          ${QUORLAN_ZIP_FILE} ${QUORLAN_ZIP_NAME}
  DEPENDS quorlan quorlan-cli quorlan_lang ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Packing ${QUORLAN_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(quorlan_zip ALL DEPENDS ${QUORLAN_ZIP_FILE})
