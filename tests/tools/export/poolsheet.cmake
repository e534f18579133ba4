tavren_add_gtest(test_poolsheet
  SOURCES ${TEST_DIR}/test_poolsheet.cpp
  LIBS support
  CDL tools/export/lakeparm_in.cdl tools/export/lakeparm_empty.cdl tools/export/lakeparm_model.cdl)
target_compile_definitions(test_poolsheet PRIVATE POOLSHEET_EXE="$<TARGET_FILE:poolsheet>")
add_dependencies(test_poolsheet poolsheet)
