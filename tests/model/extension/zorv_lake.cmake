# The water-management lakes (settings, observation texts, lateral inflow,
# channel hooks and their balance, output) and the drivers of the extension
# layer into the lake and nesting features, at 1 to 4 processes.
tavren_add_mpi_gtest(test_zorv_lake
  SOURCES ${TEST_DIR}/test_zorv_lake.cpp
  LIBS extension driver
  NPROCS 1 2 3 4
  CDL nesting/bdy_a.cdl)
