#!/usr/bin/env bash
# Measures, side by side in one run, the real listener, the bare thread-per-connection baseline
# and the single-threaded epoll server, all three with the same framing and the same reply:
#  1. throughput and latency at 1, 16 and 64 concurrent clients, the servers taking turns within
#     each round so that a burst of other work on the machine hits all of them alike;
#  2. with N idle connections open (clients that sent the first byte of a request and no more):
#     each server's threads and resident memory once they are open and again after the
#     listener's idle workers have retired, one client's latency among them against without
#     them, and how long the listener takes to stop.
# Prints every run, then the medians over the rounds. Linux only (/proc, the epoll server).
# Usage: bench/compare.sh [bin-folder] [exchanges-per-level] [rounds] [idle-connections]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../build/release/bin}"
total="${2:-20000}"
rounds="${3:-3}"
idle="${4:-10000}"
data="$here/data"
work="$(mktemp -d)"
servers=(baseline listener epoll)
declare -A program=([baseline]=vireo_baseline_server [listener]=vireo_bench_listener
                    [epoll]=vireo_epoll_server)
declare -A port=([baseline]=18801 [listener]=18802 [epoll]=18803)
# The idle phase uses ports of its own, away from the first phase's TIME_WAIT entries.
idle_port_offset=10
# With N idle connections the listener needs a cap above N (MaxConnections, 4096 by default),
# and, all of them coming from 127.0.0.1, no cap per client (MaxConnectionsPerClient, 64).
declare -A idle_args=([listener]="--max-connections $((idle + 100)) --max-connections-per-client 0")

pids=()
cleanup() {
  exec 7>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME PORT [ARGS...]: the server's pid in $server_pid.
start() {
  "$bin/${program[$1]}" --port "$2" --reply-file "$data/reply.xml" "${@:3}" \
    >"$work/$1.out" 2>"$work/$1.err" &
  server_pid=$!
  pids+=("$server_pid")
  sleep 0.5
}

# load PORT CLIENTS EXCHANGES-EACH: one line of vireo_loadgen.
load() {
  "$bin/vireo_loadgen" --port "$1" --clients "$2" --requests "$3" \
    --request-file "$data/request.xml" --expect-file "$data/reply.xml"
}

# field LINE NAME: the value after NAME in a line of vireo_loadgen.
field() { awk -v name="$2" '{ for (i = 1; i < NF; ++i) if ($i == name) { print $(i + 1); exit } }' <<<"$1"; }

# The median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                  else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

status_of() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

wait_for() {  # wait_for SECONDS COMMAND...: true once the command succeeds
  local tries=$(($1 * 10))
  shift
  for ((i = 0; i < tries; ++i)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

status=0
echo "== throughput: $total exchanges per level, $rounds rounds"
for name in "${servers[@]}"; do start "$name" "${port[$name]}"; done
for clients in 1 16 64; do
  for ((round = 1; round <= rounds; ++round)); do
    for name in "${servers[@]}"; do
      line=$(load "${port[$name]}" "$clients" $((total / clients))) || status=1
      printf '%-9s %s\n' "$name" "$line"
      echo "$clients $name $line" >>"$work/throughput"
    done
  done
done
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

echo "== $idle idle connections, $rounds rounds"
opened() { grep -q "connections opened" "$work/idle.out"; }
server_has_all() { (($(ls "/proc/$server_pid/fd" | wc -l) >= idle)); }
for ((round = 1; round <= rounds; ++round)); do
  for name in "${servers[@]}"; do
    p=$((${port[$name]} + idle_port_offset))
    # shellcheck disable=SC2086
    start "$name" "$p" ${idle_args[$name]:-}
    before=$(load "$p" 1 2000) || status=1
    rm -f "$work/fifo" && mkfifo "$work/fifo"
    "$bin/vireo_idle_clients" --port "$p" --connections "$idle" <"$work/fifo" >"$work/idle.out" &
    idle_pid=$!
    exec 7>"$work/fifo"
    if ! wait_for 120 opened || ! wait_for 60 server_has_all; then
      echo "$name: the idle connections did not all open" >&2
      status=1
    fi
    sleep 1
    threads_open=$(status_of "$server_pid" Threads)
    rss_open=$(status_of "$server_pid" VmRSS)
    among=$(load "$p" 1 2000) || status=1
    sleep 6  # past the listener's worker idle limit (5 s)
    threads_later=$(status_of "$server_pid" Threads)
    rss_later=$(status_of "$server_pid" VmRSS)
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    stop=$(awk '/stopped in/ { print $3 }' "$work/$name.out")
    exec 7>&-
    wait "$idle_pid" || status=1
    closed=$(awk '/closed by the server/ { print $5 }' "$work/idle.out")
    pids=()
    printf '%-9s threads %s then %s  RSS %s then %s kB  p50 %s ms alone, %s ms among them  stop %s ms  closed %s\n' \
      "$name" "$threads_open" "$threads_later" "$rss_open" "$rss_later" "$(field "$before" p50)" \
      "$(field "$among" p50)" "${stop:--}" "${closed:--}"
    echo "$name $threads_open $threads_later $rss_open $rss_later $(field "$before" p50)" \
      "$(field "$among" p50) ${stop:--}" >>"$work/idle"
  done
done

echo "== medians"
printf '%-7s %-9s %10s %8s %8s\n' clients server requests/s "p50 ms" "p99 ms"
for clients in 1 16 64; do
  for name in "${servers[@]}"; do
    rows=$(awk -v c="$clients" -v n="$name" '$1 == c && $2 == n' "$work/throughput")
    rate=$(awk '{ print $10 }' <<<"$rows" | median)
    printf '%-7s %-9s %10s %8s %8s\n' "$clients" "$name" "$rate" \
      "$(awk '{ print $12 }' <<<"$rows" | median)" "$(awk '{ print $15 }' <<<"$rows" | median)"
    eval "rate_$name=$rate"
  done
  # shellcheck disable=SC2154
  awk -v l="$rate_listener" -v b="$rate_baseline" -v e="$rate_epoll" -v c="$clients" \
    'BEGIN { printf "%-7s listener/baseline %.2f  listener/epoll %.2f\n", c, l / b, l / e }'
done
printf '%-9s %8s %8s %10s %10s %9s %9s %8s\n' server threads later "RSS kB" later "p50 alone" "among" "stop ms"
for name in "${servers[@]}"; do
  rows=$(awk -v n="$name" '$1 == n' "$work/idle")
  printf '%-9s' "$name"
  for column in 2 3 4 5 6 7 8; do
    printf ' %9s' "$(awk -v k="$column" '$k != "-" { print $k }' <<<"$rows" | median)"
  done
  echo
done
exit "$status"
