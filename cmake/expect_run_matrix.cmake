# Writes the domain, runs tavren on 1 to 6 processes and compares every output
# and restart file of the runs on 2 to 6 processes with the run on 1.
# REL (may be empty): comma-separated tolerance arguments of nc_same (see
# tests/e2e/run_matrix.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR}/domain "${DOMAIN_ARGS}")
e2e_all_outputs(${DIR}/domain)

string(REPLACE "," ";" tolerance "${REL}")
foreach(np 1 2 3 4 5 6)
  file(COPY ${DIR}/domain/ DESTINATION ${DIR}/np${np})
  e2e_run_ok(${DIR}/np${np} ${np})
  e2e_outputs(${DIR}/np${np} files_${np})
endforeach()
# Seven hourly outputs of each kind, the lake output included, and the
# restarts at 3 and 6 hours (a reach network has no channel grid output).
set(want 37)
if(DOMAIN_ARGS MATCHES "network=reach")
  set(want 30)
endif()
# The groundwater output, where asked for, at the seven hours.
if(DOMAIN_ARGS MATCHES "hydro.OUTPUT_GW=1")
  math(EXPR want "${want} + 7")
endif()
# Streamflow assimilation starts the output counts at 1 (the assimilation's
# start-up resets them), so nothing is written at the start time.
if(DOMAIN_ARGS MATCHES "hydro.DABE=1")
  math(EXPR want "${want} - 4")
endif()
list(LENGTH files_1 count)
if(NOT count EQUAL want OR NOT "${files_1}" MATCHES "LAKEOUT_DOMAIN1.*HYDRO_RST.2015-06-01_06:00")
  message(FATAL_ERROR "1 process: ${count} output files, expected ${want}:\n  ${files_1}")
endif()
set(report "")
foreach(np 2 3 4 5 6)
  if(NOT files_${np} STREQUAL files_1)
    message(FATAL_ERROR "${np} processes: output files\n  ${files_${np}}\n1 process\n  ${files_1}")
  endif()
  foreach(f IN LISTS files_1)
    e2e_compare(${DIR}/np1 ${DIR}/np${np} ${f} report ${tolerance})
  endforeach()
  if(report)
    message(FATAL_ERROR "${np} processes: data differ from 1 process\n${report}")
  endif()
endforeach()
message(STATUS "1 to 6 processes: the same data in ${count} files")
