# A broken forcing input ends every process of a 2-process run with a
# non-zero status and the I/O process's diagnostic file names the file (the
# standalone sequence on the stand-in routing model).
add_executable(standalone_probe ${TEST_DIR}/standalone_probe.cpp
  ${PROJECT_SOURCE_DIR}/tests/model/driver/fake_routing_model.cpp)
target_link_libraries(standalone_probe PRIVATE driver)
add_executable(standalone_fixture ${TEST_DIR}/standalone_fixture.cpp)
target_link_libraries(standalone_fixture PRIVATE domain_writer support)

set(sa_cases
  "missing|failed to read fileFORCING/201506010200\\.forcing\\.nc"
  "truncated|netCDF file FORCING/201506010200\\.forcing\\.nc is truncated"
  "nan|non-finite value nan of SFCRNOFF in FORCING/201506010200\\.forcing\\.nc at cell \\(3, 2\\)")
foreach(c IN LISTS sa_cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 kind)
  list(GET parts 1 want)
  set(run_dir ${CMAKE_CURRENT_BINARY_DIR}/standalone_${kind})
  add_test(NAME standalone_forcing_${kind}_setup
    COMMAND standalone_fixture ${run_dir} ${kind})
  set_tests_properties(standalone_forcing_${kind}_setup PROPERTIES
    FIXTURES_SETUP standalone_${kind} LABELS e2e)
  file(MAKE_DIRECTORY ${run_dir})
  tavren_add_fatal_test(standalone_forcing_${kind}
    COMMAND $<TARGET_FILE:standalone_probe> NPROCS 2 EXPECT ".*"
    WORKING_DIRECTORY ${run_dir}
    FILE diag_hydro.00000
    FILE_EXPECT " The job is stopped due to the fatal error\\. ${want}")
  set_tests_properties(standalone_forcing_${kind} PROPERTIES FIXTURES_REQUIRED standalone_${kind})
endforeach()

# The real program refuses a setting that would fail mid-run, on every
# process, before the routing model starts.
set(run_dir ${CMAKE_CURRENT_BINARY_DIR}/standalone_timestep0)
file(MAKE_DIRECTORY ${run_dir})
add_test(NAME standalone_timestep0_setup COMMAND standalone_fixture ${run_dir} timestep0)
set_tests_properties(standalone_timestep0_setup PROPERTIES FIXTURES_SETUP standalone_timestep0 LABELS e2e)
tavren_add_fatal_test(standalone_timestep0
  COMMAND $<TARGET_FILE:tavren> NPROCS 2
  EXPECT "The job is stopped due to the fatal error\\. TIMESTEP = 0 in namelist\\.tavren: the model time step must be positive"
  WORKING_DIRECTORY ${run_dir})
set_tests_properties(standalone_timestep0 PROPERTIES FIXTURES_REQUIRED standalone_timestep0)
