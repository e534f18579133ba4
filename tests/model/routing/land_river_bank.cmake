# The land-river bank exchange at 1, 2 and 4 processes: the transfer and the
# bank check of one node, the stream geometry read from a file, and the water
# balance of OVERBANK 2 over several steps of the diffusive-wave driver.
tavren_add_mpi_gtest(test_land_river_bank
  SOURCES ${TEST_DIR}/test_land_river_bank.cpp
  LIBS routing
  NPROCS 1 2 4
  CDL routing_setup/streamgeo.cdl)
target_include_directories(test_land_river_bank PRIVATE ${PROJECT_SOURCE_DIR})
