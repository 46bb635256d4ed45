#!/usr/bin/env bash
# The exports of the Ardour export test (tests/scripts/ardour-export-test.sh), which prepares WORK:
#
#   ardour-exports.sh WORK RUNS SESSION...
#
# exports each session WORK/SESSION RUNS times with ardour7-export (from a copy of its own, at most
# QUELLAR2_ARDOUR_JOBS at once, default 2) and judges every export: it must end normally (no abort, no
# crash, within export_timeout seconds; an export that Ardour 7.3 never starts is made again, see exports
# below), write a file exactly as long as the session's range, be processed (not silent, not the recording
# itself) and equal quellar2-render's output for what Ardour plays into the plug-in within tolerance_db
# (ardour_session.py judge). An export fails, saying why, in every other case: no file, one of another
# length, a comparison that stops with an error, a worker that ends without its verdict. WORK holds the
# recordings (left.wav for mono sessions, stereo.wav for sessions named *-stereo) and the renderer's outputs
# for every lead (mono-lead-LEAD.wav, stereo-lead-LEAD.wav). Prints each failure and a summary for each
# session; exits 1 when any export failed.
set -euo pipefail
work=${1:?usage: $0 WORK RUNS SESSION...}
runs=${2:?usage: $0 WORK RUNS SESSION...}
shift 2
[ $# -gt 0 ] || { echo "usage: $0 WORK RUNS SESSION..." >&2; exit 2; }
jobs=${QUELLAR2_ARDOUR_JOBS:-2}
here=$(cd "$(dirname "$0")" && pwd)
tolerance_db=-90
start_timeout=45
export_timeout=240

fail() {
  echo "FAILED: $*"
  exit 1
}

py() { python3 "$here/ardour_session.py" "$@"; }
# input NAME: the input of session NAME
input() { [ "${1%-stereo}" != "$1" ] && echo stereo || echo mono; }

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

# judge NAME RUN: "PASSED: " and what it equals when export RUN of session NAME ended normally and equals
# the renderer's output (ardour_session.py judge), else "FAILED: " and why not.
judge() {
  local name=$1 run=$2 result="$work/runs/$1-$2" status recording=left.wav report why
  [ "${name%-stereo}" != "$name" ] && recording=stereo.wav
  status=$(cat "$result.status")
  case $status in
    0) ;;
    stalled) echo "FAILED: Ardour's export did not start within ${start_timeout} s"; return ;;
    137) echo "FAILED: exit status 137 (killed: no end within ${export_timeout} s)"; return ;;
    *)
      echo "FAILED: exit status $status: $(grep -a -E "free|corrupt|malloc|Segmentation|Abort|error" "$result.log" |
        tail -n 1 | tr -s ' ')"
      return
      ;;
  esac
  status=0
  report=$(py judge "$result.wav" "$work/$name/$name.ardour" "$work/$(input "$name")-lead-" "$work/$recording" \
    "$tolerance_db" 2>"$result.errors") || status=$?
  if [ "$status" = 0 ] && [ -n "$report" ]; then
    echo "PASSED: $report"
    return
  fi
  # A comparison that stops or says nothing fails the export as much as one that finds it wrong.
  why=$(paste -sd " " <<<"$report")
  [ -s "$result.errors" ] &&
    why="${why:+$why; }the comparison stopped (exit status $status): $(tail -n 1 "$result.errors")"
  [ -n "$why" ] || why="the comparison ended with exit status $status and said nothing"
  echo "FAILED: $why"
}

# exports NAME RUN...: exports of session NAME, at most $jobs at once, each judged by a worker of its own
# that writes its verdict beside the export. Ardour 7.3's export now and then never starts, also with no
# plug-in in the session: its main thread waits for its disk thread, which waits for a lock that the main
# thread holds. Such an export is made again, up to 5 times in all, each attempt printed; an export that
# fails in any other way (an abort, a crash, no end, wrong audio) fails at once.
exports() {
  local name=$1 run attempt verdict
  shift
  for run in "$@"; do
    (
      for attempt in 1 2 3 4 5; do
        export_once "$name" "$run"
        verdict=$(judge "$name" "$run")
        [ "${verdict%%:*}" = PASSED ] && break
        echo "$name export $run: $verdict (attempt $attempt)"
        [ "$(cat "$work/runs/$name-$run.status")" = stalled ] || break
        echo "$verdict" >>"$work/runs/$name-$run.retries"
      done
      echo "$verdict" >"$work/runs/$name-$run.verdict"
    ) &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  done
  wait
}

# verdict NAME RUN: the verdict of export RUN of session NAME; a worker that ended without one (killed, or
# stopped by an error) failed the export.
verdict() {
  local file="$work/runs/$1-$2.verdict" verdict
  [ -e "$file" ] || { echo "FAILED: its worker ended without writing its verdict"; return; }
  verdict=$(cat "$file")
  case $verdict in
    "PASSED: "?* | "FAILED: "?*) echo "$verdict" ;;
    "") echo "FAILED: its worker wrote an empty verdict" ;;
    *) echo "FAILED: its worker wrote no verdict but: $verdict" ;;
  esac
}

failures=0
for name in "$@"; do
  t0=$SECONDS
  exports "$name" $(seq 1 "$runs")
  passed=0
  framed=0
  shown=no
  for ((run = 1; run <= runs; run++)); do
    verdict=$(verdict "$name" "$run")
    if [ "${verdict%%:*}" != PASSED ]; then
      echo "$name export $run: $verdict"
      failures=$((failures + 1))
      continue
    fi
    passed=$((passed + 1))
    report=${verdict#PASSED: }
    if [ "${report#framed otherwise}" != "$report" ]; then
      framed=$((framed + 1))
      echo "$name export $run: $report"
    elif [ "$shown" = no ]; then
      echo "$name: $report"
      shown=yes
    fi
  done
  retries=$( (cat "$work/runs/$name"-*.retries 2>/dev/null || true) | wc -l)
  echo "$name: $passed of $runs exports processed and equal to the renderer ($framed framed otherwise by" \
    "Ardour), $retries attempts made again ($((SECONDS - t0)) s)"
done

[ "$failures" = 0 ] || fail "$failures of $(($# * runs)) exports failed"
