# Calibration between passes: pairs and pair files, the channel-parameter
# set-up, the phase check and bisection, the segment-file update, the river
# check and the read-back of the channel parameters, at 1, 2 and 4
# processes (a mark on one process moves its segment on all).
tavren_add_mpi_gtest(test_calibration
  SOURCES ${TEST_DIR}/test_calibration.cpp
  LIBS extension
  NPROCS 1 2 4
  CDL calibration/calib_seg.cdl calibration/calib_cycle.cdl)
