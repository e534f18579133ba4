# Static-data mode (OUTSTATIC 1) on a valley of three channel nodes in one
# column, draining south: node numbers 1, 2, 3 (south to north) have model
# indices 3, 1, 2 (the outlet is numbered last in model order). On 1 and 3
# processes the run ends with the success line and status 0 at its first
# step and writes "staticData.txt", "seg_info.nc" and "dabe.nc" equal to the
# golden files of GOLDEN (the whole ncdump: layout, attributes, values and
# fill values), and nothing else new.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MAKE_DOMAIN} ${DIR}/domain nx=6 ny=2 agg=2 threshold=14 terrain=valley
                        forcing_hours=1 hydro.OUTSTATIC=1 hydro.CHRTOUT_DOMAIN=0
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_domain failed (${rc}): ${out}${err}")
endif()
file(READ ${GOLDEN}/staticData.txt golden_text)
foreach(np 1 3)
  set(run ${DIR}/np${np})
  file(COPY ${DIR}/domain/ DESTINATION ${run})
  e2e_run_ok(${run} ${np})
  file(READ ${run}/staticData.txt text)
  if(NOT text STREQUAL golden_text)
    message(FATAL_ERROR "${np} processes: staticData.txt\n${text}\nexpected\n${golden_text}")
  endif()
  foreach(f seg_info dabe)
    execute_process(COMMAND ${NCDUMP} ${run}/${f}.nc WORKING_DIRECTORY ${run}
      RESULT_VARIABLE rc OUTPUT_VARIABLE dump ERROR_VARIABLE err)
    file(READ ${GOLDEN}/${f}.dump golden)
    if(NOT rc EQUAL 0 OR NOT dump STREQUAL golden)
      message(FATAL_ERROR "${np} processes: ncdump ${f}.nc (${rc} ${err})\n${dump}\nexpected\n${golden}")
    endif()
  endforeach()
  file(GLOB left RELATIVE ${run} ${run}/.*.part* ${run}/*OUT_DOMAIN*)
  if(left)
    message(FATAL_ERROR "${np} processes: unexpected files ${left}")
  endif()
endforeach()
message(STATUS "1 and 3 processes: the golden static files")
