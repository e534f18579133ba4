# Overland routing (schemes, transfer, driver) at 1 to 4 processes.
tavren_add_mpi_gtest(test_overland
  SOURCES ${TEST_DIR}/test_overland.cpp
  LIBS routing
  NPROCS 1 2 3 4)
target_include_directories(test_overland PRIVATE ${PROJECT_SOURCE_DIR})
