# Retention depth and roughness by land-use class (halo exchange at 1, 2 and
# 4 processes) and the clock seconds.
tavren_add_mpi_gtest(test_rt_parm
  SOURCES ${TEST_DIR}/test_rt_parm.cpp
  LIBS routing
  NPROCS 1 2 4)
