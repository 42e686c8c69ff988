# Which source files build on which system, decided here for every library of the project.
#
# A file in a posix/ folder is the POSIX side of a platform seam and builds on Linux only; a file
# in a win32/ folder is the Win32 side and builds on Windows only. Every other file is portable.
#
# The files listed below are portable in what they do but still call POSIX themselves: they build
# on Linux only. None of them is part of quorlan-cli.exe: they are test support that starts Linux
# programs as children and opens pseudo-terminals.
set(QUORLAN_POSIX_BOUND_SOURCES
  tests/support/ProcessRunner.cpp  # fork, exec and pipes
  tests/support/Pty.cpp            # posix_openpt
)

if(WIN32)
  set(QUORLAN_PLATFORM_DIR win32)
  # The Windows headers without their min/max macros and rarely used parts; Windows 7 and later.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
else()
  set(QUORLAN_PLATFORM_DIR posix)
endif()

# Sets `out` to those of the sources in ARGN (paths relative to the calling folder) that this
# system builds.
function(quorlan_platform_sources out)
  set(kept)
  foreach(source ${ARGN})
    get_filename_component(absolute ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${absolute})
    if(relative MATCHES "(^|/)(posix|win32)/")
      if(CMAKE_MATCH_2 STREQUAL QUORLAN_PLATFORM_DIR)
        list(APPEND kept ${source})
      endif()
    elseif(NOT (WIN32 AND relative IN_LIST QUORLAN_POSIX_BOUND_SOURCES))
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
