# Runs PROGRAM with ARGS (a ;-list) without a display (DISPLAY, WAYLAND_DISPLAY and
# QT_QPA_PLATFORM unset, unless PLATFORM is given) and checks its exit status and output:
#   cmake -DPROGRAM=... -DARGS=... -DSTATUS=0 [-DPLATFORM=offscreen] [-DOUT=regex] [-DERR=regex]
#         -P RunProgram.cmake
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
if(PLATFORM)
  set(ENV{QT_QPA_PLATFORM} ${PLATFORM})
endif()
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 60)
set(shown "${PROGRAM} ${ARGS}: status ${status}\n--- stdout:\n${out}--- stderr:\n${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "expected status ${STATUS}; ${shown}")
endif()
foreach(stream OUT ERR)
  string(TOLOWER ${stream} variable)
  if(DEFINED ${stream} AND NOT "${${variable}}" MATCHES "${${stream}}")
    message(FATAL_ERROR "${stream} does not match \"${${stream}}\"; ${shown}")
  endif()
endforeach()
