#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and starts it on its default web root (the Web folder
# beside the program). Arguments are passed on, e.g. scripts/run.sh -s
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build/run -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWB_BUILD_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target httpserver
exec build/run/app/httpserver "$@"
