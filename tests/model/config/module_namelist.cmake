# MPI: read_rt_nlst broadcasts the I/O process's look at the file system; at 2
# processes the test shows every process takes that answer.
tavren_add_mpi_gtest(test_module_namelist
  SOURCES ${TEST_DIR}/test_module_namelist.cpp
  LIBS config
  NPROCS 1 2
  FILES namelist/hydro.namelist)
