# Node sub-steps per second of the grid diffusive-wave driver (mpiexec -n P).
add_executable(bench_grid_channel ${CMAKE_CURRENT_SOURCE_DIR}/bench_grid_channel.cpp)
target_link_libraries(bench_grid_channel PRIVATE routing MPI::MPI_CXX)
