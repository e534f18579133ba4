# Runs six hours without a break on NP_RUN processes, then three hours from
# its restart at 03:00 on NP_RESTART processes, and compares. OUT_DT 60
# (every step) makes 03:00 an output time: every output and restart after it
# must agree. OUT_DT 120 puts the restart between two outputs (01:00 steps,
# outputs at even hours); the restarted run's outputs follow its own start
# (03:00, 05:00), so what both runs write after 03:00 is the restart at
# 06:00: it must agree bit for bit but for qstrmvolrt, the channel inflow
# since each run's own last output (the restarted run's start-time output
# at 03:00 hands on and empties what the restart held).
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR}/domain "${DOMAIN_ARGS}")
e2e_all_outputs(${DIR}/domain)
e2e_set_key(${DIR}/domain/hydro.namelist GW_RESTART 1)
if(NOT OUT_DT)
  set(OUT_DT 60)
endif()
e2e_set_key(${DIR}/domain/hydro.namelist OUT_DT ${OUT_DT}.0)
set(between_outputs FALSE)
if(NOT OUT_DT EQUAL 60)
  set(between_outputs TRUE)
endif()

set(run ${DIR}/whole)
file(COPY ${DIR}/domain/ DESTINATION ${run})
e2e_run_ok(${run} ${NP_RUN})
set(rst HYDRO_RST.2015-06-01_03:00_DOMAIN1)
if(NOT EXISTS ${run}/${rst})
  message(FATAL_ERROR "the run without a break wrote no ${rst}")
endif()
# The lake levels are kept in 8-byte reals in the restart file.
execute_process(COMMAND ${NCDUMP} -h ${run}/${rst} OUTPUT_VARIABLE header RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT header MATCHES "double resht\\(lakes\\)")
  message(FATAL_ERROR "${rst}: no 8-byte lake levels resht(lakes)\n${header}")
endif()
set(again ${DIR}/restarted)
file(COPY ${DIR}/domain/ DESTINATION ${again})
file(COPY ${run}/${rst} DESTINATION ${again})
e2e_set_key(${again}/hydro.namelist RESTART_FILE "'${rst}'")
e2e_set_key(${again}/namelist.tavren START_HOUR 3)
e2e_set_key(${again}/namelist.tavren KHOUR 3)
e2e_run_ok(${again} ${NP_RESTART})

# What the restarted run wrote after its start, against the same files of
# the run without a break.
e2e_outputs(${again} after)
list(FILTER after EXCLUDE REGEX "^201506010[0-3]00\\.|_0[0-3]:00_")
# Three hours of five output kinds and the last restart (four kinds on a
# reach network, which has no channel grid output).
set(expected 16)
if(DOMAIN_ARGS MATCHES "network=reach")
  set(expected 13)
endif()
if(between_outputs)
  list(FILTER after INCLUDE REGEX "^HYDRO_RST\\.")
  set(expected 1)
endif()
list(LENGTH after count)
if(NOT count EQUAL expected)
  message(FATAL_ERROR
    "restarted run: ${count} files after 03:00, expected ${expected}:\n  ${after}")
endif()
set(report "")
# The restarted run writes the restart of its start time from the state it
# has just read, over the file it read: the same data come back.
e2e_compare(${run} ${again} ${rst} report)
foreach(f IN LISTS after)
  if(between_outputs)
    e2e_compare(${run} ${again} ${f} report skip=qstrmvolrt)
    continue()
  endif()
  if(NOT EXISTS ${run}/${f})
    string(APPEND report "${f}: not written by the run without a break\n")
  elseif(f MATCHES "LAKEOUT")
    # The lake output's observation times count from the run's start like
    # "time" does, and their units name that start.
    e2e_compare(${run} ${again} ${f} report skip=time,time_observation)
    execute_process(COMMAND ${NCDUMP} -h ${again}/${f} OUTPUT_VARIABLE header)
    if(NOT header MATCHES "time_observation:units = \"seconds since 2015-06-01 03:00 UTC\"")
      string(APPEND report "${f}: time_observation not counted from 03:00\n${header}\n")
    endif()
  else()
    e2e_compare(${run} ${again} ${f} report skip=time)
  endif()
endforeach()
if(report)
  message(FATAL_ERROR "restarted run differs from the run without a break\n${report}")
endif()
message(STATUS "restart at 03:00: ${count} files the same as without a break")
