add_executable(bench_reach_network ${CMAKE_CURRENT_SOURCE_DIR}/bench_reach_network.cpp)
target_link_libraries(bench_reach_network PRIVATE io domain_writer)
if(TAVREN_BUILD_TESTS)
  # A million-reach network must set up in seconds; the run is checked for
  # correct upstream counts, its time is only printed.
  add_test(NAME reach_network_million
    COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} 4 $<TARGET_FILE:bench_reach_network> 1000000)
  set_tests_properties(reach_network_million PROPERTIES LABELS "e2e;mpi" TIMEOUT 300
    PROCESSORS 4 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
