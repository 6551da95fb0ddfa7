#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the viewer on the simulated cameras.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
build=build/default
export GENICAM_GENTL64_PATH="$PWD/$build/producers"
exec "$build/app/kelvane" "$@"
