# Cross build for 32-bit ARM as the handhelds' CPUs are (ARMv5TE: no atomic
# instructions, no unaligned loads), with Debian's ARM cross compiler; the
# programs run under QEMU user mode. Only the agent and its unit tests are
# built (scripts/build.sh --armv5 makes build/armv5).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# -mno-unaligned-access: every access the compiler emits is aligned, so an
# unaligned one in our code would have to be an explicit cast, and
# UBSan-free code stays within what ARMv5 does without a fault handler.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -marm -mno-unaligned-access")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -marm -mno-unaligned-access")
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# An ARMv5TE core (ARM926EJ-S): an instruction of a later architecture
# (ldrex/strex atomics, for one) stops the test with SIGILL.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L /usr/arm-linux-gnueabi)
set(KESTRANE_AGENT_TESTS_ONLY ON CACHE BOOL "Build only the agent and its unit tests")
