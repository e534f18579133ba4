# The netCDF getters and putters of the extension layers, as one table of
# calls (the dimension getter of the standalone start-up among them).
tavren_add_gtest(test_getters
  SOURCES ${TEST_DIR}/test_getters.cpp
  LIBS io extension
  CDL io/getters.cdl)
