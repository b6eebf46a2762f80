# The agent alone for the handheld itself: Windows CE on ARM, with a
# cegcc-style cross compiler (arm-mingw32ce-gcc/g++ and its binutils on PATH).
# Builds tidewell_a.dll (with protocol/ and codec/) and nothing else; its
# imports are bound to the handheld's coredll.dll and gx.dll by the .def files
# in agent/pe/. Untested here: no such toolchain is on this machine.
#   cmake -S . -B build/wince -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-mingw32ce.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-mingw32ce-gcc)
set(CMAKE_CXX_COMPILER arm-mingw32ce-g++)
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WCE=0x0300")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WCE=0x0300")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(KESTRANE_AGENT_ONLY ON CACHE BOOL "Build only the agent library, for the handheld")
