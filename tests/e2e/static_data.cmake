# The real program in static-data mode (OUTSTATIC 1) on 1 and 3 processes
# (cmake/expect_static_data.cmake).
find_program(TAVREN_NCDUMP ncdump)
if(TAVREN_NCDUMP)
  add_test(NAME static_data_1_3
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DNCDUMP=${TAVREN_NCDUMP}
      -DDIR=${CMAKE_CURRENT_BINARY_DIR}/static_data
      -DGOLDEN=${PROJECT_SOURCE_DIR}/tests/fixtures/extension/static_data
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_static_data.cmake)
  set_tests_properties(static_data_1_3 PROPERTIES LABELS "e2e" TIMEOUT 300 PROCESSORS 3
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
