#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Soak test (not part of CI): 10 minutes of mixed traffic against the program.
# Usage: bench/soak.sh [--minutes N] [--clients N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
cmake -S . -B build/bench -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DWB_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target httpserver
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec /usr/bin/python3 bench/soak.py --program build/bench/app/httpserver "$@"
