# The lake-parameter assimilation: bisection, end-step branches, trial cap
# and the table "LAKEPARM.TBL.Update", on one process.
tavren_add_gtest(test_zorv_lakeda
  SOURCES ${TEST_DIR}/test_zorv_lakeda.cpp
  LIBS extension driver)
