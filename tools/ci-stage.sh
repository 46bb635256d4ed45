#!/usr/bin/env bash
# Sourced by the CI scripts. stage NAME COMMAND... runs COMMAND (a function too) in a subshell that stops
# at its first failing command, prints its duration and returns its status. When QUELLAR2_STAGE_TIMES
# names a file, each stage adds a line to it (start, seconds, status, depth, name), from which .ci/run
# prints every stage's time at the end; a stage run inside another is one level deeper.
stage() {
  local name=$1 t0 status
  shift
  t0=$(date +%s)
  echo "=== $name"
  set +e
  (
    set -e
    # shellcheck disable=SC2030 # the stages that this one runs are one level deeper; this one is not
    export QUELLAR2_STAGE_DEPTH=$((${QUELLAR2_STAGE_DEPTH:-0} + 1))
    "$@"
  )
  status=$?
  set -e
  stage_record "$name" "$t0" "$status"
  return "$status"
}

# stage_record NAME START STATUS: prints and records a stage that began at START (date +%s).
stage_record() {
  local took=$(($(date +%s) - $2))
  echo "=== $1: $took s$([ "$3" = 0 ] || echo ", FAILED (status $3)")"
  if [ -n "${QUELLAR2_STAGE_TIMES:-}" ]; then
    # shellcheck disable=SC2031
    printf '%s\t%s\t%s\t%s\t%s\n' "$2" "$took" "$3" "${QUELLAR2_STAGE_DEPTH:-0}" "$1" \
      >> "$QUELLAR2_STAGE_TIMES"
  fi
}

# stage_summary FILE: the recorded stages in the order they began, nested stages indented under theirs,
# each with its share of the whole run.
stage_summary() {
  local file=$1 all=$2
  echo "=== stage times (s, share of ${all} s in all)"
  sort -t$'\t' -k1,1n -k4,4n "$file" | while IFS=$'\t' read -r _ took status depth name; do
    printf '%6d %4d%%  %*s%s%s\n' "$took" $((all > 0 ? took * 100 / all : 0)) $((depth * 2)) "" "$name" \
      "$([ "$status" = 0 ] || echo "  FAILED")"
  done
}
