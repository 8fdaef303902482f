#!/usr/bin/env bash
# Installs what Dravik needs, builds it and starts it. Arguments are passed
# to the program (for example --snapshot=/tmp/dravik.png).
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target Dravik -j"$(nproc)"
exec ./build/Dravik "$@"
