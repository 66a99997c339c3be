#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Soak test (not part of CI): 10 minutes of mixed traffic against the program.
# Usage: bench/soak.sh [--minutes N] [--clients N]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
exec /usr/bin/python3 bench/soak.py --program build/bench/app/httpserver "$@"
