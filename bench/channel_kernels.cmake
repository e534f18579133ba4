# Element updates per second of the channel and lake kernels.
add_executable(bench_channel_kernels ${CMAKE_CURRENT_SOURCE_DIR}/bench_channel_kernels.cpp)
target_link_libraries(bench_channel_kernels PRIVATE routing benchmark::benchmark
  benchmark::benchmark_main)
