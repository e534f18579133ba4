# Writes the example basin (VARIANT grid or reach, 8 hours), runs tavren on 1,
# 2 and 4 processes and checks each run and their agreement (see
# tests/e2e/example.cmake).
#
# Balance tolerance, % of the water in: both networks keep every store in
# the run's files (the grid network its channel volumes, the reach network,
# routed with plain Muskingum, its flows, from which the report forms the
# reaches' store), so the balance closes to rounding: 0.0004 % on both
# (measured on 1, 2 and 4 processes; the processes agree); the test asks for
# the 0.01 % of the README.
#
# Agreement across process counts, relative: 1e-3 for every output. Measured
# on these runs (largest relative difference to 1 process, 2 and 4
# processes alike): grid network: point flows 3.5e-4, lake inflow 3.5e-4,
# restart 3.4e-4 (qlink2, small node flows); reach network: point flows and
# lake inflow 8e-7, restart 1.8e-5 (qstrmvolrt). The balance terms agree to
# 1e-9.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
set(agree_points 1e-3)
set(agree_restart 1e-3)
set(tolerance 0.01)
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MAKE_EXAMPLE} ${DIR}/domain ${VARIANT} hours=8
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_example failed (${rc}): ${out}${err}")
endif()

foreach(np 1 2 4)
  set(run ${DIR}/np${np})
  file(COPY ${DIR}/domain/ DESTINATION ${run})
  e2e_run_ok(${run} ${np})
  execute_process(COMMAND ${REPORT} ${run} --check ${tolerance}
    RESULT_VARIABLE rc OUTPUT_VARIABLE report_${np} ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${np} processes: example_report --check ${tolerance} failed (${rc})\n"
                        "${report_${np}}${err}")
  endif()
  # Every channel point and lake file and the last restart.
  file(GLOB outputs RELATIVE ${run} ${run}/*.CHRTOUT_DOMAIN1 ${run}/*.LAKEOUT_DOMAIN1
       ${run}/HYDRO_RST.2015-06-01_08:00_DOMAIN1)
  list(SORT outputs)
  if(np EQUAL 1)
    set(outputs_1 ${outputs})
    if(NOT outputs MATCHES "CHRTOUT" OR NOT outputs MATCHES "HYDRO_RST")
      message(FATAL_ERROR "1 process: missing outputs: ${outputs}")
    endif()
    continue()
  endif()
  if(NOT outputs STREQUAL outputs_1)
    message(FATAL_ERROR "${np} processes wrote\n  ${outputs}\n1 process\n  ${outputs_1}")
  endif()
  foreach(f IN LISTS outputs)
    set(agree ${agree_points})
    if(f MATCHES "HYDRO_RST")
      set(agree ${agree_restart})
    endif()
    execute_process(COMMAND ${NC_SAME} ${DIR}/np1/${f} ${run}/${f} rel=${agree} rel8=${agree}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${f}: 1 and ${np} processes differ: ${out}${err}")
    endif()
    string(APPEND agreement "${np} processes, ${f}: ${out}")
  endforeach()
endforeach()
message(STATUS "${VARIANT} network, 1, 2 and 4 processes\n${agreement}\n${report_1}")
