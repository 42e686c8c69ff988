# quorlan-<version>.msi beside the zip: the programs (without their debugging symbols), the
# language module, README and LICENSE staged in msi/stage/ with the window's icon (for the entry
# among the installed programs), then wixl and msibuild of msitools (BuildMsi.cmake).
find_program(QUORLAN_WIXL wixl REQUIRED DOC "wixl (Debian package wixl)")
find_program(QUORLAN_MSIBUILD msibuild REQUIRED DOC "msibuild (Debian package msitools)")
set(QUORLAN_MSI_FILE ${CMAKE_BINARY_DIR}/quorlan-${PROJECT_VERSION}.msi)
set(QUORLAN_MSI_STAGE ${CMAKE_BINARY_DIR}/msi/stage)
set(QUORLAN_MSI_SOURCE ${CMAKE_CURRENT_LIST_DIR}/quorlan.wxs)

add_custom_command(
  OUTPUT ${QUORLAN_MSI_STAGE}/quorlan-cli.exe
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUORLAN_MSI_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLAN_MSI_STAGE}
  COMMAND ${QUORLAN_STRIP} -o ${QUORLAN_MSI_STAGE}/quorlan-cli.exe $<TARGET_FILE:quorlan-cli>
  COMMAND ${QUORLAN_STRIP} -o ${QUORLAN_MSI_STAGE}/quorlan.exe $<TARGET_FILE:quorlan>
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorlan_lang> ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/src/winui/Quorlan.ico
          ${QUORLAN_MSI_STAGE}
  DEPENDS quorlan quorlan-cli quorlan_lang ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/src/winui/Quorlan.ico
  COMMENT "Staging the files of the MSI"
  VERBATIM)

# quorlan_msi(OUTPUT VERSION): an MSI of the staged files with that product version.
function(quorlan_msi output version)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DWIXL=${QUORLAN_WIXL} -DMSIBUILD=${QUORLAN_MSIBUILD}
            -DWXS=${QUORLAN_MSI_SOURCE} -DSTAGE=${QUORLAN_MSI_STAGE} -DVERSION=${version}
            -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/packaging/windows/BuildMsi.cmake
    DEPENDS ${QUORLAN_MSI_STAGE}/quorlan-cli.exe ${QUORLAN_MSI_SOURCE}
            ${PROJECT_SOURCE_DIR}/packaging/windows/BuildMsi.cmake
    COMMENT "Building ${output}"
    VERBATIM)
endfunction()

quorlan_msi(${QUORLAN_MSI_FILE} ${PROJECT_VERSION})
set(msi_files ${QUORLAN_MSI_FILE})
if(QUORLAN_TESTS)
  # The tests' later version of the same source, one higher in the last field: an upgrade that
  # only the fourth field tells from the first.
  string(REGEX REPLACE "^(.*)\\.([0-9]+)$" "\\1" head "${PROJECT_VERSION}")
  string(REGEX REPLACE "^.*\\.([0-9]+)$" "\\1" last "${PROJECT_VERSION}")
  math(EXPR last "${last} + 1")
  set(QUORLAN_MSI_NEXT_VERSION ${head}.${last})
  set(QUORLAN_MSI_NEXT_FILE ${CMAKE_BINARY_DIR}/msi/quorlan-${QUORLAN_MSI_NEXT_VERSION}.msi)
  quorlan_msi(${QUORLAN_MSI_NEXT_FILE} ${QUORLAN_MSI_NEXT_VERSION})
  list(APPEND msi_files ${QUORLAN_MSI_NEXT_FILE})
endif()
add_custom_target(quorlan_msi ALL DEPENDS ${msi_files})
