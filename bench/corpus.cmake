# Instruction counts over the real-screen corpus (bench/run.sh runs it under
# callgrind): the agent's requests, the viewer's reconstruction, and the same
# delta bytes through ours, libtiff, giflib, zlib and zstd.
find_package(ZLIB REQUIRED)
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
find_library(ZSTD_LIBRARY zstd REQUIRED)

add_library(kestrane_corpus_requests STATIC ${CMAKE_CURRENT_LIST_DIR}/corpus_requests.cpp)
target_link_libraries(kestrane_corpus_requests PUBLIC kestrane_fake_platform kestrane_agent_core)

add_executable(corpus_instructions ${CMAKE_CURRENT_LIST_DIR}/corpus_instructions.cpp)
target_include_directories(corpus_instructions PRIVATE ${ZSTD_INCLUDE_DIR})
target_link_libraries(corpus_instructions PRIVATE kestrane_corpus_requests kestrane_lzw_bench_support
  kestrane_viewer_core kestrane_screen_corpus ZLIB::ZLIB ${ZSTD_LIBRARY})

# Counts the ARMv5TE agent's requests in qemu-arm's execution log, for bench/run.sh.
add_executable(trace_count ${CMAKE_CURRENT_LIST_DIR}/trace_count.cpp)
