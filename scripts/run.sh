#!/usr/bin/env bash
# Installs what is missing, builds the viewer with the simulated producers (no tests; those are
# scripts/test.sh's) and starts it on the simulated cameras.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target kelvane_run
build=build/default
export GENICAM_GENTL64_PATH="$PWD/$build/producers"
exec "$build/app/kelvane" "$@"
