# What the benchmark scripts share; sourced, not run.

# field LINE NAME: the value after NAME in a line of vireo_loadgen.
field() { awk -v name="$2" '{ for (i = 1; i < NF; ++i) if ($i == name) { print $(i + 1); exit } }' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# count_resets FILE: the resets over MaxQueuedPerClient that the listener's lines in FILE (UTF-8)
# count; each line counts those of the second before it ("共 N 次"), or one.
count_resets() {
  { grep -a 'MaxQueuedPerClient' "$1" || true; } |
    awk '{ n = 1; if (match($0, /共 [0-9]+ 次/)) { s = substr($0, RSTART, RLENGTH);
           gsub(/[^0-9]/, "", s); n = s } total += n } END { print total + 0 }'
}

# beside_flood PORT REQUEST-FILE QUIET: runs the command QUIET (one line of vireo_loadgen from the
# quiet desk) alone, then beside a flooding desk (127.0.0.1, 64 requests of REQUEST-FILE in
# flight, each sent again as soon as it is answered or reset, for as long as QUIET runs). Sets
# `alone` and `beside` to QUIET's lines.
beside_flood() {
  alone="$($3 || true)"
  "$bin/vireo_loadgen" --port "$1" --source 127.0.0.1 --clients 64 --requests 1000000 \
    --request-file "$2" --timeout-ms 10000 >/dev/null 2>&1 &
  local flood=$!
  pids+=("$flood")
  sleep 1
  beside="$($3 || true)"
  kill "$flood" 2>/dev/null || true
  wait "$flood" 2>/dev/null || true
}

# The p50 and p99 of `alone` and `beside` and their ratios, as the columns of a row.
quiet_columns() {
  printf '%9s %9s | %9s %9s | %6s %6s' \
    "$(field "$alone" p50)" "$(field "$alone" p99)" "$(field "$beside" p50)" \
    "$(field "$beside" p99)" "$(ratio "$(field "$beside" p50)" "$(field "$alone" p50)")" \
    "$(ratio "$(field "$beside" p99)" "$(field "$alone" p99)")"
}

# install_doorlock BUILD WORK PORT: the build's programs and simulators installed in WORK/app, its
# Option.ini for the door-lock port PORT with the [SysOption] lines of VIREO_BENCH_SYSOPTIONS and
# the [DoorlockOption] lines of VIREO_BENCH_OPTIONS (by default the record store kept: rooms and
# records; "" measures the program without it), the simulated encoder handing back card 1000.
install_doorlock() {
  cmake --install "$1" --prefix "$2/app" >/dev/null
  cmake --install "$1" --prefix "$2/app" --component simulators >/dev/null
  local options="${VIREO_BENCH_OPTIONS-UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n}"
  local sysoptions="${VIREO_BENCH_SYSOPTIONS-}"
  printf "[SysOption]\r\nDoorlockPortNo=%s\r\n$sysoptions[DoorlockOption]\r\n$options" "$3" \
    >"$2/app/Option.ini"
  printf '[Encoder]\nIssueCardNo=1000\n' >"$2/DoorlockSim.ini"
}

# start_doorlock WORK PORT: starts the installed DoorlockInterface in WORK (its log also on its
# standard error, in UTF-8, in WORK/server.err), sets `pid` and waits until PORT takes
# connections.
start_doorlock() {
  (cd "$1" && QT_QPA_PLATFORM=offscreen exec "$1/app/DoorlockInterface") 2>"$1/server.err" &
  pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && break
    sleep 0.1
  done
}
