#!/usr/bin/env bash
# Two front desks at one door-lock program: desk B (127.0.0.2, one IssueCard at a time) alone,
# then beside desk A (127.0.0.1, 64 IssueCards in flight for as long as B runs). The installed
# DoorlockInterface with the simulated encoder and the SQLite record store (every issue keeps the
# room's time and adds a record, each a synced commit), the program's listener settings unless
# VIREO_BENCH_SYSOPTIONS adds to them ("MaxQueuedPerClient=0\r\n": desk A is never reset).
# Prints B's p50 and p99 alone and beside A, their ratios, and how many of A's connections the
# listener reset over MaxQueuedPerClient.
# Usage: bench/doorlock-desks.sh [build-folder] [exchanges-of-B] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/release}"
exchanges="${2:-1000}"
rounds="${3:-3}"
data="$here/data"
bin="$build/bin"
port=18804
source "$here/support.sh"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
install_doorlock "$build" "$work" "$port"
start_doorlock "$work" "$port"
pids+=("$pid")

deskB() {
  "$bin/vireo_loadgen" --port "$port" --source 127.0.0.2 --clients 1 --requests "$exchanges" \
    --request-file "$data/issuecard.xml" --expect-file "$data/issuecard-reply.xml"
}

printf '%5s | %9s %9s | %9s %9s | %6s %6s | %s\n' round "p50 alone" "p99 alone" "p50 A" "p99 A" \
  "x p50" "x p99" "A resets"
for ((round = 1; round <= rounds; ++round)); do
  before="$(count_resets "$work/server.err")"
  beside_flood "$port" "$data/issuecard.xml" deskB
  sleep 2  # the log's last count of resets, and A's TIME_WAIT entries thin out
  printf '%5d | %s | %s\n' "$round" "$(quiet_columns)" \
    $(($(count_resets "$work/server.err") - before))
done
