# Field readers of the extension features at 1, 2, 3 and 4 processes.
tavren_add_mpi_gtest(test_extension_readers
  SOURCES ${TEST_DIR}/test_extension_readers.cpp
  LIBS io
  NPROCS 1 2 3 4
  CDL extension/fields.cdl extension/segments.cdl)
