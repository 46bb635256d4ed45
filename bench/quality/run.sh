#!/usr/bin/env bash
# Builds quellar2-render and runs the quality benchmark on held-out speakers and rooms, into BUILD_DIR/quality
# unless --out says otherwise.
# usage: bench/quality/run.sh [BUILD_DIR] [extra options of run_quality.py, e.g. --out DIR --clips N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi  # an option first: the default build folder
/usr/bin/python3 "$root/bench/quality/run_quality.py" --check  # no build when the data are missing
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${JOBS:-3}" --target quellar2-render
render="$(find "$build" -name quellar2-render -type f -perm -u+x | head -n 1)"
exec /usr/bin/python3 "$root/bench/quality/run_quality.py" --render "$render" --out "$build/quality" "$@"
