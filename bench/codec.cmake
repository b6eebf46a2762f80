# LZW codec benchmarks: ours against libtiff's and giflib's LZW, which are
# linked here only. lzw_bench prints MB/s; lzw_instructions is the driver
# that count_instructions.sh runs under callgrind.
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)

add_library(kestrane_lzw_bench_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lzw_bench_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lzw_reference_codecs.cpp)
target_link_libraries(kestrane_lzw_bench_support PUBLIC kestrane_codec TIFF::TIFF GIF::GIF)

add_executable(lzw_bench ${CMAKE_CURRENT_LIST_DIR}/lzw_bench.cpp)
target_link_libraries(lzw_bench PRIVATE kestrane_lzw_bench_support kestrane_lzw_encoder kestrane_viewer_core
                      benchmark::benchmark)

add_executable(lzw_instructions ${CMAKE_CURRENT_LIST_DIR}/lzw_instructions.cpp)
target_link_libraries(lzw_instructions PRIVATE kestrane_lzw_bench_support kestrane_lzw_encoder kestrane_viewer_core)
