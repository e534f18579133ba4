# The real program with the station-layout channel output (CHRTOUT_DOMAIN 1)
# on 1 and 3 processes (cmake/expect_channel_stations.cmake), and the file
# opened with xarray, its time decoded (skipped without Python's xarray).
add_executable(chrtout_check ${TEST_DIR}/chrtout_check.cpp)
target_link_libraries(chrtout_check PRIVATE netCDF::netcdf)
find_program(TAVREN_NCDUMP ncdump)
if(TAVREN_NCDUMP)
  set(stations_dir ${CMAKE_CURRENT_BINARY_DIR}/channel_stations)
  add_test(NAME channel_stations_1_3
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DNC_SAME=$<TARGET_FILE:nc_same> -DCHECK=$<TARGET_FILE:chrtout_check>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DNCDUMP=${TAVREN_NCDUMP} -DDIR=${stations_dir}
      -DGOLDEN=${PROJECT_SOURCE_DIR}/tests/fixtures/extension/chrtout_header.cdl
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_channel_stations.cmake)
  set_tests_properties(channel_stations_1_3 PROPERTIES LABELS "e2e" TIMEOUT 300 PROCESSORS 3
    FIXTURES_SETUP channel_stations ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
  # Debian's python3-xarray (scripts/install-deps.sh) belongs to the system
  # interpreter; another python3 earlier on PATH may lack it.
  if(EXISTS /usr/bin/python3)
    set(xarray_python /usr/bin/python3)
  else()
    find_package(Python3 COMPONENTS Interpreter QUIET)
    set(xarray_python ${Python3_EXECUTABLE})
  endif()
  if(xarray_python)
    add_test(NAME channel_stations_xarray
      COMMAND ${xarray_python} ${TEST_DIR}/chrtout_xarray.py
              ${stations_dir}/np1/201506010300.CHRTOUT_DOMAIN1)
    set_tests_properties(channel_stations_xarray PROPERTIES LABELS "e2e" SKIP_RETURN_CODE 77
      FIXTURES_REQUIRED channel_stations)
  endif()
endif()
