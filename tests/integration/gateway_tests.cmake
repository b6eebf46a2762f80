# kestrane-cli serve against real handheld hosts: HTTP, WebSocket viewers,
# access, recording, and the CLI's channel through the gateway. Included
# from this folder's CMakeLists.txt after kestrane_integration_test.
if(NOT TARGET kestrane_gateway)
  return()
endif()
# The system's Python: the tests use nothing outside its standard library.
find_program(KESTRANE_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KESTRANE_SYSTEM_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(KESTRANE_SYSTEM_PYTHON ${Python3_EXECUTABLE})
endif()
# One ctest test for each group (a unittest class) of a script.
function(kestrane_gateway_groups script)
  foreach(group ${ARGN})
    add_test(NAME gateway_${group}
             COMMAND ${KESTRANE_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${script}
                     ${CMAKE_BINARY_DIR} ${group})
    set_tests_properties(gateway_${group} PROPERTIES LABELS integration TIMEOUT 120)
  endforeach()
endfunction()
kestrane_gateway_groups(gateway_test.py
  ScreenAndInput HttpApi Rebinding Access NonLoopback Recording Video Reconnection SlowViewer)
# What the page and the CLI never send: other sites, input outside the rules,
# slow and crowding clients, --via at its edges.
kestrane_gateway_groups(gateway_guard_test.py InputRules CrossSite SlowClients ViaEdges LostInput)
# Several handhelds behind one gateway: input to the named one only, one lost
# while the others work, names in paths and options.
kestrane_gateway_groups(gateway_lab_test.py LabInput LabLoss LabPaths LabToken LabOptions)

kestrane_integration_test(gateway_channel_test
  SOURCES gateway_channel_test.cpp cli_test_support.cpp fake_handheld.cpp
  LIBS kestrane_gateway_channel kestrane_viewer_core kestrane_rapi_client kestrane_rapi_server
       kestrane_agent_core kestrane_lzw_encoder kestrane_memory_stream
       PNG::PNG)
target_compile_definitions(gateway_channel_test PRIVATE
  KESTRANE_CLI_EXECUTABLE="$<TARGET_FILE:kestrane-cli>")
add_dependencies(gateway_channel_test kestrane-cli)
