#!/usr/bin/env bash
# Validates the built VST3 with pluginval, the way hosts load it: one run at strictness 10 with the editor
# tests, then randomised runs (test order and values) at strictness 10 without them, each repeated three
# times in one process. Every run prints its seed; any failure fails the script. Replay a failure with
#   QUELLAR2_PLUGINVAL_SEEDS="SEED ..." tools/run-pluginval.sh [BUILD_DIR [VST3_BUNDLE]]
# VST3_BUNDLE defaults to BUILD_DIR's Release bundle. QUELLAR2_PLUGINVAL_RUNS sets the number of randomised
# runs (default 10; 0 leaves the editor run alone).
#
# pluginval is a test tool only: it is built from ../shared/tools/pluginval into BUILD_DIR/pluginval-build,
# never copied into this repository and never linked into the plug-in. Without that source the script says
# so and succeeds, so that a checkout without ../shared still builds and tests. It needs the Debian package
# ladspa-sdk (tools/install-deps.sh) and xvfb-run when there is no display.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
build=$(realpath -m "${1:-build}")
vst3=$(realpath -m "${2:-$build/Quellar2_artefacts/Release/VST3/Quellar2.vst3}")
source_dir=$(realpath -m ../shared/tools/pluginval)
runs=${QUELLAR2_PLUGINVAL_RUNS:-10}

# pluginval's "Plugin state restoration" compares each restored parameter with the normalised value it set,
# within 0.1. An on/off parameter set to, say, 0.26 is restored as off, exactly 0, which that comparison
# calls a failure although the switch kept its state. The same check, with on/off parameters compared by
# their side of 0.5 and every other parameter within one step, is the test
# PluginHosting.RandomisedStateRestoresEveryParameter; pluginval's version is disabled in the randomised runs.
disabled_tests=$(realpath tools/pluginval-disabled-tests.txt)
# The randomised runs leave out pluginval's editor tests (--skip-gui-tests); the first run has them. The
# pluginval built here uses JUCE 7.0.5, whose Linux window embedding (XEmbedComponent) queues a call with a
# raw pointer to itself on every reconfiguration of the embedded window; when the window closes before the
# call runs, the call uses freed memory. Randomised, with the editor opened and closed many times per run,
# that crashed pluginval itself (backtraces in XEmbedComponent::Pimpl::handleX11Event, or heap corruption
# found later) in 2 of 32 runs, and in about half of them while the editor still resized itself at every
# spectral focus change that pluginval's automation made.

if [ ! -f "$source_dir/build.sh" ]; then
  echo "pluginval: no source at $source_dir; validation skipped"
  exit 0
fi

if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run > /dev/null || { echo "pluginval: needs a display or xvfb-run" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$self" "$build" "$vst3"
fi

[ -d "$vst3" ] || { echo "pluginval: no VST3 at $vst3; build the Quellar2_VST3 target first" >&2; exit 1; }

# shellcheck source=tools/ci-stage.sh disable=SC1091
. tools/ci-stage.sh
# The compiler cache keeps pluginval's own build (the JUCE modules once more) short on the next clean build.
if command -v ccache > /dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi

log_dir="$build/pluginval-logs"
mkdir -p "$log_dir"
# The plug-in stores its interface settings, and pluginval its own, under the home folder: the runs get one
# of their own, so that validating never changes the user's.
pluginval_home="$build/pluginval-home"
rm -rf "$pluginval_home"
mkdir -p "$pluginval_home"
# The X library reads the display's cookie from the file that XAUTHORITY names, else from $HOME/.Xauthority:
# where only the real home holds it (startx, ssh -X), XAUTHORITY names that file, or the editor run could
# not open the display from the home of its own.
if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -f "$HOME/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
start=$(date +%s)
if ! pluginval=$(bash "$source_dir/build.sh" "$build/pluginval-build" 2> "$log_dir/build.log"); then
  echo "pluginval: building it failed; the last lines of $log_dir/build.log:" >&2
  tail -n 30 "$log_dir/build.log" >&2
  stage_record "pluginval: build" "$start" 1
  exit 1
fi
echo "pluginval: built in $(($(date +%s) - start)) s: $pluginval"
stage_record "pluginval: build" "$start" 0
runs_start=$(date +%s)

failures=0
validate() { # NAME ARGS...: one pluginval process; its output goes to a log that is shown when it fails
  local name=$1
  shift
  local log="$log_dir/$name.log" t0
  t0=$(date +%s)
  if HOME="$pluginval_home" XDG_CONFIG_HOME="$pluginval_home/.config" "$pluginval" --strictness-level 10 --validate-in-process "$@" --validate "$vst3" > "$log" 2>&1; then
    echo "pluginval: $name passed ($(($(date +%s) - t0)) s)"
  else
    echo "pluginval: $name FAILED ($(($(date +%s) - t0)) s); full log: $log" >&2
    grep -n -E "FAILED|!!!|Error|error:|Timeout|Segmentation|Abort" "$log" | head -n 40 >&2 || true
    tail -n 20 "$log" >&2
    failures=$((failures + 1))
  fi
}

validate editor
if [ -n "${QUELLAR2_PLUGINVAL_SEEDS:-}" ]; then
  seeds=$QUELLAR2_PLUGINVAL_SEEDS
else
  seeds=$(for _ in $(seq 1 "$runs"); do echo $(((RANDOM << 15) | RANDOM)); done)
fi
for seed in $seeds; do
  echo "pluginval: randomised run with seed $seed (replay: QUELLAR2_PLUGINVAL_SEEDS=$seed $0)"
  validate "randomised-seed-$seed" --repeat 3 --randomise --random-seed "$seed" --skip-gui-tests \
    --disabled-tests "$disabled_tests"
done

echo "pluginval: $failures failed run(s); logs in $log_dir; $(($(date +%s) - start)) s in all"
stage_record "pluginval: runs" "$runs_start" "$failures"
[ "$failures" -eq 0 ]
