tavren_add_gtest(test_module_namelist
  SOURCES ${TEST_DIR}/test_module_namelist.cpp
  LIBS config
  FILES namelist/hydro.namelist)
