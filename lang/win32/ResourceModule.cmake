# On Windows a resource-only DLL: the string table and menu 129 in Russian, no code, no exports,
# no imports. A small program built for the build machine writes its resource script from the
# same table the Linux module holds; windres compiles it and the linker wraps it in a DLL with no
# entry point.
find_program(QUORLAN_HOST_CXX NAMES c++ g++ REQUIRED
             DOC "C++ compiler of the build machine, for the resource script's generator")
set(generator ${CMAKE_CURRENT_BINARY_DIR}/MakeResourceScript)
add_custom_command(
  OUTPUT ${generator}
  COMMAND ${QUORLAN_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror
          -I${PROJECT_SOURCE_DIR}/src/app
          ${CMAKE_CURRENT_SOURCE_DIR}/RussianTexts.cpp ${PROJECT_SOURCE_DIR}/src/app/EnglishTexts.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/win32/MakeResourceScript.cpp -o ${generator}
  DEPENDS RussianTexts.cpp win32/MakeResourceScript.cpp ${PROJECT_SOURCE_DIR}/src/app/TextTable.h
          ${PROJECT_SOURCE_DIR}/src/app/EnglishTexts.cpp ${PROJECT_SOURCE_DIR}/src/app/EnglishTexts.h
  COMMENT "Building the language module's resource script generator for the build machine"
  VERBATIM)
set(script ${CMAKE_CURRENT_BINARY_DIR}/Quorlan.rc)
add_custom_command(
  OUTPUT ${script}
  COMMAND ${generator} ${script}
  DEPENDS ${generator}
  COMMENT "Writing the language module's resource script from the Russian table"
  VERBATIM)

# The window's own English texts come from the same generator (src/winui).
add_custom_target(quorlan_rc_generator DEPENDS ${generator})
set(QUORLAN_RC_GENERATOR ${generator} CACHE INTERNAL "The resource script generator of the build machine")

add_library(quorlan_lang MODULE ${script})
set_target_properties(quorlan_lang PROPERTIES
  OUTPUT_NAME Quorlan
  PREFIX ""
  SUFFIX ".lng"
  LINKER_LANGUAGE CXX
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/ResourceOnly.ld
)
# No run-time, no entry point (--no-entry is refused here; entry 0 is none), and a link script
# that keeps the resource section alone. The default Windows libraries that CMake names add no
# import: the module calls nothing.
target_link_options(quorlan_lang PRIVATE -nostdlib -Wl,-e,0
                    -Wl,-T,${CMAKE_CURRENT_SOURCE_DIR}/win32/ResourceOnly.ld)
