# Milliseconds per call of the gridded output writers.
add_executable(bench_output_channel ${CMAKE_CURRENT_SOURCE_DIR}/bench_output_channel.cpp)
target_link_libraries(bench_output_channel PRIVATE io)
if(TAVREN_BUILD_TESTS)
  # A small grid keeps the program working; its times are only printed.
  add_test(NAME output_channel_bench_small
    COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} 3 $<TARGET_FILE:bench_output_channel> 48)
  set_tests_properties(output_channel_bench_small PROPERTIES LABELS "e2e;mpi" TIMEOUT 300
    PROCESSORS 3 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
