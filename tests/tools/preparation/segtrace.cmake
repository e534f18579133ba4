tavren_add_gtest(test_segtrace
  SOURCES ${TEST_DIR}/test_segtrace.cpp
  LIBS support
  CDL tools/segtrace/st_fulldom.cdl tools/segtrace/st_seg.cdl)
target_compile_definitions(test_segtrace PRIVATE SEGTRACE_EXE="$<TARGET_FILE:segtrace>")
add_dependencies(test_segtrace segtrace)
tavren_add_gtest(test_segtrace_walks
  SOURCES ${TEST_DIR}/test_segtrace_walks.cpp
  LIBS segtrace_walks)
