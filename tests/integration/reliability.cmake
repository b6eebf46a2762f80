# Fault injection and soak: real kestrane-handheld processes, the remote-API
# client and kestrane-cli, with the host harness of this folder. Included from
# this folder's CMakeLists.txt after kestrane_integration_test.

# Like kestrane_integration_test, with room for the export's 500 ms poll
# after every session a test breaks or ends.
function(kestrane_reliability_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrane_host_process ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS integration TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60)
  target_compile_definitions(${name} PRIVATE KESTRANE_CLI_EXECUTABLE="$<TARGET_FILE:kestrane-cli>")
  add_dependencies(${name} kestrane-cli)
endfunction()

add_library(kestrane_fault_support STATIC fault_support.cpp)
target_link_libraries(kestrane_fault_support PUBLIC kestrane_viewer_core kestrane_rapi_client kestrane_host_process)

kestrane_reliability_test(fault_injection_test
  SOURCES fault_injection_test.cpp
  LIBS kestrane_fault_support
  TIMEOUT 120)

kestrane_reliability_test(soak_test
  SOURCES soak_test.cpp
  LIBS kestrane_fault_support
  TIMEOUT 240)
