#!/usr/bin/env bash
# tools/ctest-run.sh against a planted suite: a test that fails once with a sanitizer-style report and
# passes on its rerun, and one that always fails. "once" fails on the report; "rerun" names the first as
# flaky and passes, and fails when the second is there, without calling it flaky.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DISPLAY=${DISPLAY:-planted} # the planted tests need no display

# plant DIR WITH-BROKEN: a configured suite in DIR; "reported" fails its first run only.
plant() {
  mkdir -p "$1/src"
  cat >"$1/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(planted NONE)
enable_testing()
add_test(NAME steady COMMAND true)
add_test(NAME reported COMMAND sh -c "if [ -e '$1/ran' ]; then exit 0; fi; touch '$1/ran'; echo 'ERROR: AddressSanitizer: planted report'; exit 1")
if($2)
  add_test(NAME broken COMMAND false)
endif()
CMAKE
  cmake -S "$1/src" -B "$1/build" >/dev/null
}

fail() {
  echo "FAILED: $*"
  exit 1
}

plant "$work/once" OFF
if (cd "$work/once/build" && bash "$here/tools/ctest-run.sh" once >"$work/once.log" 2>&1); then
  fail "once passed a run with a report"
fi

plant "$work/rerun" OFF
(cd "$work/rerun/build" && bash "$here/tools/ctest-run.sh" rerun -j2 >"$work/rerun.log" 2>&1) ||
  fail "rerun failed although the rerun passed: $(cat "$work/rerun.log")"
grep -qx "flaky: reported" "$work/rerun.log" || fail "no 'flaky: reported' in: $(cat "$work/rerun.log")"
if grep -q "flaky: steady" "$work/rerun.log"; then fail "a passing test called flaky"; fi

plant "$work/broken" ON
if (cd "$work/broken/build" && bash "$here/tools/ctest-run.sh" rerun -j2 >"$work/broken.log" 2>&1); then
  fail "rerun passed a test that failed twice"
fi
grep -qx "failed twice: broken" "$work/broken.log" || fail "no 'failed twice: broken' in: $(cat "$work/broken.log")"
grep -qx "flaky: reported" "$work/broken.log" || fail "no 'flaky: reported' in: $(cat "$work/broken.log")"
if grep -q "flaky: broken" "$work/broken.log"; then fail "a test that failed twice called flaky"; fi
echo "ctest-run.sh: a report fails 'once'; 'rerun' names flaky tests and fails on repeated failures"
