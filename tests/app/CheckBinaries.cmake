# Checks the shipped shape of the language module and of a program linking the core:
#   the module exports exactly one symbol, quorlan_text_table, and needs no library of ours;
#   the program carries RUNPATH $ORIGIN, so the module is found beside it.
# cmake -DNM=... -DREADELF=... -DMODULE=... -DPROGRAM=... -P CheckBinaries.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # The sanitizer run-time registers its own hooks in instrumented builds; they are not ours.
  if(NOT name MATCHES "^__(asan|ubsan|sanitizer|lsan)")
    list(APPEND exported "${name}")
  endif()
endforeach()
if(NOT exported STREQUAL "quorlan_text_table")
  message(FATAL_ERROR "Quorlan.lng exports [${exported}], expected only quorlan_text_table")
endif()

execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR dynamic MATCHES "NEEDED[^\n]*quorlan")
  message(FATAL_ERROR "Quorlan.lng links something of the program:\n${dynamic}")
endif()

execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT dynamic MATCHES "RUNPATH[^\n]*\\[\\$ORIGIN[]:]")
  message(FATAL_ERROR "${PROGRAM} lacks RUNPATH $ORIGIN:\n${dynamic}")
endif()
message(STATUS "module exports ${exported}; ${PROGRAM} has RUNPATH $ORIGIN")
