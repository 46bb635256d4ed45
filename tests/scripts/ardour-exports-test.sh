#!/usr/bin/env bash
# The Ardour export test's verdicts (ardour-exports.sh) without Ardour: a stand-in ardour7-export on PATH
# (ardour_export_standin.py) exports small fixture sessions, whole or with one fault each. Every fault must
# fail the exports with a message naming it; a whole export, and one that Ardour framed otherwise, pass.
# Exports that are processed but wrong (another gain, off the framings Ardour gives) or not processed at all
# fail too, naming why. The time given bounds how many rounds of exports start; a session never exported in
# it fails. An export that never starts is made again after the start limit (2 s here), up to 5 times.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v python3 >/dev/null || { echo "SKIPPED: python3 is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
cat >"$work/bin/ardour7-export" <<STANDIN
#!/usr/bin/env bash
# ardour7-export -s RATE -b FORMAT -o OUT SESSION_FOLDER SESSION
exec python3 "$here/ardour_export_standin.py" export "\$STANDIN_FAULT" "\$STANDIN_WORK" "\$6" "\$8"
STANDIN
chmod +x "$work/bin/ardour7-export"
python3 "$here/ardour_export_standin.py" fixture "$work/fixture" fixture-mono fixture-stereo

# FAULT SESSION RUNS SECONDS OUTCOME WHAT: ardour-exports.sh WORK RUNS SECONDS SESSION, with the stand-in
# making FAULT and each export given 60 s, must end with OUTCOME (passed or failed) and print WHAT (an
# extended regular expression). Three rounds of a slow export (6 s), one at a time, in 124 s leave 4 s for
# starting exports (124 - 60 - 60 for an export and its judgement): only the first is made.
cases='
whole   fixture-mono   1 none passed 1 of 1 exports processed and equal to the renderer
whole   fixture-stereo 1 none passed 1 of 1 exports processed and equal to the renderer
framed  fixture-mono   1 none passed framed otherwise by Ardour: the plug-in was given the region 752 samples into a hop
none    fixture-mono   1 none failed wrote no export file
short   fixture-mono   1 none failed holds 1440 frames where Ardour was asked for 2400
long    fixture-stereo 1 none failed holds 3360 frames where Ardour was asked for 2400
garbled fixture-mono   1 none failed comparison .*struct\.error
silent  fixture-mono   1 none failed the export is silent
abort   fixture-mono   1 none failed exit status 134: double free or corruption
die     fixture-mono   1 none failed its worker ended without writing its verdict
whole   fixture-mono   1 1    failed not one export was made within the 1 s given
slow    fixture-mono   3 124  passed 1 of 3 exports processed .*, 2 not made in the time given
gain    fixture-mono   1 none failed differs from the renderer.s output by more than -90.0 dB
offgrid fixture-stereo 1 none failed differs from the renderer.s output by more than -90.0 dB
unprocessed fixture-mono 1 none failed the export is the unprocessed recording
stall-once fixture-mono 1 none passed 1 of 1 exports processed .*, 1 attempts made again
stall   fixture-mono   1 none failed did not start within 2 s \(attempt 5\)
'

# run_case N FAULT SESSION RUNS SECONDS: the exports in a copy of the fixture of their own, their output in
# $work/N.log
run_case() {
  local dir="$work/case-$1"
  cp -R "$work/fixture" "$dir"
  STANDIN_FAULT=$2 STANDIN_WORK=$dir PATH="$work/bin:$PATH" QUELLAR2_ARDOUR_JOBS=1 \
    QUELLAR2_ARDOUR_EXPORT_TIMEOUT=60 QUELLAR2_ARDOUR_START_TIMEOUT=2 \
    bash "$here/ardour-exports.sh" "$dir" "$4" "$5" "$3" >"$work/$1.log" 2>&1 &&
    echo passed >"$work/$1.outcome" || echo failed >"$work/$1.outcome"
}

n=0
while read -r fault session runs seconds outcome what; do
  [ -n "$fault" ] || continue
  n=$((n + 1))
  run_case "$n" "$fault" "$session" "$runs" "$seconds" &
done <<<"$cases"
wait

failures=0
n=0
while read -r fault session runs seconds outcome what; do
  [ -n "$fault" ] || continue
  n=$((n + 1))
  got=$(cat "$work/$n.outcome")
  if [ "$got" != "$outcome" ] || ! grep -qE -- "$what" "$work/$n.log"; then
    echo "FAILED: $fault exports of $session ($runs in $seconds s): $got, expected $outcome printing" \
      "\"$what\"; the output:"
    sed 's/^/    /' "$work/$n.log"
    failures=$((failures + 1))
  else
    echo "$fault exports of $session ($runs in $seconds s): $got, printing \"$what\""
  fi
done <<<"$cases"
[ "$failures" = 0 ] || { echo "FAILED: $failures of $n cases"; exit 1; }
echo "PASSED"
