#!/usr/bin/env bash
# Runs one fuzz target, as CTest does for each: run-target.sh <program> <seed folder>
# <work folder> [<dictionary>]. Runs for VIREO_FUZZ_SECONDS (default 7) seconds with the extra
# libFuzzer flags in VIREO_FUZZ_FLAGS, starting from the seeds and what earlier runs kept in the
# work folder. New inputs go to <work folder>/corpus, findings to <work folder>/findings; any
# finding fails the run. The seed folder in the repository is never written.
set -euo pipefail

program=$1
seeds=$2
work=$3
dict=${4:-}
seconds=${VIREO_FUZZ_SECONDS:-7}

mkdir -p "$work/corpus" "$work/findings"
# The targets' own files (a log, a settings file written and flushed for every input) go to a
# memory file system where there is one: flushing to a disk would slow some targets fourfold.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$work/findings/")
if [[ -n $dict ]]; then
  args+=(-dict="$dict")
fi
# shellcheck disable=SC2206  # the flags are words on purpose
args+=(${VIREO_FUZZ_FLAGS:-})

# Only the first folder receives new inputs.
exec "$program" "${args[@]}" "$work/corpus" "$seeds"
