#!/usr/bin/env bash
# Runs every GoogleTest test of the built test programs alone
# (--gtest_filter=Suite.Name), at each process count its CTest entries use,
# in the program's CTest working directory; prints the ones that fail.
# Usage: scripts/run-tests-alone.sh [build dir, default build/ci] [jobs, default 4]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/ci}
jobs=${2:-4}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_hwloc_base_binding_policy=none
export HWLOC_COMPONENTS=-gl,-opencl MPIEXEC_TIMEOUT=120 GTEST_COLOR=no

# One line per CTest entry of a GoogleTest program that is not shuffled:
# working directory, then the command.
entries=$(ctest --test-dir "$build" --show-only=json-v1 | /usr/bin/python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    if t["name"].endswith("_shuffled") or not any("test_" in c for c in cmd[-2:]):
        continue
    wd = next((p["value"] for p in t.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), ".")
    print(wd + "\t" + " ".join(cmd))
')

runs=$(while IFS=$'\t' read -r wd cmd; do
    exe=$(for w in $cmd; do case $w in */test_*) echo "$w";; esac; done | tail -1)
    (cd "$wd" && "$exe" --gtest_list_tests) | awk '
        /^[^ ]/ { suite = $1 } /^  / { print suite $1 }' |
        while read -r t; do printf '%s\t%s --gtest_filter=%s\n' "$wd" "$cmd" "$t"; done
done <<<"$entries")

failed=$(echo "$runs" | xargs -d '\n' -P "$jobs" -I{} bash -c '
    wd=${1%%$'"'"'\t'"'"'*}; cmd=${1#*$'"'"'\t'"'"'}
    if ! (cd "$wd" && $cmd >/dev/null 2>&1); then echo "FAILED alone: $cmd"; fi' _ {})
echo "$(echo "$runs" | wc -l) runs done"
[ -z "$failed" ] || { echo "$failed"; exit 1; }
