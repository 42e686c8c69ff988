# Builds one MSI from packaging/windows/quorlan.wxs and the files staged in one folder:
#
#   cmake -DWIXL=... -DMSIBUILD=... -DWXS=.../quorlan.wxs -DSTAGE=<folder> -DVERSION=1.0.5.5
#         -DOUTPUT=.../quorlan-1.0.5.5.msi -P BuildMsi.cmake
#
# Any word from wixl fails the build: it warns about what it does not understand (an attribute
# of WiX it does not know is dropped with no more than a warning), and such a package would
# install without what the source asks for.
#
# wixl (msitools 0.101) has no Environment element, so the user's PATH entry is written with
# msibuild of the same msitools afterwards: the Environment table of Windows Installer and its
# two standard actions, at the places WiX gives them.
foreach(var WIXL MSIBUILD WXS STAGE VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildMsi.cmake: ${var} is not set")
  endif()
endforeach()

# Windows Installer compares the first three fields of a version only, so the earlier versions
# that an upgrade replaces are those below the next third field: 1.0.5.x below 1.0.6.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.[0-9]+)?$")
  message(FATAL_ERROR "BuildMsi.cmake: ${VERSION} is not a version of three or four numbers")
endif()
math(EXPR next_build "${CMAKE_MATCH_3} + 1")
set(upgrade_below "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${next_build}")

set(partial "${OUTPUT}.part")
file(REMOVE "${OUTPUT}" "${partial}")
execute_process(
  COMMAND "${WIXL}" --arch x64 -D "Version=${VERSION}" -D "UpgradeBelow=${upgrade_below}"
          -o "${partial}" "${WXS}"
  WORKING_DIRECTORY "${STAGE}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  file(REMOVE "${partial}")
  message(FATAL_ERROR "wixl (status ${status}) on ${WXS}:\n${said}")
endif()

set(q "`")
execute_process(
  COMMAND "${MSIBUILD}" "${partial}"
    -q "CREATE TABLE ${q}Environment${q} (${q}Environment${q} CHAR(72) NOT NULL, ${q}Name${q} CHAR(255) NOT NULL LOCALIZABLE, ${q}Value${q} CHAR(255) LOCALIZABLE, ${q}Component_${q} CHAR(72) NOT NULL PRIMARY KEY ${q}Environment${q})"
    # "=-": set when the component is installed, taken out again when it is removed; "[~];"
    # appends to what the variable holds. No "*": the user's variable, not the system's.
    -q "INSERT INTO ${q}Environment${q} (${q}Environment${q}, ${q}Name${q}, ${q}Value${q}, ${q}Component_${q}) VALUES ('UserPath', '=-Path', '[~];[INSTALLFOLDER]', 'CommandLine')"
    -q "INSERT INTO ${q}InstallExecuteSequence${q} (${q}Action${q}, ${q}Sequence${q}) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO ${q}InstallExecuteSequence${q} (${q}Action${q}, ${q}Sequence${q}) VALUES ('WriteEnvironmentStrings', 5200)"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE said
  ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  file(REMOVE "${partial}")
  message(FATAL_ERROR "msibuild (status ${status}) on ${partial}:\n${said}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
