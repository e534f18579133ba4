# The real program with streamflow nudging from observation texts on 1 and 2
# processes (cmake/expect_nudged_run.cmake).
add_test(NAME nudged_run_1_2
  COMMAND ${CMAKE_COMMAND}
    -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
    -DNC_SAME=$<TARGET_FILE:nc_same>
    -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
    "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/nudged_run
    -P ${PROJECT_SOURCE_DIR}/cmake/expect_nudged_run.cmake)
set_tests_properties(nudged_run_1_2 PROPERTIES LABELS "e2e" TIMEOUT 300 PROCESSORS 2
  ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
