#!/usr/bin/env bash
# Installs what the test suite needs (tools/install-deps.sh --tests; asks for root only when something is
# missing), builds everything in build/ and runs the whole test suite (GUI tests under a virtual X display),
# then, when ../shared/tools/pluginval is there, validates the built VST3 with pluginval
# (tools/run-pluginval.sh). A failing test is run once more (tools/ctest-run.sh rerun) and fails the run
# only if it fails again; one that passes then is printed as "flaky: NAME". Each skipped test is printed
# with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --tests
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
status=0
(cd build && bash ../tools/ctest-run.sh rerun -j"$jobs" --output-junit Testing/run-tests.xml) || status=$?
# ctest shows the output of failed tests only; a skipped test's reason is in its output.
[ -f build/Testing/run-tests.xml ] && python3 - build/Testing/run-tests.xml <<'PYTHON'
import sys
import xml.etree.ElementTree as ET

for case in ET.parse(sys.argv[1]).iter("testcase"):
    if case.get("status") != "skipped" and case.find("skipped") is None:
        continue
    lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines() if line.strip()]
    said = [line for line in lines if line.startswith("SKIPPED:")]
    after_gtest = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.endswith(": Skipped")]
    reason = (said or after_gtest or lines[-1:] or ["no reason given"])[0].removeprefix("SKIPPED:").strip()
    print(f"skipped: {case.get('name')}: {reason}")
PYTHON
[ "$status" = 0 ] || exit "$status"
bash tools/run-pluginval.sh build
