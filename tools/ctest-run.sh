#!/usr/bin/env bash
# Runs ctest in the current directory, the GUI tests under a virtual X display when there is no display.
#   tools/ctest-run.sh once [CTEST-ARGS...]   each test once; any failure fails the run (the sanitizer
#                                            jobs: a report fails them, however a rerun would go)
#   tools/ctest-run.sh rerun [CTEST-ARGS...]  the failed tests once more, one at a time: one that passes
#                                            then is printed as "flaky: NAME", one that fails again fails
#                                            the run
set -euo pipefail
mode=${1:-}
[ $# -gt 0 ] && shift

run_ctest() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure "$@"
  else
    ctest --output-on-failure "$@"
  fi
}

# The names of the tests that the last ctest run failed.
failed_tests() {
  local log=Testing/Temporary/LastTestsFailed.log
  [ -f "$log" ] && sed 's/^[0-9]*://' "$log"
  return 0
}

case "$mode" in
  once)
    run_ctest "$@"
    ;;
  rerun)
    rm -f Testing/Temporary/LastTestsFailed.log
    run_ctest "$@" && exit 0
    first=$(failed_tests)
    if [ -z "$first" ]; then
      echo "ctest failed without naming a failed test" >&2
      exit 1
    fi
    echo "rerunning the failed tests once:"
    status=0
    run_ctest --rerun-failed -j1 || status=$?
    again=$(failed_tests)
    while IFS= read -r name; do
      if [ "$status" -ne 0 ] && grep -qxF -- "$name" <<<"$again"; then
        echo "failed twice: $name"
      else
        echo "flaky: $name"
      fi
    done <<<"$first"
    exit "$status"
    ;;
  *)
    echo "usage: $0 once|rerun [CTEST-ARGS...]" >&2
    exit 2
    ;;
esac
