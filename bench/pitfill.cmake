# Terrain pit filling speed on a generated DEM (or a raw float32 DEM).
add_executable(bench_pitfill ${CMAKE_CURRENT_SOURCE_DIR}/bench_pitfill.cpp)
target_link_libraries(bench_pitfill PRIVATE pitfill)
if(TAVREN_BUILD_TESTS)
  # Keeps the benchmark running on a small DEM; its figures are only printed.
  add_test(NAME pitfill_bench_small COMMAND $<TARGET_FILE:bench_pitfill> 256 1)
  set_tests_properties(pitfill_bench_small PROPERTIES LABELS "unit"
    PASS_REGULAR_EXPRESSION " 0 interior pits left")
endif()
