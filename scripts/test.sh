#!/usr/bin/env bash
# Installs what is missing, builds the debug preset (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test through CTest; then builds the release preset
# (its tests and benchmarks are run by hand); then builds the tsan preset and
# runs every test again under ThreadSanitizer (docs/tsan.md); then runs every fuzz target briefly
# (docs/fuzzing.md), so that a regression on an input is caught.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
# Every test program inherits these through CTest.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
cmake --preset debug
cmake --build --preset debug
ctest --preset debug
# The release preset builds the tests and benchmarks at -O3, where GCC finds other things to warn
# about than in the debug build: it must build, warnings being errors, as the README promises.
cmake --preset release
cmake --build --preset release
scripts/tsan.sh
fuzz/run.sh
scripts/package-test.sh
