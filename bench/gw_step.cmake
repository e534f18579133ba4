# Seconds per step and cell updates per second of the groundwater head step.
add_executable(bench_gw_step ${CMAKE_CURRENT_SOURCE_DIR}/bench_gw_step.cpp)
target_link_libraries(bench_gw_step PRIVATE routing MPI::MPI_CXX)
