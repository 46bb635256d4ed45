#!/usr/bin/env bash
# Quellar2 in Ardour 7, headless: sessions made with ardour7-lua (tests/scripts/ardour-session.lua) hold
#   vst3-mono   a mono track through the VST3,
#   lv2-mono    a mono track through the LV2 (and a second track with the VST3 switched off, which an
#               export loads but does not run),
#   lv2-stereo  a stereo track through the LV2,
# each playing a short piece of the bundled example. Each session is exported RUNS times (default 16) with
# ardour7-export from the bundles just built (in a scratch home's ~/.vst3 and ~/.lv2). Every export must
# end normally (no abort, no crash, within export_timeout seconds; an export that Ardour 7.3 never starts
# is made again, see exports below), be processed (not silent, not the recording itself) and equal
# quellar2-render's output for what Ardour plays into the plug-in within tolerance_db (the residual's
# energy against the renderer's output, ardour_session.py compare):
# - Ardour runs the plug-in through its export pre-roll (2 s) and the plug-in's latency (5120 samples) of
#   silence before the session's start, on top of whole engine periods (1024 samples) before the export.
#   The engine frames the signal in hops of 1024 samples from its preparation, and its output depends on
#   where the frames fall, so the renderer gets the recording after (96000 + 5120) mod 1024 = 768 samples
#   of silence, which are then left out. Ardour 7.3 now and then runs the plug-in through other amounts
#   before the region (752 or 0 samples into a hop, of the 1024), and now and then moves its whole export by
#   16 samples (also with its own ACE Delay in place of Quellar2). An export that differs from that render
#   is compared with the renderer's output for every lead that is a multiple of 16 samples, each also moved
#   by 16 samples either way (ardour_session.py match); it passes when one of them equals it within
#   tolerance_db, and the lead and move found are printed.
# - On a mono track both formats run with two inputs (the LV2 has no other layout; Ardour keeps the VST3's
#   stereo arrangement) and Ardour feeds the second with silence, and so does the renderer's input. A mono track's output goes to both channels of the master at -3 dB (Ardour's pan law).
#
#   ardour-export-test.sh VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]
#
# Exits 77 (skipped), saying why, when Ardour 7 is not installed (tools/install-deps.sh --hosts installs
# it). QUELLAR2_ARDOUR_JOBS sets how many exports run at once (default 2).
set -euo pipefail
vst3=${1:?usage: $0 VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]}
lv2=${2:?usage: $0 VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]}
render=${3:?usage: $0 VST3_BUNDLE LV2_BUNDLE QUELLAR2_RENDER [RUNS]}
runs=${4:-16}
jobs=${QUELLAR2_ARDOUR_JOBS:-2}
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/reverberant_speech.wav
seconds=1
tolerance_db=-90
start_timeout=45
export_timeout=240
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
lead=768
step=16
# framings INPUT CHANNEL...: the renderer's output for what Ardour plays into the plug-in after each lead
# that is a multiple of $step samples, up to one hop, as $work/INPUT-lead-LEAD.wav
framings() {
  local input=$1 channel channels=() lead_samples
  shift
  for channel in "$@"; do
    [ "$channel" = silence ] && channels+=(silence) || channels+=("$work/$channel")
  done
  for ((lead_samples = 0; lead_samples < 1024; lead_samples += step)); do
    py renderer-input "$work/$input-in-$lead_samples.wav" "$lead_samples" "${channels[@]}"
    "$render" "$work/$input-in-$lead_samples.wav" "$work/$input-lead-$lead_samples.wav" >/dev/null
  done
}
framings mono left.wav silence &
framings stereo left.wav right.wav
wait
# input NAME: the input of session NAME
input() { [ "${1%-stereo}" != "$1" ] && echo stereo || echo mono; }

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

