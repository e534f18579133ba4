tavren_add_gtest(test_biasmake
  SOURCES ${TEST_DIR}/test_biasmake.cpp
  LIBS support
  CDL tools/seg_info.cdl tools/seg_info_nomap.cdl tools/chrt.cdl)
target_compile_definitions(test_biasmake PRIVATE BIASMAKE_EXE="$<TARGET_FILE:biasmake>")
add_dependencies(test_biasmake biasmake)
