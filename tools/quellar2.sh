#!/usr/bin/env bash
# Sets up what is missing, builds the offline renderer and removes the reverberation from INPUT
# (default: the bundled example) into OUTPUT (default: out/<input name>-quellar2.wav).
# Extra arguments after OUTPUT are passed to quellar2-render (e.g. --set sensitivity=70).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
input="${1:-$root/examples/reverberant_speech.wav}"
name="$(basename "${input%.*}")"
output="${2:-$root/out/$name-quellar2.wav}"
shift $(( $# > 2 ? 2 : $# ))

bash "$root/tools/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$jobs" --target quellar2-render
mkdir -p "$(dirname "$output")"
"$root/build/tools/quellar2-render" "$@" "$input" "$output"
echo "Wrote $output"
