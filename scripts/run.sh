#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the viewer on the simulated cameras.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
build=build/default
export GENICAM_GENTL64_PATH="$PWD/$build/producers"
if [ -x "$build/app/kelvane" ]; then
  exec "$build/app/kelvane" "$@"
fi
echo "Built everything into $build. There is no viewer application in this build: it holds the libraries, the simulated producers and the tests."
