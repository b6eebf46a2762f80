# Fuzz targets for the link, the agent's command loop, recordings and the
# host's request parsing. Each has a small seed corpus in corpus/<target>/.
# Included at the end of this folder's CMakeLists.txt.

if(NOT COMMAND kestrane_fuzz_target)
  # kestrane_fuzz_target(name SOURCES a.cpp LIBS lib1 [CORPUS dir])
  # A libFuzzer executable and a brief CTest run over its seeds (label "fuzz").
  function(kestrane_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(NOT ARG_CORPUS)
      set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    endif()
    # New inputs go to the first folder given, so the checked-in seeds stay as they are.
    set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus-work/${name})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name}_brief
             COMMAND ${name} -max_total_time=10 -timeout=10 -rss_limit_mb=2048 ${work} ${ARG_CORPUS})
    set_tests_properties(${name}_brief PROPERTIES LABELS fuzz TIMEOUT 120)
  endfunction()
endif()

set(KESTRANE_FUZZ_SOURCE ${CMAKE_SOURCE_DIR})

kestrane_fuzz_target(fuzz_reply_handling
  SOURCES fuzz_reply_handling.cpp
  LIBS kestrane_viewer_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_reply_handling)

# The agent's core against the recording fake platform of the agent's unit tests.
kestrane_fuzz_target(fuzz_agent_commands
  SOURCES fuzz_agent_commands.cpp ${KESTRANE_FUZZ_SOURCE}/tests/unit/agent/fake_platform.cpp
  LIBS kestrane_agent_core kestrane_viewer_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_agent_commands)

kestrane_fuzz_target(fuzz_rec_loader
  SOURCES fuzz_rec_loader.cpp
  LIBS kestrane_viewer_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_rec_loader)

# The host's parsing sources alone: its core library would bring the platform
# stand-ins and the shell, which parsing does not need.
kestrane_fuzz_target(fuzz_host_request
  SOURCES fuzz_host_request.cpp
          ${KESTRANE_FUZZ_SOURCE}/handheld/device_root.cpp
          ${KESTRANE_FUZZ_SOURCE}/handheld/host_options.cpp
  LIBS kestrane_rapi_transport
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_host_request)
