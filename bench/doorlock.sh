#!/usr/bin/env bash
# IssueCard requests end to end: the installed DoorlockInterface with the simulated encoder and
# the SQLite record store (every issue recorded and the room's time kept, each one synced to
# disk), loaded at 1 and 8 concurrent clients.
# Usage: bench/doorlock.sh [build-folder] [exchanges-per-level] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/release}"
total="${2:-2000}"
rounds="${3:-1}"
data="$here/data"
port=18803

work="$(mktemp -d)"
cmake --install "$build" --prefix "$work/app" >/dev/null
cmake --install "$build" --prefix "$work/app" --component simulators >/dev/null
# The [DoorlockOption] lines can be replaced for a run through VIREO_BENCH_OPTIONS ("" measures
# the program without the record store).
options="${VIREO_BENCH_OPTIONS-UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n}"
printf "[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\n$options" "$port" >"$work/app/Option.ini"
printf '[Encoder]\nIssueCardNo=1000\n' >"$work/DoorlockSim.ini"

(cd "$work" && QT_QPA_PLATFORM=offscreen exec "$work/app/DoorlockInterface") &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

status=0
for clients in 1 8; do
  for _ in $(seq "$rounds"); do
    printf '%2d clients ' "$clients"
    "$build/bin/vireo_loadgen" --port "$port" --clients "$clients" \
      --requests $((total / clients)) --request-file "$data/issuecard.xml" \
      --expect-file "$data/issuecard-reply.xml" || status=1
  done
done
rows=$(wc -l <"$work/DoorlockSim.trace")
echo "encoder calls: $rows"
exit "$status"
