#!/usr/bin/env bash
# Programs that open the editor at a display whose cookie only the user's ~/.Xauthority holds, with
# XAUTHORITY unset, as after startx or ssh -X, each giving the plug-in a home of its own: the window must
# open all the same, and the user's home must gain no .config from them.
# - a window test, whose editor fixture gives it a temporary home;
# - with BUILD_DIR and VST3_BUNDLE, tools/run-pluginval.sh's editor run (its randomised runs left out),
#   which runs pluginval in BUILD_DIR/pluginval-home (the first time, it builds pluginval into
#   BUILD_DIR/pluginval-build).
#
#   display-cookie-test.sh EDITOR_TEST_PROGRAM [BUILD_DIR VST3_BUNDLE]
#
# Starts its own Xvfb, which asks for the cookie, and stops it. Exits 77 (skipped) when Xvfb, xauth or
# mcookie is missing, and, once the window test has passed, when pluginval's run is not given or
# run-pluginval.sh finds no pluginval source.
set -euo pipefail
program=${1:?usage: $0 EDITOR_TEST_PROGRAM [BUILD_DIR VST3_BUNDLE]}
build=${2:-}
vst3=${3:-}
run_pluginval=$(cd "$(dirname "$0")/../../tools" && pwd)/run-pluginval.sh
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

# as_user COMMAND...: runs COMMAND as the user at that display, the cookie in $HOME/.Xauthority alone (and
# outside CI's record of its stages).
as_user() {
  env -u XAUTHORITY -u XDG_CONFIG_HOME -u QUELLAR2_STAGE_TIMES HOME="$home" DISPLAY="$display" "$@"
}
# home_kept RUN: fails when RUN left anything in the user's .config.
home_kept() {
  if [ -e "$home/.config" ]; then
    echo "FAILED: $1 wrote into the user's home:"
    find "$home/.config"
    exit 1
  fi
}

status=0
as_user "$program" --gtest_filter="$filter" >"$work/test.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q '^\[  SKIPPED \]' "$work/test.log" || ! grep -q '^\[  PASSED  \] 1 test' "$work/test.log"; then
  echo "FAILED: $filter at $display, its cookie in \$HOME/.Xauthority, did not pass (exit $status):"
  cat "$work/test.log"
  exit 1
fi
home_kept "$filter"
echo "$filter passed at $display with the cookie in \$HOME/.Xauthority and XAUTHORITY unset"

if [ -z "$build" ] || [ -z "$vst3" ]; then
  echo "SKIPPED: pluginval's editor run: no VST3 given (a sanitizer build gives none: pluginval, built" \
    "without the sanitizer, cannot load it); the window test passed"
  exit 77
fi
status=0
# The editor run alone, whatever seeds the caller's environment names.
as_user QUELLAR2_PLUGINVAL_RUNS=0 QUELLAR2_PLUGINVAL_SEEDS= \
  bash "$run_pluginval" "$build" "$vst3" >"$work/pluginval.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAILED: run-pluginval.sh's editor run at $display, its cookie in \$HOME/.Xauthority (exit $status):"
  cat "$work/pluginval.log"
  exit 1
fi
if ! grep -q '^pluginval: editor passed' "$work/pluginval.log"; then
  echo "SKIPPED: pluginval's editor run did not run: $(tail -n 1 "$work/pluginval.log"); the window test passed"
  exit 77
fi
home_kept "run-pluginval.sh's editor run"
echo "run-pluginval.sh's editor run passed at $display with the cookie in \$HOME/.Xauthority and XAUTHORITY" \
  "unset: $(grep '^pluginval: editor passed' "$work/pluginval.log")"
