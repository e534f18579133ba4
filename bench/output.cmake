# Milliseconds per call of the gridded output writers.
add_executable(bench_output ${CMAKE_CURRENT_SOURCE_DIR}/bench_output.cpp)
target_link_libraries(bench_output PRIVATE io)
if(TAVREN_BUILD_TESTS)
  # A small grid keeps the program working; its times are only printed.
  add_test(NAME output_bench_small
    COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} 3 $<TARGET_FILE:bench_output> 48)
  set_tests_properties(output_bench_small PROPERTIES LABELS "e2e;mpi" TIMEOUT 300
    PROCESSORS 3 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
