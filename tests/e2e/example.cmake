# The example basin, shortened to 8 hours with the storm inside, on both
# channel networks: tavren runs on 1, 2 and 4 processes, each run ends
# normally, the outputs (channel points, lakes, the last restart) agree
# across the process counts, and example_report's water balance closes
# within 0.01 % of the water in on both (see cmake/expect_example_run.cmake
# for what was measured).
foreach(variant grid reach)
  add_test(NAME example_${variant}_1_2_4
    COMMAND ${CMAKE_COMMAND}
      -DMAKE_EXAMPLE=$<TARGET_FILE:make_example> -DREPORT=$<TARGET_FILE:example_report>
      -DTAVREN=$<TARGET_FILE:tavren> -DMPIEXEC=${MPIEXEC_EXECUTABLE}
      -DNPFLAG=${MPIEXEC_NUMPROC_FLAG} "-DPREFLAGS=${MPIEXEC_PREFLAGS}"
      -DNC_SAME=$<TARGET_FILE:nc_same> -DDIR=${CMAKE_CURRENT_BINARY_DIR}/example_${variant}
      -DVARIANT=${variant} -P ${PROJECT_SOURCE_DIR}/cmake/expect_example_run.cmake)
  set_tests_properties(example_${variant}_1_2_4 PROPERTIES LABELS "e2e" TIMEOUT 600
    ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
endforeach()
