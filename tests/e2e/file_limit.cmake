# A run under ulimit -f, and stale temporaries removed at start-up: see
# cmake/expect_file_limit.cmake. A run whose last output fails at the end
# reports no success on any process: cmake/expect_final_output_failure.cmake.
find_program(TAVREN_SH sh)
if(TAVREN_SH)
  add_test(NAME file_limit_stops_cleanly
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren> -DSH=${TAVREN_SH}
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/file_limit
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_file_limit.cmake)
  set_tests_properties(file_limit_stops_cleanly PROPERTIES LABELS "e2e" TIMEOUT 300
    PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
add_test(NAME final_output_failure_reports_no_success
  COMMAND ${CMAKE_COMMAND}
    -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
    -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
    "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/final_output_failure
    -P ${PROJECT_SOURCE_DIR}/cmake/expect_final_output_failure.cmake)
set_tests_properties(final_output_failure_reports_no_success PROPERTIES LABELS "e2e" TIMEOUT 300
  PROCESSORS 3 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
