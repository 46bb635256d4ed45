#!/usr/bin/env bash
# Builds everything in build/ and runs the whole test suite (GUI tests under a virtual X display), then,
# when ../shared/tools/pluginval is there, validates the built VST3 with pluginval (tools/run-pluginval.sh).
# A failing test is run once more and fails the run only if it fails again: a few GUI and settings tests
# wait on timers, which a machine loaded by the parallel run can starve.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
cd build
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --repeat until-pass:2 -j"$jobs"
else
  ctest --output-on-failure --repeat until-pass:2 -j"$jobs"
fi
cd ..
bash tools/run-pluginval.sh build
