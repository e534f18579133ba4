# A run under a file-size limit (ulimit -f) stops with the writer's own
# message and leaves no temporary: the program ignores SIGXFSZ, so the write
# fails instead of the process being killed mid-file. Before it, temporaries
# of the program's pattern that a killed run left (".NAME.part<pid>_<n>", in
# the run directory and in "restart") are removed at start-up with one line
# naming them; a file that only looks alike stays.
include(${CMAKE_CURRENT_LIST_DIR}/expect_e2e_common.cmake)
file(REMOVE_RECURSE ${DIR})
e2e_make_domain(${DIR} "nx=40,ny=30,agg=4,hydro.RTOUT_DOMAIN=1")
set(stale .201506010100.RTOUT_DOMAIN1.part4242_0 restart/.HYDRO_RST.2015-06-01_01:00_DOMAIN1.0.part77_3)
set(alike .notes.part_1 .part12_3 keep.part12_3)
foreach(f IN LISTS stale alike)
  file(WRITE ${DIR}/${f} "left by an earlier run\n")
endforeach()

separate_arguments(pre UNIX_COMMAND "${PREFLAGS}")
# 100 KiB: the inputs are read, the first routing-grid output (8 fields of
# 160 x 120 cells) does not fit. The limit is set for each tavren process
# only: mpiexec's own shared-memory files would not fit either.
execute_process(COMMAND ${MPIEXEC} ${NPFLAG} 2 ${pre} ${SH} -c "ulimit -f 100 && exec \"$0\""
                        ${TAVREN}
  WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "")
if(rc EQUAL 0)
  string(APPEND report "the run under the limit ended with status 0\n")
endif()
file(READ ${DIR}/diag_hydro.00000 diag)
if(NOT diag MATCHES "output_rt: writing \"201506010000\\.RTOUT_DOMAIN1\" failed")
  string(APPEND report "no writer's message in diag_hydro.00000\n")
endif()
if(EXISTS ${DIR}/201506010000.RTOUT_DOMAIN1)
  string(APPEND report "a routing-grid file was published\n")
endif()
if(NOT diag MATCHES "removed the temporary files an earlier run left: ([^\n]*)\n")
  string(APPEND report "no line naming the removed temporaries\n")
else()
  set(line "${CMAKE_MATCH_1}")
  foreach(f IN LISTS stale)
    if(NOT line MATCHES "(^| )${f}( |$)")
      string(APPEND report "the removal line does not name ${f}: ${line}\n")
    endif()
  endforeach()
endif()
foreach(f IN LISTS stale)
  if(EXISTS ${DIR}/${f})
    string(APPEND report "${f} was not removed\n")
  endif()
endforeach()
foreach(f IN LISTS alike)
  if(NOT EXISTS ${DIR}/${f})
    string(APPEND report "${f}, not of the pattern, was removed\n")
  endif()
endforeach()
file(GLOB_RECURSE left RELATIVE ${DIR} ${DIR}/*.part*)
list(REMOVE_ITEM left ${alike})
if(left)
  string(APPEND report "temporaries left: ${left}\n")
endif()
if(report)
  message(FATAL_ERROR "${report}\nstatus ${rc}\n${out}\n${err}\n${diag}")
endif()
message(STATUS "stopped by the writer under ulimit -f, no temporary left")