# export_once NAME RUN: one export of session NAME from a copy of its own (exports write into the session's
# folder), its log and exit status kept ("stalled" when Ardour's export never started, see below).
export_once() {
  local name=$1 run=$2 copy="$work/runs/$1-$2" pid status waited=0
  mkdir -p "$work/runs"
  cp -R "$work/$name" "$copy"
  ardour7-export -s 48000 -b float -o "$copy.wav" "$copy" "$name" >"$copy.log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    # Ardour 7.3's export now and then never starts: its main thread waits for its disk thread, which
    # waits for a lock that the main thread holds (Session::start_audio_export, Butler::wait_until_finished;
    # also with no plug-in in the session). It then prints "Writing" and never "Exporting".
    if [ "$waited" -ge "$start_timeout" ] && grep -q "Writing" "$copy.log" && ! grep -q "Exporting" "$copy.log"; then
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo stalled >"$copy.status"
      rm -rf "$copy"
      return
    fi
    if [ "$waited" -ge "$export_timeout" ]; then
      kill -9 "$pid" 2>/dev/null || true
      break
    fi
    sleep 1
    waited=$((waited + 1))
  done
  status=0
  wait "$pid" 2>/dev/null || status=$?
  echo "$status" >"$copy.status"
  rm -rf "$copy"
}

# judge NAME RUN: nothing when export RUN of session NAME ended normally and equals the renderer's output,
# else why not; the comparison's report is kept beside the export.
judge() {
  local name=$1 run=$2 result="$work/runs/$1-$2" status recording=left.wav
  [ "${name%-stereo}" != "$name" ] && recording=stereo.wav
  status=$(cat "$result.status")
  case $status in
    0) ;;
    stalled) echo "Ardour's export did not start within ${start_timeout} s"; return ;;
    137) echo "exit status 137 (killed: no end within ${export_timeout} s)"; return ;;
    *)
      echo "exit status $status: $(grep -a -E "free|corrupt|malloc|Segmentation|Abort|error" "$result.log" |
        tail -n 1 | tr -s ' ')"
      return
      ;;
  esac
  local framed
  framed="$work/$(input "$name")-lead-"
  rm -f "$result.framing"
  py compare "$result.wav" "$framed$lead.wav" "$lead" "$work/$recording" "$tolerance_db" >"$result.report" &&
    return
  # Silent or the recording itself: no framing explains that.
  grep -q "differs from the renderer" "$result.report" || { tr "\n" " " <"$result.report"; return; }
  py match "$result.wav" "$framed" "$step" "$work/$recording" "$tolerance_db" >"$result.framing" ||
    { cat "$result.report" "$result.framing" | tr "\n" " "; rm -f "$result.framing"; return; }
}

# exports NAME RUN...: exports of session NAME, at most $jobs at once. Ardour 7.3's export now and then
# never starts, also with no plug-in in the session: its main thread waits for its disk thread, which waits
# for a lock that the main thread holds. Such an export is made again, up to 5 times in all, each attempt
# printed; an export that fails in any other way (an abort, a crash, no end, wrong audio) fails at once.
exports() {
  local name=$1 run attempt verdict
  shift
  for run in "$@"; do
    (
      for attempt in 1 2 3 4 5; do
        export_once "$name" "$run"
        verdict=$(judge "$name" "$run")
        [ -z "$verdict" ] && break
        echo "$name export $run: $verdict (attempt $attempt)"
        [ "$(cat "$work/runs/$name-$run.status")" = stalled ] || break
        echo "$verdict" >>"$work/runs/$name-$run.retries"
      done
      printf "%s" "$verdict" >"$work/runs/$name-$run.verdict"
    ) &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  done
  wait
}

failures=0
for name in vst3-mono lv2-mono lv2-stereo; do
  t0=$SECONDS
  exports "$name" $(seq 1 "$runs")
  passed=0
  shown=no
  for ((run = 1; run <= runs; run++)); do
    result="$work/runs/$name-$run"
    if [ -s "$result.verdict" ]; then
      echo "$name export $run: FAILED: $(cat "$result.verdict")"
      failures=$((failures + 1))
      continue
    fi
    passed=$((passed + 1))
    if [ -s "$result.framing" ]; then
      echo "$name export $run: $(cat "$result.framing")"
    elif [ "$shown" = no ]; then
      echo "$name: $(cat "$result.report")"
      shown=yes
    fi
  done
  retries=$( (cat "$work/runs/$name"-*.retries 2>/dev/null || true) | wc -l)
  framed=$( (cat "$work/runs/$name"-*.framing 2>/dev/null || true) | wc -l)
  echo "$name: $passed of $runs exports processed and equal to the renderer ($framed framed otherwise by" \
    "Ardour), $retries attempts made again ($((SECONDS - t0)) s)"
done

echo "whole test: $((SECONDS - started)) s"
[ "$failures" = 0 ] || fail "$failures of $((3 * runs)) exports failed"
echo "PASSED"
