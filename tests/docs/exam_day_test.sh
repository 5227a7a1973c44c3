#!/usr/bin/env bash
# The exam-day walk (docs/exam-day.sh) runs through against the server on a
# database made as scripts/run makes it, and docs/exam-day.md is the page
# that walk writes: the same text and commands (its answers are those of one
# run, so ids and times differ). EXAM_DAY_WRITE=1 writes the page anew.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/pg_lib.sh
: "${TEST_PG_HOST:?scripts/test starts the scratch PostgreSQL}"
SERVER=${SERVER_BIN:-build/server}
WORK=$(mktemp -d)
DB="examday_$$"
conn=(-h "$TEST_PG_HOST" -p "$TEST_PG_PORT" -U "$TEST_PG_USER")
fail() { echo "FAIL: $*" >&2; exit 1; }
cleanup() {
  [ -z "${PID:-}" ] || { kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null || true; }
  psql -X -q "${conn[@]}" -d postgres -c "DROP DATABASE IF EXISTS $DB WITH (FORCE)" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

DB_HOST=$TEST_PG_HOST DB_PORT=$TEST_PG_PORT DB_USER=$TEST_PG_USER DB_PASS= DB_NAME=$DB \
  FIRST_ACCOUNT_FILE="$WORK/first-account.txt" scripts/prepare_db >"$WORK/prepare.log" 2>&1 ||
  { cat "$WORK/prepare.log" >&2; fail "prepare_db"; }

PORT=$(pg_free_port)
mkdir -p "$WORK/storage/directory-generic-gen" "$WORK/storage/zux-templates"
cat >"$WORK/server.env" <<ENV
SERVER_HOST=127.0.0.1
SERVER_PORT=$PORT
SERVER_ASSET_URL=http://127.0.0.1:$PORT
DB_HOST=$TEST_PG_HOST
DB_PORT=$TEST_PG_PORT
DB_NAME=$DB
DB_USER=$TEST_PG_USER
DB_PASS=
DB_TZ=UTC
DB_CONNECTION_MAX_OPEN_SIZE=8
DB_CONNECTION_MAX_IDLE_SIZE=4
STORAGE_PATH=$WORK/storage
ENV
"$SERVER" -env "$WORK/server.env" >"$WORK/server.log" 2>&1 &
PID=$!
for _ in $(seq 1 100); do
  grep -q "^Listening on" "$WORK/server.log" && break
  kill -0 "$PID" 2>/dev/null || { cat "$WORK/server.log" >&2; fail "the server did not start"; }
  sleep 0.1
done
grep -q "^Listening on" "$WORK/server.log" || { cat "$WORK/server.log" >&2; fail "the server did not listen"; }

account() { sed -n "s/^$1: //p" "$WORK/first-account.txt"; }
BASE=http://127.0.0.1:$PORT EMAIL=$(account email) PASSWORD=$(account password) \
  EXAM_DAY_PAGE="$WORK/page.md" bash docs/exam-day.sh || fail "the walk stopped (see above)"

# EXAM_DAY_WRITE=1 refreshes the committed page from this run instead.
if [ "${EXAM_DAY_WRITE:-}" = 1 ]; then
  cp "$WORK/page.md" docs/exam-day.md
  exit 0
fi
# The page without its answers, which are of one run.
prose() { awk '/^```json$/ {skip = 1; next} skip && /^```$/ {skip = 0; next} !skip' "$1"; }
diff -u <(prose docs/exam-day.md) <(prose "$WORK/page.md") >"$WORK/drift.diff" || {
  head -60 "$WORK/drift.diff" >&2
  fail "docs/exam-day.md is not the page docs/exam-day.sh writes: refresh it with EXAM_DAY_WRITE=1 scripts/test -R exam_day"
}
