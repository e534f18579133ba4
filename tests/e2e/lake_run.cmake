# Water-management lakes with lake-parameter assimilation, real program on 1
# and 3 processes (cmake/expect_lake_run.cmake).
find_program(TAVREN_NCDUMP ncdump)
if(TAVREN_NCDUMP)
  add_test(NAME lake_run_1_3
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DNCDUMP=${TAVREN_NCDUMP} -DNC_SAME=$<TARGET_FILE:nc_same>
      -DDIR=${CMAKE_CURRENT_BINARY_DIR}/lake_run
      -DGOLDEN=${PROJECT_SOURCE_DIR}/tests/fixtures/extension/lake_run
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_lake_run.cmake)
  set_tests_properties(lake_run_1_3 PROPERTIES LABELS "e2e" TIMEOUT 300 PROCESSORS 3
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
