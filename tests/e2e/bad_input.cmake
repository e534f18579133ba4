# The real program on a grid-channel domain with one input spoilt, on 2
# processes: it ends with a non-zero status and a message naming the file,
# key or line at fault, and every input file of the run directory is
# unchanged afterwards (SHA-256 of each before and after). Cases: a missing
# input file (the routing grid; the channel parameter table; the bucket
# parameters of a reach network), a missing
# namelist key (GEO_FINEGRID_FLNM of hydro.namelist; TIMESTEP of
# namelist.tavren), a malformed namelist line (in hydro.namelist; in
# namelist.tavren).
set(bad_cases
  "no_routing_grid|the routing-grid file GEO_FINEGRID_FLNM = 'Fulldom_hires\\.nc' does not exist"
  "no_chanparm|CHANPARM\\.TBL: cannot open the channel parameter table"
  "reach_no_buckets|Problem opening GWBUCKPARM_FILE = 'GWBUCKPARM\\.nc'.*Failed to open GWBUCKET Parameter file\\."
  "no_key_finegrid|the routing-grid file GEO_FINEGRID_FLNM = '' does not exist"
  "no_key_timestep|TIMESTEP = 0 in namelist\\.tavren: the model time step must be positive"
  "bad_line_hydro|namelist group HYDRO_NLIST: misplaced '=' after AGGFACTRT.*HYDRO_nlst namelist error in HYDRO_nlist"
  "bad_line_tavren|namelist group TAVREN: too many values for UGRNOFFOPT: x.*Problem reading namelist\\.tavren")
foreach(c IN LISTS bad_cases)
  string(FIND "${c}" "|" bar)
  string(SUBSTRING "${c}" 0 ${bar} name)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${c}" ${bar} -1 want)
  add_test(NAME bad_input_${name}
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
      -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
      "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/bad_input_${name}
      -DCASE=${name} "-DWANT=${want}"
      -P ${PROJECT_SOURCE_DIR}/cmake/expect_bad_input.cmake)
  set_tests_properties(bad_input_${name} PROPERTIES LABELS "e2e" TIMEOUT 300
    PROCESSORS 2 ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endforeach()
