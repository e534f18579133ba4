# The tool support library's readers and argument numbers, through a probe
# that calls one routine per run.
add_executable(tools_common_reader_probe ${TEST_DIR}/reader_probe.cpp)
target_link_libraries(tools_common_reader_probe PRIVATE tools_common)
tavren_add_gtest(test_tool_readers
  SOURCES ${TEST_DIR}/test_tool_readers.cpp
  LIBS support
  CDL tools/readers.cdl)
target_compile_definitions(test_tool_readers PRIVATE
  READER_PROBE_EXE="$<TARGET_FILE:tools_common_reader_probe>")
add_dependencies(test_tool_readers tools_common_reader_probe)
