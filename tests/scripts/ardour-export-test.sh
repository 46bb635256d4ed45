#!/usr/bin/env bash
# Quellar2 in Ardour 7, headless: sessions made with ardour7-lua (tests/scripts/ardour-session.lua) hold
#   vst3-mono   a mono track through the VST3,
#   lv2-mono    a mono track through the LV2 (and a second track with the VST3 switched off, which an
#               export loads but does not run),
#   lv2-stereo  a stereo track through the LV2,
# each playing a short piece of the bundled example. Each session is exported RUNS times (default 16) with
# ardour7-export from the bundles just built (in a scratch home's ~/.vst3 and ~/.lv2), and every export is
# judged against quellar2-render's output for what Ardour plays into the plug-in (ardour-exports.sh):
# - Ardour runs the plug-in through its export pre-roll (2 s) and the plug-in's latency (5120 samples) of
#   silence before the session's start, on top of whole engine periods (1024 samples) before the export.
#   The engine frames the signal in hops of 1024 samples from its preparation, and its output depends on
#   where the frames fall, so the renderer gets the recording after (96000 + 5120) mod 1024 = 768 samples
#   of silence, which are then left out. Ardour 7.3 now and then runs the plug-in through other amounts
#   before the region (752 or 0 samples into a hop, of the 1024), and now and then moves its whole export by
#   16 samples (also with its own ACE Delay in place of Quellar2). An export that differs from that render
#   is compared with the renderer's output for every lead that is a multiple of 16 samples, each also moved
#   by 16 samples either way (ardour_session.py match); it passes when one of them equals it, and the lead
#   and move found are printed. The renderer's outputs for all those leads are made first.
# - On a mono track both formats run with two inputs (the LV2 has no other layout; Ardour keeps the VST3's
#   stereo arrangement) and Ardour feeds the second with silence, and so does the renderer's input. A mono
#   track's output goes to both channels of the master at -3 dB (Ardour's pan law).
#
#   ardour-export-test.sh VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]
#
# Exits 77 (skipped), saying why, when Ardour 7 is not installed (tools/install-deps.sh --hosts installs
# it). QUELLAR2_ARDOUR_JOBS sets how many exports run at once (default 2). QUELLAR2_ARDOUR_TIME_LIMIT (in
# seconds; ctest's timeout for the test) bounds the whole test: on a loaded machine fewer than RUNS rounds
# of exports are made, and the number printed (ardour-exports.sh).
set -euo pipefail
vst3=${1:?usage: $0 VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]}
lv2=${2:?usage: $0 VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]}
render=${3:?usage: $0 VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]}
runs=${4:-16}
time_limit=${QUELLAR2_ARDOUR_TIME_LIMIT:-none}
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/reverberant_speech.wav
seconds=1
ardour_libs=/usr/lib/ardour7
scanner=$ardour_libs/ardour-vst3-scanner

for program in ardour7-export ardour7-lua python3; do
  command -v "$program" >/dev/null || {
    echo "SKIPPED: $program is not installed (Ardour 7: tools/install-deps.sh --hosts installs it)"
    exit 77
  }
done
[ -x "$scanner" ] || { echo "SKIPPED: no $scanner (Ardour 7's VST3 scanner)"; exit 77; }
for bundle in "$vst3" "$lv2"; do
  [ -d "$bundle" ] || { echo "no plug-in bundle at $bundle" >&2; exit 1; }
done
# Bundles are copied by their own names; a path may end in "..".
vst3=$(cd "$vst3" && pwd)
lv2=$(cd "$lv2" && pwd)
[ -x "$render" ] || { echo "no renderer at $render" >&2; exit 1; }

