# Runs bench/run_benchmarks.sh on two tiny domains at 1 and 2 processes, with
# two copies of each 1-process run at once, and checks that it ends normally
# and prints a table row per domain and process count and a row of copies per
# domain (the figures themselves are only printed).
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND bash ${SCRIPT} --tavren ${TAVREN} --make-domain ${MAKE_DOMAIN}
    --mpiexec ${MPIEXEC} --cache ${DIR} --procs 1,2 --grid 64 --reaches 2000 --out-dt 15 --copies 2
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "run_benchmarks.sh failed (${rc})\n${out}\n${err}")
endif()
set(number "-?[0-9.]+(e[-+][0-9]+)?")
set(rows
  "domain +cells +reaches +P +s/step +cell-upd/s +reach-upd/s +output% +maxMB/proc +minMB/proc"
  "grid-64 +4096 +- +1 +${number} +${number} +- +${number} +[0-9]+ +[0-9]+"
  "grid-64 +4096 +- +2 +${number} +${number} +- +${number} +[0-9]+ +[0-9]+"
  "reach-2000 +8464 +[0-9]+ +1 +${number} +${number} +${number} +${number} +[0-9]+ +[0-9]+"
  "reach-2000 +8464 +[0-9]+ +2 +${number} +${number} +${number} +${number} +[0-9]+ +[0-9]+"
  "domain +copies +alone +mean +slowest +speed-up"
  "grid-64 +2 +${number} +${number} +${number} +${number}"
  "reach-2000 +2 +${number} +${number} +${number} +${number}")
foreach(row IN LISTS rows)
  if(NOT out MATCHES "\n${row}\n")
    message(FATAL_ERROR "no table row matching '${row}' in\n${out}\n${err}")
  endif()
endforeach()
# The run directories are removed after each run; the domains stay in the cache.
if(EXISTS ${DIR}/runs)
  file(GLOB left ${DIR}/runs/*)
  if(left)
    message(FATAL_ERROR "run directories left behind: ${left}")
  endif()
endif()
file(REMOVE_RECURSE ${DIR})
message(STATUS "${out}")
