# The benchmark script on a tiny grid-channel domain and a tiny reach-network
# domain at 1 and 2 processes: it must end normally and print its table, so
# that the script keeps working as the program changes. Its figures are not
# checked.
add_test(NAME run_benchmarks_smoke
  COMMAND ${CMAKE_COMMAND}
    -DSCRIPT=${PROJECT_SOURCE_DIR}/bench/run_benchmarks.sh
    -DTAVREN=$<TARGET_FILE:tavren> -DMAKE_DOMAIN=$<TARGET_FILE:make_domain>
    -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DDIR=${CMAKE_BINARY_DIR}/tests/work/run_benchmarks_smoke
    -P ${PROJECT_SOURCE_DIR}/cmake/expect_bench_table.cmake)
set_tests_properties(run_benchmarks_smoke PROPERTIES LABELS "bench" TIMEOUT 120 PROCESSORS 2
  ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")

# Copies that would not fit in memory are skipped with a row of their own.
add_test(NAME run_benchmarks_copies_skip
  COMMAND ${CMAKE_COMMAND}
    -DSCRIPT=${PROJECT_SOURCE_DIR}/bench/run_benchmarks.sh
    -DTAVREN=$<TARGET_FILE:tavren> -DMAKE_DOMAIN=$<TARGET_FILE:make_domain>
    -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DDIR=${CMAKE_BINARY_DIR}/tests/work/run_benchmarks_copies_skip
    -P ${PROJECT_SOURCE_DIR}/cmake/expect_bench_copies_skip.cmake)
set_tests_properties(run_benchmarks_copies_skip PROPERTIES LABELS "bench" TIMEOUT 120
  ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
