#!/usr/bin/env bash
# A window test at a display whose cookie only the user's ~/.Xauthority holds, with XAUTHORITY unset, as
# after startx or ssh -X: the editor's fixture gives the test a home of its own, and the window must open
# all the same, while the settings that the test stores stay out of the user's home.
#
#   display-cookie-test.sh EDITOR_TEST_PROGRAM
#
# Starts its own Xvfb, which asks for the cookie, and stops it. Exits 77 (skipped) when Xvfb, xauth or
# mcookie is missing.
set -euo pipefail
program=${1:?usage: $0 EDITOR_TEST_PROGRAM}
# A test that opens the editor in a window and stores the interface scale it chooses.
filter=WindowScaleTest.FittingWindowTakesTheEditorsSizeAtEachScale

for tool in Xvfb xauth mcookie; do
  command -v "$tool" >/dev/null || {
    echo "SKIPPED: $tool is not installed (tools/install-deps.sh installs it)"
    exit 77
  }
done
[ -x "$program" ] || { echo "no test program at $program" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

home=$work/home
mkdir -p "$home"
cookies=$home/.Xauthority
cookie=$(mcookie)
: >"$cookies"
# The server takes every cookie in its file, whichever display the entry names; the X library takes the
# entry for the display it opens, which is added once the server has chosen its number.
xauth -q -f "$cookies" add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$cookies" -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "FAILED: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
display=:$(head -n 1 "$work/display")
xauth -q -f "$cookies" add "$display" . "$cookie"

status=0
env -u XAUTHORITY -u XDG_CONFIG_HOME HOME="$home" DISPLAY="$display" \
  "$program" --gtest_filter="$filter" >"$work/test.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q '^\[  SKIPPED \]' "$work/test.log" || ! grep -q '^\[  PASSED  \] 1 test' "$work/test.log"; then
  echo "FAILED: $filter at $display, its cookie in \$HOME/.Xauthority, did not pass (exit $status):"
  cat "$work/test.log"
  exit 1
fi
if [ -e "$home/.config/Corvane" ]; then
  echo "FAILED: the test's settings went to the user's home:"
  find "$home/.config/Corvane"
  exit 1
fi
echo "$filter passed at $display with the cookie in \$HOME/.Xauthority and XAUTHORITY unset"
