#!/usr/bin/env bash
# Installs what the test suite needs (tools/install-deps.sh --tests; asks for root only when something is
# missing), builds everything in build/ and runs the whole test suite (GUI tests under a virtual X display),
# then, when ../shared/tools/pluginval is there, validates the built VST3 with pluginval
# (tools/run-pluginval.sh). A failing test is run once more (tools/ctest-run.sh rerun) and fails the run
# only if it fails again; one that passes then is printed as "flaky: NAME". Each skipped test is printed
# with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/ci-stage.sh disable=SC1091
. tools/ci-stage.sh
jobs=$(nproc 2>/dev/null || echo 2)
release_ctest() {
  local status=0
  (cd build && bash ../tools/ctest-run.sh rerun -j"$jobs" --output-junit Testing/run-tests.xml) || status=$?
  if [ -f build/Testing/run-tests.xml ]; then python3 tools/skipped-tests.py build/Testing/run-tests.xml; fi
  return "$status"
}
bash tools/install-deps.sh --tests
stage "release: configure" cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
stage "release: build" cmake --build build -j"$jobs"
stage "release: ctest" release_ctest
stage "release: pluginval" bash tools/run-pluginval.sh build
