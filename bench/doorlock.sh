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
source "$here/support.sh"

work="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT
install_doorlock "$build" "$work" "$port"
start_doorlock "$work" "$port"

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
