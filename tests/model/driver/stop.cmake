add_executable(stop_probe ${TEST_DIR}/stop_probe.cpp)
target_link_libraries(stop_probe PRIVATE driver)

# hydro_stop on rank 1 ends all four processes; its four lines are in rank 1's file.
set(stop_dir ${CMAKE_CURRENT_BINARY_DIR}/stop_probe_run)
file(MAKE_DIRECTORY ${stop_dir})
tavren_add_fatal_test(hydro_stop_ends_all_processes
  COMMAND $<TARGET_FILE:stop_probe> stop NPROCS 4 EXPECT ".*"
  WORKING_DIRECTORY ${stop_dir}
  FILE diag_hydro.00001
  FILE_EXPECT "^ The job is stopped due to the fatal error\\. probe: forcing file missing\n ---\n FATAL ERROR! Program stopped\\. Recompile with environment variable HYDRO_D set to 1 for enhanced debug information\\.\n \n$")

tavren_add_output_test(hydro_finish_ends_normally
  COMMAND $<TARGET_FILE:stop_probe> finish NPROCS 4
  EXPECT "^ The model finished successfully\\.\\.\\.\\.\\.\\.\\.$" COUNT 4)
