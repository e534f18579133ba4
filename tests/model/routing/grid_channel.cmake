# Grid-channel drivers (diffusive wave, its earlier and coupled-path forms,
# Muskingum-Cunge) on generated networks.
tavren_add_mpi_gtest(test_grid_channel
  SOURCES ${TEST_DIR}/test_grid_channel.cpp
  LIBS routing
  NPROCS 1 2 3 4)

# The grid-node branch (channel option 3) of the earlier node-network driver.
tavren_add_mpi_gtest(test_drive_channel_grid
  SOURCES ${TEST_DIR}/test_drive_channel_grid.cpp
  LIBS routing
  NPROCS 1 2 3 4)
