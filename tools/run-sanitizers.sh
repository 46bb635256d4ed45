#!/usr/bin/env bash
# Sanitizer jobs, each in a build directory of its own and stopping at the first report:
#   asan  the whole test suite (Python training checks and the real-host window tests aside; the hosting
#         and bundles tests only with 4 jobs or more) under AddressSanitizer + UndefinedBehaviorSanitizer
#         with leak detection, in build-asan;
#   tsan  the processor tests (queues, state and the stress test among them), the visualisation tests
#         (the display queues' readers) and the network tests (one weight set read by every network,
#         arranged by the first that needs it) under ThreadSanitizer, in build-tsan.
# Only the targets that the chosen tests need are built. Usage: tools/run-sanitizers.sh [asan|tsan|all]
# (default all); JOBS sets the build and test parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
# shellcheck source=tools/ci-stage.sh disable=SC1091
. tools/ci-stage.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
which=${1:-all}

# configure DIR FLAGS [CMAKE-ARGS...]: a build with the sanitizer flags on every compile and link, optimised
# lightly and with the debug information that readable reports use (-g1: functions, files and lines, not the
# local variables, which cost build time and no report prints; NDEBUG keeps JUCE's assertions, which stop
# the process without a report, out of the way).
configure() {
  local dir=$1 flags=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_ASM_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
}

# run_tests DIR CTEST-ARGS...: each test once (tools/ctest-run.sh once): a report fails the job, even one
# that a rerun would not repeat.
run_tests() {
  local dir=$1
  shift
  (cd "$dir" && bash "$here/tools/ctest-run.sh" once -j"$jobs" "$@")
}

asan() {
  # UndefinedBehaviorSanitizer stays recoverable so that its suppressions apply; halt_on_error stops it at
  # the first report all the same.
  local flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
  # JUCE's own code is compiled with AddressSanitizer alone: UndefinedBehaviorSanitizer doubles the time
  # its largest modules take to compile (juce_gui_basics: 165 s against 83 s), and what it finds there is
  # not ours to mend. Every allocation, ours or JUCE's, is still watched.
  stage "asan: configure" configure build-asan "$flags" -DQUELLAR2_JUCE_COMPILE_OPTIONS=-fno-sanitize=undefined
  # Every test program (the hosting tests bring the VST3 and LV2 bundles and the renderer with them). With
  # fewer than four jobs the hosting tests, which compile the plug-in formats once more, stay with the
  # Release suite, so that the whole CI run keeps well inside its time on a small machine.
  # The real-host window tests ("hosts") run the Release build's Standalone and LV2 in host programs.
  local targets exclude="training|hosts" unbuilt="^$"
  targets=$(cmake --build build-asan --target help | sed -n 's/^\.\.\. \(quellar2_tests_[a-z0-9_]*\).*/\1/p')
  if [ "$jobs" -lt 4 ] && [ -z "${QUELLAR2_ASAN_HOSTING:-}" ]; then
    targets=$(echo "$targets" | grep -v '^quellar2_tests_hosting$')
    # Without the bundles the tests that read them ("bundles": the libraries' exported symbols) go too.
    exclude="training|hosts|hosting|bundles"
    # CTest stands in a label-less placeholder test for a test program that was not built.
    unbuilt="^quellar2_tests_hosting_NOT_BUILT$"
    echo "asan: on $jobs cores the hosting and bundles tests run in the Release stage only" \
      "(QUELLAR2_ASAN_HOSTING=1 keeps them here)"
  fi
  # shellcheck disable=SC2086
  stage "asan: build" cmake --build build-asan -j"$jobs" --target $targets quellar2-render
  # intercept_tls_get_addr=0: GCC 12's runtime guesses the bounds of a dlopen'ed library's thread-local
  # block by a glibc 2.19 layout test that an ordinary heap block of a newer glibc can pass; the leak
  # checker then scans a made-up range at exit and dies ("Tracer caught signal 11") after the test has
  # passed. The hosting tests, which load the VST3 bundle in-process, meet it where the allocator's layout
  # lands so. Static thread-local storage, the stacks and the heap are scanned as before.
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_init_order=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
  export LSAN_OPTIONS="suppressions=$here/tools/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/tools/sanitizers/ubsan.supp"
  stage "asan: tests" run_tests build-asan -LE "^($exclude)$" -E "$unbuilt"
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
}

tsan() {
  local flags="-fsanitize=thread -fno-omit-frame-pointer"
  stage "tsan: configure" configure build-tsan "$flags"
  # The threaded code: processor (stress test, state, band-split keeper), the display queues' readers and
  # the networks' shared weights. The hosting tests stay with the ASan job: under TSan they would compile
  # the plug-in formats once more.
  stage "tsan: build" cmake --build build-tsan -j"$jobs" --target quellar2_tests_processor \
    quellar2_tests_visualisation quellar2_tests_network
  export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$here/tools/sanitizers/tsan.supp"
  stage "tsan: tests" run_tests build-tsan -L "^(processor|visualisation|network)$"
  unset TSAN_OPTIONS
}

case "$which" in
  asan) asan ;;
  tsan) tsan ;;
  all) asan; tsan ;;
  *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;;
esac
