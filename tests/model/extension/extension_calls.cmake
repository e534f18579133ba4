# The one-call wrappers and the gathered node dump at 1 to 4 processes.
tavren_add_mpi_gtest(test_extension_calls
  SOURCES ${TEST_DIR}/test_extension_calls.cpp
  LIBS extension
  NPROCS 1 2 3 4
  CDL extension/segments.cdl)
