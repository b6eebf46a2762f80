# kestrane-cli against real handheld hosts, through the host harness.
# Included from this folder's CMakeLists.txt after kestrane_integration_test.
find_package(PNG REQUIRED)
# The agent's colour table tells what a Low screenshot must hold.
kestrane_integration_test(cli_integration_test
  SOURCES cli_test_support.cpp fake_handheld.cpp cli_screen_test.cpp cli_input_test.cpp
          cli_errors_test.cpp
          cli_session_test.cpp cli_peer_test.cpp cli_finer_input_test.cpp
  LIBS kestrane_viewer_core kestrane_rapi_client kestrane_rapi_server kestrane_agent_core
       kestrane_lzw_encoder kestrane_memory_stream PNG::PNG)
target_compile_definitions(cli_integration_test PRIVATE
  KESTRANE_CLI_EXECUTABLE="$<TARGET_FILE:kestrane-cli>")
add_dependencies(cli_integration_test kestrane-cli)

# kestrane-cli video: the films decoded with FFmpeg's libraries; film_frames
# hands a gateway film's frames to the gateway's Python tests.
add_library(kestrane_film_decoder STATIC film_decoder.cpp)
target_link_libraries(kestrane_film_decoder PUBLIC PkgConfig::FFMPEG)
add_executable(film_frames film_frames.cpp)
target_link_libraries(film_frames PRIVATE kestrane_film_decoder)
kestrane_integration_test(cli_video_test
  SOURCES cli_test_support.cpp cli_video_test.cpp
  LIBS kestrane_viewer_core kestrane_rapi_client kestrane_rapi_server kestrane_agent_core
       kestrane_lzw_encoder PNG::PNG kestrane_film_decoder)
target_compile_definitions(cli_video_test PRIVATE
  KESTRANE_CLI_EXECUTABLE="$<TARGET_FILE:kestrane-cli>")
add_dependencies(cli_video_test kestrane-cli)
