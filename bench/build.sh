# SPDX-License-Identifier: MIT
# Sourced by the bench scripts: installs what they need, builds the Release
# program in build/bench and allows enough open files for 1000 idle clients.
scripts/deps.sh bench
cmake -S . -B build/bench -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DWB_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target httpserver
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
