# Channel and lake kernels (serial), the channel parameter table (MPI), and
# real fatal stops of both, checked by exit status and message.
tavren_add_gtest(test_channel_kernels
  SOURCES ${TEST_DIR}/test_channel_kernels.cpp
  LIBS routing)

tavren_add_mpi_gtest(test_chanparm
  SOURCES ${TEST_DIR}/test_chanparm.cpp
  LIBS routing
  NPROCS 1 2 3 4
  FILES chanparm/CHANPARM.TBL)

add_executable(chan_stop_probe ${TEST_DIR}/chan_stop_probe.cpp)
target_link_libraries(chan_stop_probe PRIVATE routing MPI::MPI_CXX)

tavren_add_fatal_test(chan_stop_coefficients
  COMMAND $<TARGET_FILE:chan_stop_probe> coefficients
  EXPECT "Error in channel coefficients -> Muskingum cunge 0 0.001 1 5[^0-9].*The job is stopped due to the fatal error. In MUSKINGCUNGE.. - Error in channel coefficients"
  NPROCS 1)

# Run where no table exists: the I/O process stops, the others, waiting in
# the broadcast, must end with it.
set(chan_no_table_dir ${CMAKE_CURRENT_BINARY_DIR}/chan_stop_no_table)
file(MAKE_DIRECTORY ${chan_no_table_dir})
tavren_add_fatal_test(chan_stop_missing_table
  COMMAND $<TARGET_FILE:chan_stop_probe> table
  EXPECT "The job is stopped due to the fatal error. CHANPARM.TBL: cannot open the channel parameter table"
  NPROCS 2
  WORKING_DIRECTORY ${chan_no_table_dir})
