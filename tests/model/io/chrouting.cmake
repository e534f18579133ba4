# Network sizes and the channel-routing set-up reader at 1, 2, 3 and 4 processes.
tavren_add_mpi_gtest(test_chrouting
  SOURCES ${TEST_DIR}/test_chrouting.cpp
  LIBS routing
  NPROCS 1 2 3 4
  CDL chrouting/fulldom.cdl chrouting/grid_lakes.cdl chrouting/reaches.cdl
      chrouting/reach_lakes.cdl)
