# Runs six hours without a break on NP_RUN processes, then three hours from
# its restart at 03:00 on NP_RESTART processes, and compares. OUT_DT 60
# (every step) makes 03:00 an output time: every output and restart after it
# must agree. OUT_DT 120 puts the restart between two outputs (01:00 steps,
# outputs at even hours); the restarted run's outputs follow its own start
# (03:00, 05:00), so what both runs write after 03:00 is the restart at
# 06:00: it must agree bit for bit but for qstrmvolrt, the channel inflow
# since each run's own last output (the restarted run's start-time output
# at 03:00 hands on and empties what the restart held).
#
# OUT_DT_RESTART (default OUT_DT): the output interval of the restarted run
# and of the run without a break it is compared with; when it differs, a run
# of three hours with OUT_DT writes the restart. VARIANT (words joined by
# "+"): "monthly" starts the runs at 2015-05-31 21:00 with RST_DT -1 (a
# restart on the first of a month), so the restart is the one of
# 2015-06-01 00:00, which the restarted run writes again at its start, over
# the file it read; "binary" uses binary restarts (restart/...DOMAIN1.<rank>,
# NP_RUN = NP_RESTART); "lakeobs_once" keeps the lake observation of 01:00
# alone.
#
# Times, which nc_same does not compare: every output file the restarted run
# writes, those of its start time included (its directory has none of the
# run before it), decodes (ncdump -t) to the times of the same file of the
# run without a break, and to its own output time (the channel points one
# output interval later); the global attributes of every restart both runs
# write agree (his_out_counts, the outputs made since Since_Date, aside when
# the two runs made other outputs: OUT_DT changed, or the restart between two
# outputs), and a restart file written again at
# the start is the file read (netCDF: data and attributes; binary: byte for
# byte).
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR}/domain "${DOMAIN_ARGS}")
e2e_all_outputs(${DIR}/domain)
e2e_set_key(${DIR}/domain/hydro.namelist GW_RESTART 1)
if(NOT OUT_DT)
  set(OUT_DT 60)
endif()
if(NOT OUT_DT_RESTART)
  set(OUT_DT_RESTART ${OUT_DT})
endif()
string(REPLACE "+" ";" VARIANT "${VARIANT}")
foreach(v monthly binary lakeobs_once)
  list(FIND VARIANT ${v} i)
  set(${v} FALSE)
  if(i GREATER -1)
    set(${v} TRUE)
  endif()
