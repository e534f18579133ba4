# Outputs split SPLIT_OUTPUT_COUNT = 3 times to a file, on 2 processes: a run
# of six hours without a break, against the same six hours as a chain of
# 3 h + 3 h (the restart at 03:00 read in the directory of the first run)
# and as a restarted run in the directory the six-hour run left behind.
# The restart falls on a file's first time, so every run must end with the
# files of the run without a break: the same names, each holding the same
# output times (ncdump -t); the files after the restart time the same data
# (nc_same, "time" aside, which counts from each run's own start; the lake
# output's observation times likewise). The restarted run starts its files
# at its own start time: keeping the earlier run's file of that time, as it
# does for files of one time each, left the chain with 03:00 alone in its
# file and then 04:00-06:00 in a file of their own, and put 04:00-06:00 in
# two files each in the directory of the longer run.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR}/domain "${DOMAIN_ARGS}")
e2e_all_outputs(${DIR}/domain)
set(nl ${DIR}/domain/hydro.namelist)
e2e_set_key(${nl} GW_RESTART 1)
e2e_set_key(${nl} OUT_DT 60.0)
e2e_set_key(${nl} SPLIT_OUTPUT_COUNT 3)
set(rst HYDRO_RST.2015-06-01_03:00_DOMAIN1)

# Makes dir the restarted run of three hours from 03:00 and runs it.
function(split_restart_again dir)
  e2e_set_key(${dir}/hydro.namelist RESTART_FILE "'${rst}'")
  e2e_set_key(${dir}/namelist.tavren START_HOUR 3)
  e2e_set_key(${dir}/namelist.tavren KHOUR 3)
  e2e_run_ok(${dir} 2)
endfunction()

set(whole ${DIR}/whole)
file(COPY ${DIR}/domain/ DESTINATION ${whole})
e2e_run_ok(${whole} 2)

set(chain ${DIR}/chain)
file(COPY ${DIR}/domain/ DESTINATION ${chain})
e2e_set_key(${chain}/namelist.tavren KHOUR 3)
e2e_run_ok(${chain} 2)
split_restart_again(${chain})

set(over ${DIR}/over)
file(COPY ${whole}/ DESTINATION ${over})
split_restart_again(${over})

e2e_outputs(${whole} names)
set(report "")
set(checked 0)
foreach(run ${chain} ${over})
  get_filename_component(label ${run} NAME)
  e2e_outputs(${run} got)
  if(NOT got STREQUAL names)
    string(APPEND report "${label}: files\n  ${got}\nwithout a break:\n  ${names}\n")
    continue()
  endif()
  foreach(f IN LISTS names)
    if(f MATCHES "^HYDRO_RST\\.")
      if(f MATCHES "_06:00_")
        e2e_compare(${whole} ${run} ${f} report)
      endif()
      continue()
    endif()
    foreach(var time time_observation)
      execute_process(COMMAND ${NCDUMP} -h ${whole}/${f} OUTPUT_VARIABLE header ERROR_QUIET)
      if(NOT header MATCHES "[ \t]${var}\\(")
        continue()
      endif()
      e2e_decoded_minutes(${whole}/${f} ${var} a)
      e2e_decoded_minutes(${run}/${f} ${var} b)
      if(NOT a STREQUAL b)
        string(APPEND report "${label}/${f}: ${var} decodes to minutes ${b}, "
                             "without a break ${a}\n")
      endif()
      math(EXPR checked "${checked} + 1")
    endforeach()
    string(SUBSTRING "${f}" 0 12 stamp)
    if(stamp STRGREATER "201506010300")
      e2e_compare(${whole} ${run} ${f} report skip=time,time_observation)
    endif()
  endforeach()
endforeach()
if(report)
  message(FATAL_ERROR "split outputs of a restarted run differ from the run without a break\n"
                      "${report}")
endif()
message(STATUS "${checked} time variables of the files without a break in both restarted runs")
