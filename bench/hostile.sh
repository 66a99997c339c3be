#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the program against hostile clients (idle floods under descriptor
# limits, slow and non-reading clients, large bodies, a stalled stderr) and
# prints a table. Usage: bench/hostile.sh [--program PATH] [--read-timeout S]
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ " $* " != *" --program "* ]]; then
  source bench/build.sh
  set -- --program build/bench/app/httpserver "$@"
fi
exec /usr/bin/python3 bench/hostile.py "$@"
