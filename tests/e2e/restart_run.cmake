# A run of six hours that writes a restart at three hours, against a run of
# three hours started from that restart (RESTART_FILE, with the bucket levels
# read back, GW_RESTART = 1): the restart at six hours and every output after
# the restart time come out bit for bit, lake levels (8-byte resht) and
# accumulated inflows included, and so does the restart that the restarted
# run writes at its start from the state it has read. Only "time" differs, as it counts from each
# run's own start (its units say so). Cases: grid channel network with a lake
# (both runs on 2 processes: its lake inflow depends on the block layout, see
# run_matrix.cmake), reach network with a lake (continuous on 1 process,
# restarted on 2); each with outputs every step (the restart at an output
# time) and every two hours (the restart at 03:00 between two outputs, see
# cmake/expect_restart_run.cmake); and the reach network with streamflow
# nudging, whose runs write no output at their start time. Every case also
# checks the decoded times of all outputs of the restarted run, which runs
# in a directory without the files of its start time, and the restarts'
# global attributes (his_out_counts).
# Optional sixth field: the restarted run's OUT_DT (another than the run
# that wrote the restart: an unbroken run with it is the reference).
# Optional seventh: "monthly" (RST_DT -1, the runs start 2015-05-31 21:00,
# the restart is that of June 1 00:00, which the restarted run writes again
# over the file it read), "+binary" for binary restarts.
find_program(TAVREN_NCDUMP ncdump)
set(restart_cases
  "grid_lake|lakes=1|2|2|60"
  "reach_lake|network=reach,lakes=1|1|2|60"
  "grid_lake_between_outputs|lakes=1|2|2|120"
  "reach_lake_between_outputs|network=reach,lakes=1|1|2|120"
  "reach_nudged|network=reach,lakes=1,hydro.DABE=1,dabe.OBSDT=60,dabe.ADDSONSWITCH=1,dabe.OBSFILEOPT=1,dabe.OBSDIR='obs',obs_station=3,obs_value=50.0|2|2|60"
  "grid_lake_out_dt_changed|lakes=1|2|2|60|180"
  "grid_lake_monthly|lakes=1|2|2|60|60|monthly"
  "grid_lake_monthly_binary|lakes=1|2|2|60|60|monthly+binary"
  "grid_lake_assimilation|lakes=1,wm.WMSWITCH=1,wm.LAKEDASWITCH=1,wm.INDIR='lakeobs',lakeobs_outflow=20|2|2|60|60|lakeobs_once")
foreach(c IN LISTS restart_cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 domain_args)
  list(GET parts 2 np_run)
  list(GET parts 3 np_restart)
  list(GET parts 4 out_dt)
  set(out_dt_restart ${out_dt})
  set(variant "")
  list(LENGTH parts nparts)
  if(nparts GREATER 5)
    list(GET parts 5 out_dt_restart)
  endif()
  if(nparts GREATER 6)
    list(GET parts 6 variant)
  endif()
  add_test(NAME restart_run_${name}
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DNC_SAME=$<TARGET_FILE:nc_same> -DNCDUMP=${TAVREN_NCDUMP}
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/restart_run_${name}
      "-DDOMAIN_ARGS=${domain_args}" -DNP_RUN=${np_run} -DNP_RESTART=${np_restart}
      -DOUT_DT=${out_dt} -DOUT_DT_RESTART=${out_dt_restart} -DVARIANT=${variant}
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_restart_run.cmake)
  set_tests_properties(restart_run_${name} PROPERTIES LABELS "e2e" TIMEOUT 300
    PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endforeach()

# Outputs split three times to a file across a restart at a file's first
# time, on the grid network with a lake: cmake/expect_split_restart.cmake.
add_test(NAME restart_run_split3
  COMMAND ${CMAKE_COMMAND}
    -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
    -DNC_SAME=$<TARGET_FILE:nc_same> -DNCDUMP=${TAVREN_NCDUMP}
    -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
    "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/restart_run_split3
    "-DDOMAIN_ARGS=lakes=1" -P ${PROJECT_SOURCE_DIR}/cmake/expect_split_restart.cmake)
set_tests_properties(restart_run_split3 PROPERTIES LABELS "e2e" TIMEOUT 300
  PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
