#!/usr/bin/env bash
# The listener without and with the main window's activity path (vireo_bench_listener
# --window 1: every request posts its row, an activity list on the offscreen platform takes
# them every 100 ms), taking turns within each round at 16 and 64 concurrent clients so that
# other work on the machine hits both alike. Prints every run, then the medians of each: the
# requests per second and their ratio, and the processor time the server spent per 1,000
# requests (from /proc, so less shaken by other work on a shared machine than the rate).
# Usage: bench/window.sh [bin-folder] [exchanges-per-level] [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/release/bin}"
total="${2:-20000}"
rounds="${3:-5}"
data="$here/data"
work="$(mktemp -d)"
declare -A port=([plain]=18811 [window]=18812)
declare -A extra=([plain]="" [window]="--window 1")
declare -A pid

pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
for name in plain window; do
  # shellcheck disable=SC2086
  "$bin/vireo_bench_listener" --port "${port[$name]}" --reply-file "$data/reply.xml" ${extra[$name]} \
    >"$work/$name.out" 2>"$work/$name.err" &
  pid[$name]=$!
  pids+=($!)
done
sleep 1

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The server's processor time so far, in clock ticks (user and system).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rate() { awk '{ for (i = 1; i < NF; ++i) if ($i == "requests/s") { print $(i + 1); exit } }' <<<"$1"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for clients in 16 64; do
  for ((round = 1; round <= rounds; ++round)); do
    for name in plain window; do
      before=$(ticks "${pid[$name]}")
      line=$("$bin/vireo_loadgen" --port "${port[$name]}" --clients "$clients" \
        --requests $((total / clients)) --request-file "$data/request.xml" \
        --expect-file "$data/reply.xml")
      used=$(($(ticks "${pid[$name]}") - before))
      printf '%2d %-6s %s  server cpu %d ticks\n' "$clients" "$name" "$line" "$used"
      # Milliseconds of processor time per 1,000 requests.
      cpu=$(awk -v t="$used" -v hz="$(getconf CLK_TCK)" -v n=$((total / clients * clients)) \
        'BEGIN { printf "%.1f", t * 1000 / hz * 1000 / n }')
      echo "$clients $name $(rate "$line") $cpu" >>"$work/rates"
    done
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== medians"
of() { awk -v c="$1" -v n="$2" -v f="$3" '$1 == c && $2 == n { print $f }' "$work/rates" | median; }
for clients in 16 64; do
  plain=$(of "$clients" plain 3)
  window=$(of "$clients" window 3)
  printf '%2d clients: requests/s without %s, with the window %s, ratio %s; ' "$clients" \
    "$plain" "$window" "$(awk -v a="$window" -v b="$plain" 'BEGIN { printf "%.3f", a / b }')"
  printf 'cpu ms per 1000 requests without %s, with the window %s\n' "$(of "$clients" plain 4)" \
    "$(of "$clients" window 4)"
done
for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()
grep -h "rows dropped" "$work/window.out" || true
