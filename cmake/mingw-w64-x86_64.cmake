# Cross-builds the Windows programs on Debian: mingw-w64 (g++ 12 with POSIX threads, so that
# std::thread and std::mutex work) for 64-bit Windows.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORLAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORLAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORLAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORLAN_MINGW_TRIPLE}-windres)

# Libraries and headers of the target come from the mingw-w64 tree; programs run on the build
# machine (windres, the host compiler, Wine) come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORLAN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ run-time, libgcc and winpthread are linked in: the programs import Windows system DLLs
# only and run from any folder without mingw's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
