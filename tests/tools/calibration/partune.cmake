tavren_add_gtest(test_partune
  SOURCES ${TEST_DIR}/test_partune.cpp
  LIBS support
  CDL tools/seg_info.cdl tools/bias.cdl tools/factor.cdl
  FILES tools/GENPARM.TBL chanparm/CHANPARM.TBL)
target_compile_definitions(test_partune PRIVATE PARTUNE_EXE="$<TARGET_FILE:partune>")
add_dependencies(test_partune partune)
