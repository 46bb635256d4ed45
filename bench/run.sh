#!/bin/sh
# Builds and runs the benchmarks, printing the table: bench/run.sh [BUILD_DIR [BENCH_ARGUMENTS...]]
# (default: build), e.g. bench/run.sh build --compare ../old/build  (see bench/README.md)
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
[ $# -gt 0 ] && shift
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target quellar2-bench -j"${JOBS:-3}" >/dev/null
exec "$build/bench/quellar2-bench" "$@"
