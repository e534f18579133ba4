# Microseconds per halo exchange (routing-grid blocks and channel-node lists).
add_executable(bench_halo ${CMAKE_CURRENT_SOURCE_DIR}/bench_halo.cpp)
target_link_libraries(bench_halo PRIVATE parallel)
if(TAVREN_BUILD_TESTS)
  # A small grid keeps the program working: it checks one exchange of each
  # kind before timing and exits 1 on a wrong cell. Its times are only printed.
  add_test(NAME halo_bench_small
    COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} 4 $<TARGET_FILE:bench_halo> 120 5)
  set_tests_properties(halo_bench_small PROPERTIES LABELS "e2e;mpi" TIMEOUT 300
    PROCESSORS 4 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
