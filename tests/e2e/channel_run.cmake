# The real program on a synthetic grid-channel domain (six hours of forcing
# with a storm), on 1 and 2 processes: both runs end normally, publish every
# channel output file under its final name (the last split is only closed by
# the end of the run) and give the same station flows.
find_program(TAVREN_NCDUMP ncdump)
if(TAVREN_NCDUMP)
  set(run_dir ${CMAKE_CURRENT_BINARY_DIR}/channel_run)
  add_test(NAME channel_run_1_2
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DNCDUMP=${TAVREN_NCDUMP} -DDIR=${run_dir}
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_channel_run.cmake)
  set_tests_properties(channel_run_1_2 PROPERTIES LABELS "e2e" TIMEOUT 300
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endif()
