#!/usr/bin/env bash
# Runs the example basin: installs the Debian packages that are missing,
# builds a release build of tavren and the example programs (build/example),
# writes the example run directory, runs tavren on it with 4 MPI processes
# and prints the outlet hydrograph and the water balance of the run.
#
#   bash scripts/run-example.sh [grid|reach] [hours=N]
#
# grid (the default) routes the channels on the grid network, reach on the
# reach network; hours=N shortens or lengthens the run (48 by default). The
# run directory is build/example/run-grid (or run-reach); tavren's own
# output is in its tavren.log and diag_hydro.* files. JOBS=N limits the
# build to N parallel jobs (all cores by default).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
usage() {
  echo "usage: bash scripts/run-example.sh [grid|reach] [hours=N]   (N from 4 to 10000)" >&2
  exit 2
}
# Every argument is checked before anything is installed, built or removed.
variant=grid
args=()
for a in "$@"; do
  case "$a" in
    grid|reach) variant=$a; args+=("$a") ;;
    hours=*)
      n=${a#hours=}
      # make_example takes whole numbers of hours from 4 to 10000.
      if ! [[ "$n" =~ ^[0-9]{1,5}$ ]] || [ "$((10#$n))" -lt 4 ] || [ "$((10#$n))" -gt 10000 ]; then
        echo "run-example.sh: hours must be a whole number from 4 to 10000, not '$n'" >&2
        usage
      fi
      args+=("$a") ;;
    *) usage ;;
  esac
done

bash scripts/install-deps.sh

build=build/example
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREN_BUILD_TESTS=OFF \
  -DTAVREN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tavren make_example example_report

run=$build/run-$variant
# The new run directory is written beside the previous one, which is
# replaced only when that succeeded.
rm -rf "$run.new"
"$build/examples/make_example" "$run.new" "${args[@]}"
rm -rf "$run"
mv "$run.new" "$run"

# Open MPI refuses root without these; more processes than cores need
# oversubscription; hwloc need not probe displays.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export HWLOC_COMPONENTS=-gl,-opencl
mpi_flags=()
if [ "$(nproc)" -lt 4 ]; then
  mpi_flags+=(--oversubscribe)
fi
echo "Running tavren on 4 processes in $run ..."
start=$(date +%s)
# The reason of a fatal stop: the lines from "The job is stopped" to the
# "---" that follows, in the diag_hydro file of each process that stopped.
stop_lines() {
  local f found=1
  for f in "$run"/diag_hydro.*; do
    [ -e "$f" ] || continue
    if grep -q "The job is stopped due to the fatal error" "$f"; then
      echo "${f##*/}:"
      awk '/The job is stopped due to the fatal error/ {p = 1} p && /^ ---$/ {exit} p' "$f"
      found=0
    fi
  done
  return $found
}
if ! (cd "$run" && mpirun "${mpi_flags[@]}" -np 4 "$here/$build/model/tavren" >tavren.log 2>&1); then
  echo "tavren failed in $run:" >&2
  if ! stop_lines >&2; then
    # No stop line (a crash, or a stop before the diag files were opened).
    echo "no stop line in diag_hydro.*; the end of tavren.log:" >&2
    tail -n 20 "$run/tavren.log" >&2
  fi
  exit 1
fi
if ! cat "$run/tavren.log" "$run/diag_hydro.00000" | grep -q "The model finished successfully"; then
  echo "tavren ended without its normal end message (see $run/diag_hydro.00000)" >&2
  exit 1
fi
echo "tavren finished in $(( $(date +%s) - start )) s."
echo
"$build/examples/example_report" "$run"
