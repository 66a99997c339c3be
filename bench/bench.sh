#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks the program against nginx on loopback, in one run, and prints a
# table of both with their ratio.
# Usage: bench/bench.sh [--runs N] [--quick] [--seconds S] [--only LETTERS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
exec /usr/bin/python3 bench/bench.py --program build/bench/app/httpserver "$@"
