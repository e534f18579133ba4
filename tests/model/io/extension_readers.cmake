# Field readers of the extension features at 1, 2 and 4 processes (3 would leave a block too narrow for its halo).
tavren_add_mpi_gtest(test_extension_readers
  SOURCES ${TEST_DIR}/test_extension_readers.cpp
  LIBS io
  NPROCS 1 2 4
  CDL extension/fields.cdl extension/segments.cdl)
