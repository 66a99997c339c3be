#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: the normal build, the checks of its
# Debian package, again under AddressSanitizer + UndefinedBehaviorSanitizer,
# the concurrency tests under ThreadSanitizer, and bounded runs of the
# fuzzers (requests, upload forms).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh test

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

stage() { echo; echo "==== $* ===="; }

configure() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}

stage "build and test"
configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --timeout 300

stage "Debian package of this build (lintian, appstreamcli, desktop-file-validate)"
scripts/package.sh --check --build-dir build/release

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DWB_SANITIZE=address
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --timeout 600 -LE nosanitize

stage "ThreadSanitizer (concurrency tests)"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DWB_SANITIZE=thread -DWB_BUILD_GUI=OFF
cmake --build build/tsan -j "$jobs"
ctest --test-dir build/tsan -j "$jobs" --timeout 600 -L concurrency

stage "fuzzers (bounded)"
configure build/fuzz -DCMAKE_BUILD_TYPE=Debug -DWB_BUILD_GUI=OFF -DWB_BUILD_TESTS=OFF -DWB_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$jobs"
fuzz() { # target, corpus folder (new finds go to a scratch copy)
  [ -x "build/fuzz/tests/fuzz/$1" ] || return 0
  local work
  work=$(mktemp -d)
  cp -r "$2"/. "$work"/ 2>/dev/null || true
  "build/fuzz/tests/fuzz/$1" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
    "$work" "$2"
  rm -rf "$work"
}
fuzz request_fuzzer tests/fuzz/corpus
fuzz multipart_fuzzer tests/fuzz/multipart_corpus

stage "all tests passed"
