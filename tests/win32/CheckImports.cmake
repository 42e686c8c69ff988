cmake_minimum_required(VERSION 3.25)
# What the Windows files link against, from their PE headers (objdump -p):
#   the programs import Windows system DLLs only (the C++ run-time is linked in);
#   the language module has no code, no entry point, no exports and no imports.
# cmake -DOBJDUMP=... -DMODULE=Quorlan.lng -DPROGRAMS="a.exe;b.exe" -P CheckImports.cmake

# DLLs that every Windows installation has; anything else would have to ship beside the program.
set(system_dlls
  advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
  oleaut32.dll setupapi.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll
  ws2_32.dll)

set(failures "")
foreach(program ${PROGRAMS})
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${program}: objdump failed\n")
    continue()
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${headers}")
  if(NOT names)
    string(APPEND failures "${program}: no imports found at all\n")
  endif()
  foreach(line ${names})
    string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls)
      string(APPEND failures "${program}: imports ${dll}, which is no Windows system DLL\n")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p -h ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  string(APPEND failures "${MODULE}: objdump failed\n")
else()
  foreach(check
      "Characteristics 0x[0-9a-f]*[2367abef][0-9a-f][0-9a-f][0-9a-f]\n;is no DLL"
      "SizeOfCode[ \t]+0+\n;has code"
      "AddressOfEntryPoint[ \t]+0+\n;has an entry point"
      "Entry 0 0+ 0+ Export Directory;has an export directory"
      "Entry 1 0+ 0+ Import Directory;has an import directory"
      "Entry 2 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Resource Directory;has no resources")
    list(GET check 0 pattern)
    list(GET check 1 problem)
    if(NOT headers MATCHES "${pattern}")
      string(APPEND failures "${MODULE}: ${problem}\n")
    endif()
  endforeach()
  string(REGEX MATCHALL "\n +[0-9]+ ([.a-z]+) " sections "${headers}")
  foreach(section ${sections})
    string(REGEX REPLACE "\n +[0-9]+ ([.a-z]+) " "\\1" name "${section}")
    if(NOT name STREQUAL ".rsrc")
      string(APPEND failures "${MODULE}: has a section ${name} besides .rsrc\n")
    endif()
  endforeach()
  if(NOT sections)
    string(APPEND failures "${MODULE}: no sections found\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "imports: system DLLs only; ${MODULE}: resources only")
