tavren_add_gtest(test_module_namelist
  SOURCES ${TEST_DIR}/test_module_namelist.cpp
  LIBS config)
target_compile_definitions(test_module_namelist PRIVATE TAVREN_FIXTURES="${TAVREN_FIXTURES}")
