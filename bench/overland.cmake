# Overland and subsurface routing speed on a generated routing grid.
add_executable(bench_overland ${CMAKE_CURRENT_SOURCE_DIR}/bench_overland.cpp)
target_link_libraries(bench_overland PRIVATE routing)
if(TAVREN_BUILD_TESTS)
  # Keeps the benchmark running on a small grid; its figures are only printed.
  add_test(NAME overland_bench_small
    COMMAND ${MPIEXEC_EXECUTABLE} ${MPIEXEC_NUMPROC_FLAG} 2 $<TARGET_FILE:bench_overland> 96 3)
  set_tests_properties(overland_bench_small PROPERTIES LABELS "e2e;mpi" TIMEOUT 300
    PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
