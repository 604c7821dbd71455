#!/usr/bin/env bash
# Runs the baseline server and the real listener side by side and loads each in turn at 1, 16
# and 64 concurrent clients, alternating the two servers at each level so that a burst of other
# load on the machine hits both alike.
# Usage: bench/compare.sh [bin-folder] [exchanges-per-level] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/release/bin}"
total="${2:-20000}"
rounds="${3:-1}"
data="$here/data"
baseline_port=18801
listener_port=18802

"$bin/vireo_baseline_server" --port "$baseline_port" --reply-file "$data/reply.xml" >/dev/null &
baseline_pid=$!
"$bin/vireo_bench_listener" --port "$listener_port" --reply-file "$data/reply.xml" >/dev/null &
listener_pid=$!
trap 'kill "$baseline_pid" "$listener_pid" 2>/dev/null; wait 2>/dev/null || true' EXIT
sleep 0.5

status=0
for clients in 1 16 64; do
  for server in $(for _ in $(seq "$rounds"); do echo baseline:$baseline_port listener:$listener_port; done); do
    printf '%-9s ' "${server%%:*}"
    "$bin/vireo_loadgen" --port "${server##*:}" --clients "$clients" \
      --requests $((total / clients)) --request-file "$data/request.xml" \
      --expect-file "$data/reply.xml" || status=1
  done
done
exit "$status"
