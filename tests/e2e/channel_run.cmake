# The real program on a synthetic grid-channel domain (six hours of forcing
# with a storm), on 1 and 2 processes: both runs end normally, publish every
# output file under its final name (the last split is only closed by the end
# of the run) and write the same station flows and the same data. Cases: the
# channel point and grid channel outputs; the reach-form point output with the
# routing-grid and land-grid outputs.
find_program(TAVREN_NCDUMP ncdump)
if(TAVREN_NCDUMP)
  foreach(case points grids)
  set(run_dir ${CMAKE_CURRENT_BINARY_DIR}/channel_run_${case})
  add_test(NAME channel_run_${case}_1_2
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DNCDUMP=${TAVREN_NCDUMP} -DDIR=${run_dir} -DCASE=${case}
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_channel_run.cmake)
  set_tests_properties(channel_run_${case}_1_2 PROPERTIES LABELS "e2e" TIMEOUT 300
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
  endforeach()
endif()
