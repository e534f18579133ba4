# Overland routing (schemes, transfer, driver) at 1 to 6 processes: every
# scheme gives the single-process result bit for bit on any layout.
tavren_add_mpi_gtest(test_overland
  SOURCES ${TEST_DIR}/test_overland.cpp
  LIBS routing
  NPROCS 1 2 3 4 5 6)
target_include_directories(test_overland PRIVATE ${PROJECT_SOURCE_DIR})