endforeach()
e2e_set_key(${DIR}/domain/hydro.namelist OUT_DT ${OUT_DT}.0)
if(lakeobs_once)
  # The lake observation of 01:00 alone: what the assimilation made of it
  # must carry across the restart, with no later observation to redo it.
  file(GLOB later ${DIR}/domain/lakeobs/*.lakeobs.txt)
  list(FILTER later EXCLUDE REGEX "/201506010100\\.lakeobs\\.txt$")
  if(later)
    file(REMOVE ${later})
  endif()
endif()
math(EXPR misaligned "180 % ${OUT_DT_RESTART}")
set(between_outputs FALSE)
if(NOT misaligned EQUAL 0)
  set(between_outputs TRUE)
endif()

set(rst_date 2015-06-01_03:00)
if(monthly)
  # Three hours earlier: the forcing files (hourly, 01:00 to 06:00) renamed
  # in ascending order, so no name is taken before it is moved.
  foreach(pair 0100:201505312200 0200:201505312300 0300:201506010000 0400:201506010100
          0500:201506010200 0600:201506010300)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(RENAME ${DIR}/domain/FORCING/20150601${from}.forcing.nc
         ${DIR}/domain/FORCING/${to}.forcing.nc)
  endforeach()
  set(tnl ${DIR}/domain/namelist.tavren)
  e2e_set_key(${tnl} START_MONTH 5)
  e2e_set_key(${tnl} START_DAY 31)
  e2e_set_key(${tnl} START_HOUR 21)
  e2e_set_key(${DIR}/domain/hydro.namelist RST_DT -1.0)
  set(rst_date 2015-06-01_00:00)
endif()
set(rst HYDRO_RST.${rst_date}_DOMAIN1)
set(ranks 0)
if(binary)
  e2e_set_key(${DIR}/domain/hydro.namelist RST_BI_OUT 1)
  e2e_set_key(${DIR}/domain/hydro.namelist RST_BI_IN 1)
  set(rst restart/${rst})
  math(EXPR last_rank "${NP_RUN} - 1")
  foreach(r RANGE ${last_rank})
    list(APPEND ranks ${r})
  endforeach()
  list(REMOVE_DUPLICATES ranks)
endif()
# Twelve digits YYYYMMDDhhmm of the restart time, as in the output names.
string(REGEX REPLACE "[-_:]" "" rst_stamp "${rst_date}")
string(REPLACE "_" " " rst_units_date "${rst_date}")

# The values of variable var of a file decoded by ncdump -t, as minutes of
# e2e_minutes; "none" when the file has no such variable.
function(restart_run_times file var out_var)
  execute_process(COMMAND ${NCDUMP} -h ${file} OUTPUT_VARIABLE header ERROR_QUIET)
  if(NOT header MATCHES "[ \t]${var}\\(")
    set(${out_var} none PARENT_SCOPE)
    return()
  endif()
  e2e_decoded_minutes(${file} ${var} result)
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# The global attributes of a netCDF file (ncdump -h), one per list entry,
# without the one named skip.
function(restart_run_globals file skip out_var)
  execute_process(COMMAND ${NCDUMP} -h ${file} OUTPUT_VARIABLE header ERROR_QUIET)
  string(REPLACE ";" "" header "${header}") # the line ends, no list separators
  string(REGEX MATCH "// global attributes:\n.*" globals "${header}")
  string(REGEX MATCHALL "\t\t:[^\n]*" lines "${globals}")
  list(FILTER lines EXCLUDE REGEX "^\t\t:${skip} ")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# A run of the domain directory's copy at dir with OUT_DT out_dt.
function(restart_run_copy dir out_dt)
  file(COPY ${DIR}/domain/ DESTINATION ${dir})
  e2e_set_key(${dir}/hydro.namelist OUT_DT ${out_dt}.0)
endfunction()

set(run ${DIR}/whole)
restart_run_copy(${run} ${OUT_DT_RESTART})
e2e_run_ok(${run} ${NP_RUN})
# The run whose restart is read: the one without a break, or three hours
# with the other output interval.
set(source ${run})
if(NOT OUT_DT_RESTART EQUAL OUT_DT)
  set(source ${DIR}/first)
  restart_run_copy(${source} ${OUT_DT})
  e2e_set_key(${source}/namelist.tavren KHOUR 3)
  e2e_run_ok(${source} ${NP_RUN})
endif()
foreach(r IN LISTS ranks)
  set(f ${rst})
  if(binary)
    set(f ${rst}.${r})
  endif()
  if(NOT EXISTS ${source}/${f})
    message(FATAL_ERROR "${source} wrote no ${f}")
  endif()
endforeach()
if(NOT binary)
  # The lake levels are kept in 8-byte reals in the restart file.
  execute_process(COMMAND ${NCDUMP} -h ${source}/${rst} OUTPUT_VARIABLE header
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT header MATCHES "double resht\\(lakes\\)")
    message(FATAL_ERROR "${rst}: no 8-byte lake levels resht(lakes)\n${header}")
  endif()
endif()
set(again ${DIR}/restarted)
restart_run_copy(${again} ${OUT_DT_RESTART})
foreach(r IN LISTS ranks)
  set(f ${rst})
  if(binary)
    set(f ${rst}.${r})
  endif()
  get_filename_component(where ${again}/${f} DIRECTORY)
  file(COPY ${source}/${f} DESTINATION ${where})
endforeach()
e2e_set_key(${again}/hydro.namelist RESTART_FILE "'${rst}'")
set(tnl ${again}/namelist.tavren)
e2e_set_key(${tnl} START_MONTH 6)
e2e_set_key(${tnl} START_DAY 1)
if(monthly)
  e2e_set_key(${tnl} START_HOUR 0)
else()
  e2e_set_key(${tnl} START_HOUR 3)
endif()
e2e_set_key(${tnl} KHOUR 3)
e2e_run_ok(${again} ${NP_RESTART})

# The date stamp YYYYMMDDhhmm of an output or (netCDF) restart file name.
function(restart_run_stamp name out_var)
  if(name MATCHES "^HYDRO_RST\\.([0-9]+)-([0-9]+)-([0-9]+)_([0-9]+):([0-9]+)_")
    set(${out_var} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}${CMAKE_MATCH_3}${CMAKE_MATCH_4}${CMAKE_MATCH_5}"
        PARENT_SCOPE)
  else()
    string(SUBSTRING "${name}" 0 12 s)
    set(${out_var} "${s}" PARENT_SCOPE)
  endif()
endfunction()

# What the restarted run wrote after its start, against the same files of
# the run without a break.
e2e_outputs(${again} written)
set(after "")
foreach(f IN LISTS written)
  restart_run_stamp(${f} s)
  if(s STRGREATER rst_stamp)
    list(APPEND after ${f})
  endif()
endforeach()
# Three hours of five output kinds and the last restart (four kinds on a
# reach network, which has no channel grid output); no restart after the
# month's first day, and binary restarts lie in restart/.
set(kinds 5)
if(DOMAIN_ARGS MATCHES "network=reach")
  set(kinds 4)
endif()
if(DOMAIN_ARGS MATCHES "WMSWITCH=1")
  # Water management writes its own lake file (LAKEOUT_DOMAIN0) too.
  math(EXPR kinds "${kinds} + 1")
endif()
math(EXPR expected "${kinds} * 180 / ${OUT_DT_RESTART}")
if(NOT monthly AND NOT binary)
  math(EXPR expected "${expected} + 1")
endif()
if(between_outputs)
  list(FILTER after INCLUDE REGEX "^HYDRO_RST\\.")
  set(expected 1)
endif()
list(LENGTH after count)
if(NOT count EQUAL expected)
  message(FATAL_ERROR
    "restarted run: ${count} files after ${rst_date}, expected ${expected}:\n  ${after}")
endif()
set(report "")
# The restarted run writes the restart of its start time only on the first
# of a month: from the state it has just read, over the file it read, the
# same data and attributes must come back.
if(binary)
  foreach(r IN LISTS ranks)
    file(SHA256 ${source}/${rst}.${r} a)
    file(SHA256 ${again}/${rst}.${r} b)
    if(NOT a STREQUAL b)
      string(APPEND report "${rst}.${r}: the restarted run wrote another file than it read\n")
    endif()
  endforeach()
else()
  e2e_compare(${source} ${again} ${rst} report)
  restart_run_globals(${source}/${rst} "" a)
  restart_run_globals(${again}/${rst} "" b)
  if(NOT a STREQUAL b)
    string(APPEND report "${rst}: global attributes\n  ${b}\nof the file read:\n  ${a}\n")
  endif()
endif()
foreach(f IN LISTS after)
  if(between_outputs)
    e2e_compare(${run} ${again} ${f} report skip=qstrmvolrt)
  elseif(NOT EXISTS ${run}/${f})
    string(APPEND report "${f}: not written by the run without a break\n")
  elseif(f MATCHES "LAKEOUT")
    # The lake output's observation times count from the run's start like
    # "time" does, and their units name that start.
    e2e_compare(${run} ${again} ${f} report skip=time,time_observation)
    execute_process(COMMAND ${NCDUMP} -h ${again}/${f} OUTPUT_VARIABLE header)
    # (The water-management lake file, LAKEOUT_DOMAIN0, has none.)
    if(header MATCHES "time_observation\\(" AND NOT header MATCHES
       "time_observation:units = \"seconds since ${rst_units_date} UTC\"")
      string(APPEND report "${f}: time_observation not counted from ${rst_units_date}\n${header}\n")
    endif()
  else()
    e2e_compare(${run} ${again} ${f} report skip=time)
  endif()
  if(f MATCHES "^HYDRO_RST\\." AND EXISTS ${run}/${f})
    # The output count counts the outputs made since Since_Date: other
    # ones than without a break when the restarted run's outputs follow its
    # own start between two outputs, or when OUT_DT changed at the restart.
    set(skip "")
    if(between_outputs OR NOT OUT_DT_RESTART EQUAL OUT_DT)
      set(skip his_out_counts)
    endif()
    restart_run_globals(${run}/${f} "${skip}" a)
    restart_run_globals(${again}/${f} "${skip}" b)
    if(NOT a STREQUAL b)
      string(APPEND report "${f}: global attributes\n  ${b}\nwithout a break:\n  ${a}\n")
    endif()
  endif()
endforeach()
# Decoded times of every output the restarted run wrote, its start time's
# included: its own output time (the channel points one output interval
# later), and those of the same file without a break.
set(times_checked 0)
foreach(f IN LISTS written)
  if(f MATCHES "^HYDRO_RST\\.")
    continue()
  endif()
  e2e_minutes(${f} at)
  foreach(var time time_observation)
    restart_run_times(${again}/${f} ${var} got)
    if(got STREQUAL "none")
      continue()
    endif()
    set(want ${at})
    if(f MATCHES "CHRTOUT_DOMAIN" AND var STREQUAL "time_observation")
      math(EXPR want "${at} + ${OUT_DT_RESTART}")
    endif()
    # Reported as the distinct values (one per station or lake record).
    set(shown ${got})
    list(REMOVE_DUPLICATES shown)
    foreach(g IN LISTS got)
      if(NOT g STREQUAL want)
        string(APPEND report
               "${f}: ${var} decodes to minute(s) ${shown} after May 1, expected ${want}\n")
        break()
      endif()
    endforeach()
    if(EXISTS ${run}/${f})
      restart_run_times(${run}/${f} ${var} whole)
      if(NOT got STREQUAL whole)
        list(REMOVE_DUPLICATES whole)
        string(APPEND report "${f}: ${var} decodes to minute(s) ${shown} after May 1, "
                             "without a break ${whole}\n")
      endif()
    endif()
    math(EXPR times_checked "${times_checked} + 1")
  endforeach()
endforeach()
if(times_checked EQUAL 0)
  string(APPEND report "no output times to check\n")
endif()
if(report)
  message(FATAL_ERROR "restarted run differs from the run without a break\n${report}")
endif()
message(STATUS "restart at ${rst_date}: ${count} files the same as without a break, "
               "${times_checked} time variables at their output times")