started=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -R "$vst3" "$HOME/.vst3/"
cp -R "$lv2" "$HOME/.lv2/"
# Ardour takes a VST3 scan cache only when it is newer than the library, to the second (an older or
# same-second cache is stale and a headless Ardour does not scan again): the copies are dated back.
find "$HOME/.vst3" "$HOME/.lv2" -exec touch -d "1 minute ago" {} +
# JUCE's message thread opens the X display ":0.0" when DISPLAY is not set, and Xlib ends the whole host
# when a display it opened goes away; an export needs no display, so it gets one that does not exist.
display=4242
while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
export DISPLAY=:$display
# Ardour 7.3's AVX-512 routine for mixing one buffer into another writes up to 7 samples past the end of
# its span whenever the two buffers' addresses differ by 32 bytes modulo 64. Its export mixes each master
# channel into a 1024-sample buffer of its own with it, so where the heap places that buffer so, the block
# after it is damaged and glibc aborts the export. On a processor with AVX-512 the exports run with
# Ardour's AVX and FMA routines instead: ARDOUR_FPU_FLAGS replaces what Ardour detects (flush to zero 1,
# denormals are zero 2, SSE 4, SSE2 8, AVX 16, FMA 64; AVX-512F, 128, left out).
if grep -qw avx512f /proc/cpuinfo 2>/dev/null; then
  fpu_flags=15
  grep -qw avx /proc/cpuinfo && fpu_flags=$((fpu_flags | 16))
  grep -qw fma /proc/cpuinfo && fpu_flags=$((fpu_flags | 64))
  export ARDOUR_FPU_FLAGS=$fpu_flags
  echo "Ardour runs without its AVX-512 routines (ARDOUR_FPU_FLAGS=$fpu_flags)"
fi

fail() {
  echo "FAILED: $*"
  exit 1
}

# Ardour finds a VST3 only in its scan cache, as its own scanner writes it.
LD_LIBRARY_PATH=$ardour_libs "$scanner" -f "$HOME/.vst3/$(basename "$vst3")" >"$work/scan.log" 2>&1 ||
  { cat "$work/scan.log"; fail "Ardour's VST3 scanner did not take $vst3"; }

py() { python3 "$here/ardour_session.py" "$@"; }
py inputs "$example" "$seconds" "$work"
# framings INPUT CHANNEL...: the renderer's output for what Ardour plays into the plug-in after each lead
# (ardour_session.py renderer-inputs), as $work/INPUT-lead-LEAD.wav
framings() {
  local input=$1 channel channels=() file
  shift
  for channel in "$@"; do
    [ "$channel" = silence ] && channels+=(silence) || channels+=("$work/$channel")
  done
  py renderer-inputs "$work/$input-in-" "${channels[@]}"
  for file in "$work/$input-in-"*.wav; do
    "$render" "$file" "$work/$input-lead-${file##*-in-}" >/dev/null
  done
}
framings mono left.wav silence &
framings stereo left.wav right.wav
wait

# session NAME REGION_TRACK RECORDING(S) -- TRACK...
session() {
  local name=$1 track=$2 files=() file
  shift 2
  while [ "$1" != "--" ]; do files+=("$1"); shift; done
  shift
  ardour7-lua "$here/ardour-session.lua" "$work/$name" "$name" "$@" >"$work/$name-lua.log" 2>&1 ||
    { tail -n 20 "$work/$name-lua.log"; fail "ardour7-lua could not make the session $name"; }
  grep -q "^Error" "$work/$name-lua.log" && { cat "$work/$name-lua.log"; fail "session $name: Lua error"; }
  local audio="$work/$name/interchange/$name/audiofiles" sources=()
  mkdir -p "$audio"
  for file in "${files[@]}"; do
    cp "$work/$file" "$audio/"
    sources+=("$audio/$file")
  done
  py add-region "$work/$name/$name.ardour" "$track" "${sources[@]}"
}
session vst3-mono mono left.wav -- mono:1:VST3
session lv2-mono mono left.wav -- mono:1:LV2 idle:1:VST3:inactive
session lv2-stereo stereo left.wav right.wav -- stereo:2:LV2

# The exports take what is left of the time given, less what removing the scratch folder takes.
exports_seconds=none
if [ "$time_limit" != none ]; then
  exports_seconds=$((time_limit - SECONDS - 20))
  [ "$exports_seconds" -gt 0 ] ||
    fail "making the sessions and the renderer's outputs took $SECONDS s of the $time_limit s given"
fi
status=0
bash "$here/ardour-exports.sh" "$work" "$runs" "$exports_seconds" vst3-mono lv2-mono lv2-stereo || status=$?
echo "whole test: $((SECONDS - started)) s"
[ "$status" = 0 ] || exit "$status"
echo "PASSED"
