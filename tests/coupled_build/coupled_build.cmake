tavren_add_gtest(test_coupled_build
  SOURCES ${TEST_DIR}/test_coupled_build.cpp
  LIBS strutil hoststubs)
