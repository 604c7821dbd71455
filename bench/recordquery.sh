#!/usr/bin/env bash
# Times the records dialog's queries on a table of 200,000 issue records (docs/benchmarks.md):
# on a copy of the empty Client.db and on a throwaway PostgreSQL server, each first without the
# dialog's indexes (the store's Open adds them, timed) and then once more with them.
#   bench/recordquery.sh [bin-folder] [records]     (defaults: build/release/bin, 200000)
# Needs vireo_recordquery_bench, recordstore_pgserver and Client.db in the bin folder:
#   cmake --build --preset release --target vireo_recordquery_bench recordstore_pgserver vireo_clientdb
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/release/bin}"
records="${2:-200000}"
work="$(mktemp -d)"
cleanup() {
  "$bin/recordstore_pgserver" stop "$work/pg.info" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$bin/Client.db" "$work/Client.db"
echo "== SQLite"
"$bin/vireo_recordquery_bench" --sqlite "$work/Client.db" --records "$records" --drop-indexes
"$bin/vireo_recordquery_bench" --sqlite "$work/Client.db" --records "$records"

echo "== PostgreSQL"
"$bin/recordstore_pgserver" start "$work/pg.info" resources/RecordStorePostgreSql.sql
port="$(head -n 1 "$work/pg.info")"
if [[ "$port" == unavailable ]]; then
  echo "PostgreSQL is not installed"
  exit 0
fi
"$bin/vireo_recordquery_bench" --pg "$port" --records "$records" --drop-indexes
"$bin/vireo_recordquery_bench" --pg "$port" --records "$records"
