# The reach-network channel driver and the channel debug dumps, at 1 to 4
# processes: every result is compared bit for bit with a serial run of the
# whole network and with the whole-list exchanges.
tavren_add_mpi_gtest(test_reach_driver
  SOURCES ${TEST_DIR}/test_reach_driver.cpp
  LIBS routing
  NPROCS 1 2 3 4)
