tavren_add_gtest(test_basinmake
  SOURCES ${TEST_DIR}/test_basinmake.cpp
  LIBS support
  CDL tools/basinmake/bm_fulldom.cdl
  FILES tools/basinmake/bucket2.CSV tools/basinmake/bucket_header.CSV tools/basinmake/bucket_off.CSV)
target_compile_definitions(test_basinmake PRIVATE BASINMAKE_EXE="$<TARGET_FILE:basinmake>")
add_dependencies(test_basinmake basinmake)
