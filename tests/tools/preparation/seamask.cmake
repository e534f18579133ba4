tavren_add_gtest(test_seamask
  SOURCES ${TEST_DIR}/test_seamask.cpp
  LIBS support
  CDL tools/seamask_grid.cdl tools/seamask_nochannel.cdl)
target_compile_definitions(test_seamask PRIVATE SEAMASK_EXE="$<TARGET_FILE:seamask>")
add_dependencies(test_seamask seamask)
