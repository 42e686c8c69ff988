# The tests of the MSI (packaging/windows/Msi.cmake), included after it.
#   msi_package    msitools read the package: name, version, manufacturer, upgrade code, tables
#   msi_wixl       wixl builds it again from the staged files and says nothing (a warning fails)
#   win32_msi      under Wine: install, files, Start menu entry, PATH, a dump by the installed
#                  quorlan-cli.exe, the upgrade in place, the uninstallation (msi_wine.sh)
set(tests ${PROJECT_SOURCE_DIR}/tests/win32)
add_test(NAME msi_package
  COMMAND ${tests}/msi_check.sh ${QUORLAN_MSI_FILE} ${QUORLAN_MSI_NEXT_FILE} ${PROJECT_VERSION})
add_test(NAME msi_wixl
  COMMAND ${CMAKE_COMMAND} -DWIXL=${QUORLAN_WIXL} -DMSIBUILD=${QUORLAN_MSIBUILD}
          -DWXS=${QUORLAN_MSI_SOURCE} -DSTAGE=${QUORLAN_MSI_STAGE} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${CMAKE_BINARY_DIR}/msi/wixl-test.msi
          -P ${PROJECT_SOURCE_DIR}/packaging/windows/BuildMsi.cmake)
set_tests_properties(msi_package msi_wixl PROPERTIES LABELS msi TIMEOUT 120)
add_test(NAME win32_msi
  COMMAND ${tests}/msi_wine.sh ${CMAKE_BINARY_DIR}/wine COM27 ${QUORLAN_MSI_FILE}
          ${QUORLAN_MSI_NEXT_FILE} ${QUORLAN_SIM} $<TARGET_FILE:shortcut-info>)
set_tests_properties(win32_msi PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
                     LABELS "wine;msi" RESOURCE_LOCK "COM27;documents")
