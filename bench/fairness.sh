#!/usr/bin/env bash
# Fairness between front desks: one quiet client (127.0.0.2, one request at a time) alone, then
# beside a flooding one (127.0.0.1, 64 requests in flight for as long as the quiet one runs),
# against the real listener with the program's defaults (MaxWorkers 16, MaxQueuedPerClient 8)
# and a handler that holds its worker for a device call of D ms. Two kinds of device call:
#   own:  each request's call is its own (the listener's order alone decides who waits);
#   one:  the calls take turns on one lock, as the calls into one device plug-in do.
# Prints the quiet client's p50 and p99 alone and beside the flood, their ratios, and how many
# of the flood's connections the listener reset over MaxQueuedPerClient.
# Usage: bench/fairness.sh [bin-folder] [device-ms] [quiet-exchanges] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/release/bin}"
device_ms="${2:-5}"
exchanges="${3:-400}"
rounds="${4:-3}"
data="$here/data"
work="$(mktemp -d)"
port=18821
source "$here/support.sh"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# quiet: one line of vireo_loadgen from the quiet desk.
quiet() {
  "$bin/vireo_loadgen" --port "$port" --source 127.0.0.2 --clients 1 --requests "$exchanges" \
    --request-file "$data/request.xml" --expect-file "$data/reply.xml"
}

printf '%-5s %5s | %9s %9s | %9s %9s | %6s %6s | %s\n' call round "p50 alone" "p99 alone" \
  "p50 flood" "p99 flood" "x p50" "x p99" "flood resets"
for call in ${VIREO_BENCH_CALLS:-own one}; do
  device_args=(--handle-ms "$device_ms")
  [[ $call == one ]] && device_args+=(--device 1)
  for ((round = 1; round <= rounds; ++round)); do
    "$bin/vireo_bench_listener" --port "$port" --reply-file "$data/reply.xml" "${device_args[@]}" \
      ${VIREO_BENCH_SERVER_ARGS:-} \
      >"$work/server.out" 2>"$work/server.err" &
    server=$!
    pids+=("$server")
    sleep 0.5
    beside_flood "$port" "$data/request.xml" quiet
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    printf '%-5s %5d | %s | %s\n' "$call" "$round" "$(quiet_columns)" \
      "$(count_resets "$work/server.err")"
    sleep 2  # the TIME_WAIT entries of the flood thin out before the next server
  done
done
