# The calibration steps between passes: water balance, per-segment bias and
# its file, magnitude adjustment with its lake corrections, runoff-factor
# field, at 1, 2 and 4 processes.
tavren_add_mpi_gtest(test_pass_adjustments
  SOURCES ${TEST_DIR}/test_pass_adjustments.cpp
  LIBS extension
  NPROCS 1 2 4
  CDL extension/cal_seg.cdl extension/cal_bias.cdl extension/cal_bias_short.cdl)
