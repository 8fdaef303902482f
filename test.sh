#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole suite:
# first the normal build, then the ASan+UBSan build. GUI tests run under a
# virtual X server; live-audio tests start their own JACK dummy servers.
set -euo pipefail
cd "$(dirname "$0")"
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

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
run_suite build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDRAVIK_SANITIZE=ON -DDRAVIK_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-asan
