#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
bash scripts/check-format.sh
jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
ctest --test-dir build/ci --output-on-failure -j "$jobs" "$@"
