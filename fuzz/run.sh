#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for the given number of seconds each
# (default 7: about a minute in all, as CI runs them); fails on any finding. Extra libFuzzer flags
# may follow, for example `fuzz/run.sh 3600 -runs=10000000`. docs/fuzzing.md has the rest.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-7}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: fuzz/run.sh [seconds-per-target] [libFuzzer flags...]" >&2
  exit 2
fi

cmake --preset fuzz
cmake --build --preset fuzz
# One target at a time: each fuzzes on one core, and the time per target stays as asked.
VIREO_FUZZ_SECONDS=$seconds VIREO_FUZZ_FLAGS="$*" \
  ctest --preset fuzz --timeout $((seconds + 300))
