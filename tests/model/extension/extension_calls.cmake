# The one-call wrappers, the gathered node dump and the station-layout
# channel gathers (file in node-number order, flood masks, maxima) at 1 to 4
# processes.
tavren_add_mpi_gtest(test_extension_calls
  SOURCES ${TEST_DIR}/test_extension_calls.cpp
  LIBS extension
  NPROCS 1 2 3 4
  CDL extension/segments.cdl)
