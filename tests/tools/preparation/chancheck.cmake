tavren_add_gtest(test_chancheck
  SOURCES ${TEST_DIR}/test_chancheck.cpp
  LIBS support
  CDL tools/chancheck/cc_seg.cdl tools/chancheck/cc_badseg.cdl tools/chancheck/cc_loop.cdl)
target_compile_definitions(test_chancheck PRIVATE CHANCHECK_EXE="$<TARGET_FILE:chancheck>")
add_dependencies(test_chancheck chancheck)
tavren_add_gtest(test_chancheck_walk
  SOURCES ${TEST_DIR}/test_chancheck_walk.cpp
  LIBS checkriver)
