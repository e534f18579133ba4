tavren_add_gtest(test_roughtune
  SOURCES ${TEST_DIR}/test_roughtune.cpp
  LIBS support
  CDL tools/seg_info.cdl tools/bias.cdl)
target_compile_definitions(test_roughtune PRIVATE ROUGHTUNE_EXE="$<TARGET_FILE:roughtune>")
add_dependencies(test_roughtune roughtune)
