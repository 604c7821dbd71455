#!/usr/bin/env bash
# Builds the tsan preset (ThreadSanitizer, clang) and runs every test under it: the unit tests,
# the load tests and the black-box tests with the installed programs built the same way
# (docs/tsan.md). Arguments go to ctest, for example `scripts/tsan.sh -R ServerLoadTest`.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tsan
cmake --build --preset tsan

# The ThreadSanitizer of clang 14 expects the program's memory where a randomisation of at most
# 28 bits puts it (vm.mmap_rnd_bits); newer kernels default to 32, and it then stops with
# "unexpected memory mapping". Without randomisation, for ctest and everything it starts, the
# layout is always one it knows.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
elif (($(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0) > 28)); then
  echo "ThreadSanitizer needs address randomisation off (setarch -R is not allowed here) or" \
    "vm.mmap_rnd_bits at 28 or less: sysctl -w vm.mmap_rnd_bits=28" >&2
  exit 1
fi
"${run[@]}" ctest --preset tsan "$@"
