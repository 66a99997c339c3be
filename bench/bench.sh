#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks the program against nginx on loopback, in one run, and prints a
# table of both with their ratio. Usage: bench/bench.sh [--runs N] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh bench
cmake -S . -B build/bench -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DWB_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target httpserver
# 1000 idle connections per server, plus the load tool's own sockets.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec /usr/bin/python3 bench/bench.py --program build/bench/app/httpserver "$@"
