#!/usr/bin/env bash
# The exports of the Ardour export test (tests/scripts/ardour-export-test.sh), which prepares WORK:
#
#   ardour-exports.sh WORK RUNS SECONDS SESSION...
#
# exports each session WORK/SESSION RUNS times with ardour7-export (from a copy of its own, at most
# QUELLAR2_ARDOUR_JOBS at once, default 2) and judges every export: it must end normally (no abort, no
# crash, within export_timeout seconds, QUELLAR2_ARDOUR_EXPORT_TIMEOUT, default 240; an export that
# Ardour 7.3 never starts within start_timeout seconds, QUELLAR2_ARDOUR_START_TIMEOUT, default 45, is made
# again, see start_export below), write a file exactly as long as the
# session's range, be processed (not silent, not the recording itself) and equal quellar2-render's output
# for what Ardour plays into the plug-in within tolerance_db (ardour_session.py judge). An export fails,
# saying why, in every other case: no file, one of another length, a comparison that stops with an error,
# a worker that ends without its verdict. WORK holds the recordings (left.wav for mono sessions,
# stereo.wav for sessions named *-stereo) and the renderer's outputs for every lead (mono-lead-LEAD.wav,
# stereo-lead-LEAD.wav). Prints each failure and a summary for each session; exits 1 when any export
# failed.
#
# All within SECONDS ("none": no limit). The exports go round the sessions, one of each a round; none
# starts later than an export and its judgement may take before the end (export_timeout + judge_seconds),
# so that on a loaded machine fewer rounds are made, the number printed, instead of the time running out.
# A session that was not exported even once in that time fails.
set -euo pipefail
usage="usage: $0 WORK RUNS SECONDS|none SESSION..."
[ $# -ge 4 ] || { echo "$usage" >&2; exit 2; }
work=$1
runs=$2
seconds=$3
shift 3
jobs=${QUELLAR2_ARDOUR_JOBS:-2}
here=$(cd "$(dirname "$0")" && pwd)
tolerance_db=-90
start_timeout=${QUELLAR2_ARDOUR_START_TIMEOUT:-45}
export_timeout=${QUELLAR2_ARDOUR_EXPORT_TIMEOUT:-240}
# The judgement of an export and the summary: a judgement took 0.7 s, 2.2 s when it looked for another
# framing, at a load of 30 on 8 cores (Python's start alone 3 s at a load of 20).
judge_seconds=60
last_start=none
if [ "$seconds" != none ]; then
  last_start=$((SECONDS + seconds - export_timeout - judge_seconds))
fi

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
  local name=$1 run=$2 copy="$work/runs/$1-$2" pid status t0=$SECONDS
  cp -R "$work/$name" "$copy"
  ardour7-export -s 48000 -b float -o "$copy.wav" "$copy" "$name" >"$copy.log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    # Ardour 7.3's export now and then never starts: its main thread waits for its disk thread, which
    # waits for a lock that the main thread holds (Session::start_audio_export, Butler::wait_until_finished;
    # also with no plug-in in the session). It then prints "Writing" and never "Exporting".
    if [ $((SECONDS - t0)) -ge "$start_timeout" ] && grep -q "Writing" "$copy.log" &&
      ! grep -q "Exporting" "$copy.log"; then
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo stalled >"$copy.status"
      rm -rf "$copy"
      return
    fi
    if [ $((SECONDS - t0)) -ge "$export_timeout" ]; then
      kill -9 "$pid" 2>/dev/null || true
      break
    fi
    sleep 1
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

# in_time: whether an export may start now
in_time() { [ "$last_start" = none ] || [ "$SECONDS" -le "$last_start" ]; }

# start_export NAME RUN: export RUN of session NAME, judged, in a worker of its own that writes its verdict
# beside the export. An export that Ardour never starts (export_once) is made again while there is time,
# up to 5 times in all, each attempt printed; an export that fails in any other way (an abort, a crash, no
# end, wrong audio) fails at once.
start_export() {
  local name=$1 run=$2 attempt verdict
  (
    for attempt in 1 2 3 4 5; do
      if ! in_time; then
        verdict="UNMADE: the time ran out after $((attempt - 1)) attempts that Ardour never started"
        break
      fi
      export_once "$name" "$run"
      verdict=$(judge "$name" "$run")
      [ "${verdict%%:*}" = PASSED ] && break
      echo "$name export $run: $verdict (attempt $attempt)"
      [ "$(cat "$work/runs/$name-$run.status")" = stalled ] || break
      echo "$verdict" >>"$work/runs/$name-$run.retries"
    done
    echo "$verdict" >"$work/runs/$name-$run.verdict"
  ) &
}

# verdict NAME RUN: the verdict of export RUN of session NAME; a worker that ended without one (killed, or
# stopped by an error) failed the export.
verdict() {
  local file="$work/runs/$1-$2.verdict" verdict
  [ -e "$file" ] || { echo "FAILED: its worker ended without writing its verdict"; return; }
  verdict=$(cat "$file")
  case $verdict in
    "PASSED: "?* | "FAILED: "?* | "UNMADE: "?*) echo "$verdict" ;;
    "") echo "FAILED: its worker wrote an empty verdict" ;;
    *) echo "FAILED: its worker wrote no verdict but: $verdict" ;;
  esac
}

mkdir -p "$work/runs"
for ((run = 1; run <= runs; run++)); do
  for name in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    if in_time; then
      start_export "$name" "$run"
    else
      echo "UNMADE: the time ran out before it started" >"$work/runs/$name-$run.verdict"
    fi
  done
done
wait

failures=0
unmade=0
for name in "$@"; do
  passed=0
  left=0
  framed=0
  shown=no
  for ((run = 1; run <= runs; run++)); do
    verdict=$(verdict "$name" "$run")
    case $verdict in
      UNMADE:*) left=$((left + 1)); continue ;;
      PASSED:*) ;;
      *)
        echo "$name export $run: $verdict"
        failures=$((failures + 1))
        continue
        ;;
    esac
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
  summary="$passed of $runs exports processed and equal to the renderer ($framed framed otherwise by Ardour)"
  summary+=", $retries attempts made again"
  [ "$left" = 0 ] || summary+=", $left not made in the time given"
  echo "$name: $summary"
  unmade=$((unmade + left))
  if [ "$left" = "$runs" ]; then
    echo "$name: FAILED: not one export was made within the $seconds s given"
    failures=$((failures + 1))
  fi
done

echo "exports: $SECONDS s"
if [ "$unmade" -gt 0 ]; then
  echo "the time given to the exports ($seconds s) left $unmade of $(($# * runs)) exports unmade; load average:" \
    "$(cut -d " " -f 1-3 /proc/loadavg 2>/dev/null)"
fi
[ "$failures" = 0 ] || fail "$failures of $(($# * runs)) exports failed"
