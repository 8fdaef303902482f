#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite:
# first the normal build, then the ASan+UBSan build. Every process of the GUI,
# window and live suites starts a virtual X server of its own (Xvfb); the unit
# and audio tests open no window and share the one xvfb-run starts here (they
# would start their own without a display). Live-audio tests start their own
# JACK dummy servers.
#
# The whole run is held to a time budget (DRAVIK_TEST_BUDGET_SECONDS, 43
# minutes by default: the CI machine allows 45 on two cores). The normal half
# always runs and must pass. The sanitizer half follows when it fits in what
# is left: its build may use the time that leaves room for its tests, and its
# tests start only with enough time left for all of them (a failure there
# fails the run). A sanitizer build cut short keeps what it compiled in the
# compiler cache, so the next run goes further; the run says plainly what it
# skipped. DRAVIK_TEST_BUDGET_SECONDS=0 runs both halves without a budget.
set -euo pipefail
cd "$(dirname "$0")"
started="$(date +%s)"
budget="${DRAVIK_TEST_BUDGET_SECONDS:-2580}"
# What the sanitizer tests take on two cores (about 15 minutes), with room.
asan_tests_seconds="${DRAVIK_ASAN_TESTS_SECONDS:-1080}"

./install-deps.sh --tests

jobs="$(nproc)"
export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1
# Let clones in other folders share one compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

run_suite () {
  local dir="$1"
  (cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" \
     ctest --output-on-failure --timeout 900 -j"$jobs")
}

seconds_left () {
  echo $(( budget - ($(date +%s) - started) ))
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
run_suite build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDRAVIK_SANITIZE=ON -DDRAVIK_BUILD_BENCH=OFF
if [ "$budget" -gt 0 ]; then
  build_time=$(( $(seconds_left) - asan_tests_seconds ))
  if [ "$build_time" -le 60 ]; then
    echo "test.sh: sanitizer half skipped: $(seconds_left) s of the ${budget} s budget left, its tests need ${asan_tests_seconds} s"
    exit 0
  fi
  rc=0
  timeout --signal=TERM --kill-after=30 "$build_time" cmake --build build-asan -j"$jobs" || rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "test.sh: sanitizer half skipped: its build did not finish within the budget (what it compiled stays in the compiler cache)"
    exit 0
  elif [ "$rc" -ne 0 ]; then
    echo "test.sh: the sanitizer build failed" >&2
    exit "$rc"
  fi
  if [ "$(seconds_left)" -lt "$asan_tests_seconds" ]; then
    echo "test.sh: sanitizer tests skipped: $(seconds_left) s of the budget left, they need ${asan_tests_seconds} s"
    exit 0
  fi
else
  cmake --build build-asan -j"$jobs"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-asan
