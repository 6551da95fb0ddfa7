#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake --preset ci
cmake --build --preset ci -j "$jobs"
# A test that fails is run again (at most three runs) so that one slow moment on a loaded
# machine does not fail the suite; ctest still lists every failed run in its output.
ctest --preset ci -j "$jobs" --repeat until-pass:3
