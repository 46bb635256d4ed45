#!/usr/bin/env bash
# The Ardour export test's verdicts (ardour-exports.sh) without Ardour: a stand-in ardour7-export on PATH
# (ardour_export_standin.py) exports small fixture sessions, whole or with one fault each. Every fault must
# fail the exports with a message naming it; a whole export, and one that Ardour framed otherwise, pass.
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

# FAULT SESSION OUTCOME WHAT: the exports of SESSION, once, with the stand-in making FAULT must end with
# OUTCOME (passed or failed) and print WHAT (an extended regular expression).
cases='
whole   fixture-mono   passed 1 of 1 exports processed and equal to the renderer
whole   fixture-stereo passed 1 of 1 exports processed and equal to the renderer
framed  fixture-mono   passed framed otherwise by Ardour: the plug-in was given the region 752 samples into a hop
none    fixture-mono   failed wrote no export file
short   fixture-mono   failed holds 1440 frames where Ardour was asked for 2400
long    fixture-stereo failed holds 3360 frames where Ardour was asked for 2400
garbled fixture-mono   failed comparison .*struct\.error
silent  fixture-mono   failed the export is silent
abort   fixture-mono   failed exit status 134: double free or corruption
die     fixture-mono   failed its worker ended without writing its verdict
'

# run_case N FAULT SESSION: the exports in a copy of the fixture of their own, their output in $work/N.log
run_case() {
  local dir="$work/case-$1"
  cp -R "$work/fixture" "$dir"
  STANDIN_FAULT=$2 STANDIN_WORK=$dir PATH="$work/bin:$PATH" QUELLAR2_ARDOUR_JOBS=1 \
    bash "$here/ardour-exports.sh" "$dir" 1 "$3" >"$work/$1.log" 2>&1 && echo passed >"$work/$1.outcome" ||
    echo failed >"$work/$1.outcome"
}

n=0
while read -r fault session outcome what; do
  [ -n "$fault" ] || continue
  n=$((n + 1))
  run_case "$n" "$fault" "$session" &
done <<<"$cases"
wait

failures=0
n=0
while read -r fault session outcome what; do
  [ -n "$fault" ] || continue
  n=$((n + 1))
  got=$(cat "$work/$n.outcome")
  if [ "$got" != "$outcome" ] || ! grep -qE -- "$what" "$work/$n.log"; then
    echo "FAILED: $fault export of $session: $got, expected $outcome printing \"$what\"; the output:"
    sed 's/^/    /' "$work/$n.log"
    failures=$((failures + 1))
  else
    echo "$fault export of $session: $got, printing \"$what\""
  fi
done <<<"$cases"
[ "$failures" = 0 ] || { echo "FAILED: $failures of $n cases"; exit 1; }
echo "PASSED"
