# The frame benchmark: the agent's answer to a frame request and the viewer's
# reconstruction of the reply, on the recording fake platform.
add_library(kestrane_frame_scenarios STATIC frame_scenarios.cpp)
target_link_libraries(kestrane_frame_scenarios PUBLIC
  kestrane_fake_platform kestrane_agent_core kestrane_viewer_core)

add_executable(frame_bench frame_bench.cpp)
target_link_libraries(frame_bench PRIVATE kestrane_frame_scenarios benchmark::benchmark)

# Instructions per frame: bench/count_frame_instructions.sh runs this under callgrind.
add_executable(frame_count_driver frame_count_driver.cpp)
target_link_libraries(frame_count_driver PRIVATE kestrane_frame_scenarios)
