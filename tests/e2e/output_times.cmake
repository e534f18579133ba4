# The time labels of every output kind when the output interval (OUT_DT 60
# minutes) is not the model step (900 s): see cmake/expect_output_times.cmake.
# Two runs cover the kinds that exclude each other: channel points, channel
# grid, routing grid, land grid, lake layout 1 and the bucket files of every
# step; then the station/time channel layout, lake layout 2 and the
# two-dimensional groundwater file.
find_program(TAVREN_NCDUMP ncdump)
set(output_times_cases
  "points|lakes=1,hydro.CHRTOUT_GRID=1,hydro.RTOUT_DOMAIN=1,hydro.LSMOUT_DOMAIN=1,hydro.OUTPUT_GW=2|CHRTOUT_DOMAIN,CHRTOUT_GRID,RTOUT_DOMAIN,LSMOUT_DOMAIN,LAKEOUT_DOMAIN,GWOUT_DOMAIN|0"
  "layout3|lakes=1,hydro.CHRTOUT_DOMAIN=3,hydro.OUTLAKE=2,hydro.GWBASESWCRT=3,hydro.GWSOILCPL=0,tavren.UGRNOFFOPT=0,hydro.OUTPUT_GW=1|CHRTOUT_DOMAIN,LAKEOUT_DOMAIN,GW_DOMAIN|1"
  # A start in year 999 (a fifth field: the year in four digits), with
  # hourly restarts: the start-time outputs are written, and every file
  # name and date attribute carries 0999.
  "year_999|lakes=1,hydro.CHRTOUT_GRID=1,hydro.RTOUT_DOMAIN=1,hydro.LSMOUT_DOMAIN=1,hydro.OUTPUT_GW=2,hydro.RST_DT=60.0|CHRTOUT_DOMAIN,CHRTOUT_GRID,RTOUT_DOMAIN,LSMOUT_DOMAIN,LAKEOUT_DOMAIN,GWOUT_DOMAIN|0|0999")
foreach(c IN LISTS output_times_cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 domain_args)
  list(GET parts 2 kinds)
  list(GET parts 3 layout3)
  set(year "")
  list(LENGTH parts nparts)
  if(nparts GREATER 4)
    list(GET parts 4 year)
  endif()
  string(REPLACE "," ";" kinds "${kinds}")
  add_test(NAME output_times_${name}
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DNCDUMP=${TAVREN_NCDUMP} -DMPIEXEC=${MPIEXEC_EXECUTABLE}
      -DNPFLAG=${MPIEXEC_NUMPROC_FLAG} "-DPREFLAGS=${MPIEXEC_PREFLAGS}"
      -DDIR=${CMAKE_CURRENT_BINARY_DIR}/output_times_${name} "-DDOMAIN_ARGS=${domain_args}"
      "-DKINDS=${kinds}" -DLAYOUT3=${layout3} -DYEAR=${year}
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_output_times.cmake)
  set_tests_properties(output_times_${name} PROPERTIES LABELS "e2e" TIMEOUT 300
    PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endforeach()
