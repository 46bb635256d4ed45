#!/usr/bin/env bash
# Builds everything in build/ and runs the whole test suite (GUI tests under a virtual X display), then,
# when ../shared/tools/pluginval is there, validates the built VST3 with pluginval (tools/run-pluginval.sh).
# A failing test is run once more (tools/ctest-run.sh rerun) and fails the run only if it fails again; one
# that passes then is printed as "flaky: NAME".
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && bash ../tools/ctest-run.sh rerun -j"$jobs")
bash tools/run-pluginval.sh build
