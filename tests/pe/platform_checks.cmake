# Checks of the agent as handheld code, registered in the native and ARM
# trees: its binaries link nothing but the platform, and (native tree) the
# PE build from the MinGW trees loads and runs under Wine.
set(KESTRANE_PE_CHECKS ${CMAKE_CURRENT_LIST_DIR})
set(KESTRANE_WINDOWS_BUILD "${CMAKE_BINARY_DIR}/../win64" CACHE PATH
    "Build tree of the MinGW-w64 x86_64 cross build")
set(KESTRANE_WINDOWS32_BUILD "${CMAKE_BINARY_DIR}/../win32" CACHE PATH
    "Build tree of the MinGW-w64 i686 cross build")

if(TARGET tidewell_a AND NOT KESTRANE_SANITIZE AND NOT KESTRANE_FUZZ)
  add_test(NAME agent_links_only_the_platform
           COMMAND sh ${KESTRANE_PE_CHECKS}/check_agent_binaries.sh --elf $<TARGET_FILE:tidewell_a>)
  set_tests_properties(agent_links_only_the_platform PROPERTIES LABELS unit)
endif()
if(CMAKE_CROSSCOMPILING)
  return()
endif()

add_test(NAME agent_dll_imports_only_the_platform
         COMMAND sh ${KESTRANE_PE_CHECKS}/check_agent_binaries.sh
                 --pe ${KESTRANE_WINDOWS_BUILD}/pe/tidewell_a.dll
                 --pe ${KESTRANE_WINDOWS32_BUILD}/pe/tidewell_a.dll)
set_tests_properties(agent_dll_imports_only_the_platform PROPERTIES LABELS pe)
find_program(KESTRANE_WINE_PROGRAM wine)
if(KESTRANE_WINE_PROGRAM)
  add_test(NAME agent_dll_under_wine
           COMMAND sh ${KESTRANE_PE_CHECKS}/run_agent_dll_test.sh ${KESTRANE_WINDOWS_BUILD}/pe)
  set_tests_properties(agent_dll_under_wine PROPERTIES LABELS pe TIMEOUT 180)
endif()
