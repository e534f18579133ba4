# One case of the balance matrix (tests/e2e/balance_matrix.cmake): writes a
# small domain with a lake and a storm (make_domain ARGS, a comma-separated
# list), runs tavren on NP processes and either
#  - checks the whole run's water balance with example_report --check
#    TOLERANCE (water in read from the forcing files; outlet, edge and every
#    store from the run's files), or
#  - with STOP set, checks that the start-up refuses the settings: a non-zero
#    exit and STOP in the messages.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
# Four hours of 30 s steps, the storm in hours 2 and 3, a restart every hour
# (the balance runs from the first, at hour 1, to the end), channel points
# of every order every step and the channels in one sub-step a step.
set(base nx=12 ny=10 lakes=1 threshold=24 roughness=2 forcing_hours=4 storm_start=1
  storm_hours=2 timestep=30 tavren.KHOUR=4 hydro.DTRT_CH=30.0 hydro.OUT_DT=0.5
  hydro.RST_DT=60.0 hydro.SPLIT_OUTPUT_COUNT=120 hydro.CHRTOUT_DOMAIN=2
  hydro.ORDER_TO_WRITE=1 hydro.OUTLAKE=1)
string(REPLACE "," ";" extra "${ARGS}")
execute_process(COMMAND ${MAKE_DOMAIN} ${DIR} ${base} ${extra}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_domain ${ARGS} failed (${rc}): ${out}${err}")
endif()
if(DEFINED STOP AND NOT STOP STREQUAL "")
  separate_arguments(pre UNIX_COMMAND "${PREFLAGS}")
  execute_process(COMMAND ${MPIEXEC} ${NPFLAG} ${NP} ${pre} ${TAVREN}
    WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(diag "")
  if(EXISTS ${DIR}/diag_hydro.00000)
    file(READ ${DIR}/diag_hydro.00000 diag)
  endif()
  if(rc EQUAL 0)
    message(FATAL_ERROR "${ARGS}: tavren ran (status 0); expected the refusal\n  ${STOP}")
  endif()
  string(FIND "${out}${err}${diag}" "${STOP}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${ARGS}: status ${rc} without the refusal\n  ${STOP}\n${out}${err}${diag}")
  endif()
  message(STATUS "${ARGS}: refused as expected: ${STOP}")
  return()
endif()
e2e_run_ok(${DIR} ${NP})
execute_process(COMMAND ${REPORT} ${DIR} --check ${TOLERANCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${ARGS}: example_report --check ${TOLERANCE} failed (${rc})\n${report}${err}")
endif()
string(REGEX MATCH "error \\(in - out - storage change\\)[^\n]*" line "${report}")
message(STATUS "${ARGS}: ${line}")
