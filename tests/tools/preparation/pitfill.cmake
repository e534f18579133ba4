tavren_add_gtest(test_pitfill
  SOURCES ${TEST_DIR}/test_pitfill.cpp
  LIBS pitfill
  CDL tools/pitfill/pf_geo.cdl)
