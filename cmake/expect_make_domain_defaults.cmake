# make_domain without arguments lists its keys with their defaults (and
# fails: there is no directory to write); with no key at all it writes a
# domain that tavren runs to its normal end on 2 processes.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
execute_process(COMMAND ${MAKE_DOMAIN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "make_domain without arguments ended with status 0")
endif()
foreach(key nx=8 ny=6 agg=2 network=grid lakes=0 forcing_hours=12 storm_start=6 timestep=3600
            hydro.KEY=VALUE)
  if(NOT err MATCHES "(^|[ \n])${key}[ \n,]")
    message(FATAL_ERROR "make_domain without arguments does not list ${key}:\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${MAKE_DOMAIN} ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_domain ${DIR} failed (${rc}): ${out}${err}")
endif()
e2e_run_ok(${DIR} 2)
message(STATUS "the defaults of make_domain: ${out}")
