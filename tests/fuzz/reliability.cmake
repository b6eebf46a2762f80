# Fuzz targets for the link, the agent's command loop, recordings and the
# host's request parsing. Each has a small seed corpus in corpus/<target>/.
# Included at the end of this folder's CMakeLists.txt.

# kestrane_fuzz_target instruments the libraries it is given; these targets
# also reach into libraries that come only through others.
foreach(library kestrane_protocol kestrane_codec kestrane_lzw_encoder kestrane_agent_core
                kestrane_viewer_core kestrane_rapi_transport)
  get_target_property(instrumented ${library} KESTRANE_FUZZ_INSTRUMENTED)
  if(NOT instrumented)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
    set_target_properties(${library} PROPERTIES KESTRANE_FUZZ_INSTRUMENTED TRUE)
  endif()
endforeach()

# Whole-screen pixel loops: see pixel_loops.ignore.
foreach(library kestrane_agent_core kestrane_viewer_core)
  target_compile_options(${library} PRIVATE
    -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_SOURCE_DIR}/pixel_loops.ignore)
endforeach()

set(KESTRANE_FUZZ_SOURCE ${CMAKE_SOURCE_DIR})

kestrane_fuzz_target(fuzz_reply_handling
  SOURCES fuzz_reply_handling.cpp
  LIBS kestrane_viewer_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_reply_handling)

# The agent's core against the recording fake platform of the agent's unit
# tests: its command loop over a cheap screen, and its replies to big changes.
set(KESTRANE_AGENT_FUZZ_SOURCES
  agent_fuzz_support.cpp ${KESTRANE_FUZZ_SOURCE}/tests/unit/agent/fake_platform.cpp)
kestrane_fuzz_target(fuzz_agent_commands
  SOURCES fuzz_agent_commands.cpp ${KESTRANE_AGENT_FUZZ_SOURCES}
  LIBS kestrane_agent_core kestrane_viewer_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_agent_commands)
kestrane_fuzz_target(fuzz_agent_split
  SOURCES fuzz_agent_split.cpp ${KESTRANE_AGENT_FUZZ_SOURCES}
  LIBS kestrane_agent_core kestrane_viewer_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_agent_split)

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
  LIBS kestrane_rapi_transport kestrane_option_parser
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_host_request)

# A browser's messages to the gateway: the one parser every one goes through.
if(TARGET kestrane_gateway_messages)
  kestrane_fuzz_target(fuzz_gateway_message
    SOURCES fuzz_gateway_message.cpp
    LIBS kestrane_gateway_messages
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_gateway_message)
endif()
