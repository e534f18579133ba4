# The real program calibrating over passes (DABE 1, DABIALOOP 2 and -1) on a
# domain with two gauged segments, on 1 and 2 processes
# (cmake/expect_calibration_passes.cmake).
add_test(NAME calibration_passes_1_2
  COMMAND ${CMAKE_COMMAND}
    -DMAKE_DOMAIN=$<TARGET_FILE:make_domain> -DTAVREN=$<TARGET_FILE:tavren>
    -DNC_SAME=$<TARGET_FILE:nc_same> -DNC_EDIT=$<TARGET_FILE:nc_edit>
    -DMPIEXEC=${MPIEXEC_EXECUTABLE} -DNPFLAG=${MPIEXEC_NUMPROC_FLAG}
    "-DPREFLAGS=${MPIEXEC_PREFLAGS}" -DDIR=${CMAKE_CURRENT_BINARY_DIR}/calibration_passes
    -P ${PROJECT_SOURCE_DIR}/cmake/expect_calibration_passes.cmake)
set_tests_properties(calibration_passes_1_2 PROPERTIES LABELS "e2e" TIMEOUT 300 PROCESSORS 2
  ENVIRONMENT "${TAVREN_MPI_TEST_ENV}")
