#!/usr/bin/env bash
# Upgrades in place: a database made from the first migration alone, with
# rows in it, takes the later ones and keeps its rows; its schema then equals
# that of a database made from every migration at once. Also: a database
# loaded from the schema file before migrations were recorded upgrades the
# same way, applying twice changes nothing, and a failing migration leaves
# nothing of itself behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/pg_lib.sh
: "${TEST_PG_HOST:?scripts/test starts the scratch PostgreSQL}"
conn=(-h "$TEST_PG_HOST" -p "$TEST_PG_PORT" -U "$TEST_PG_USER")
q() { local db=$1; shift; psql -X -q -tA -v ON_ERROR_STOP=1 "${conn[@]}" -d "$db" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

WORK=$(mktemp -d)
tag="mig_$$"
dbs=("${tag}_fresh" "${tag}_first" "${tag}_legacy" "${tag}_broken")
cleanup() {
  for d in "${dbs[@]}"; do q postgres -c "DROP DATABASE IF EXISTS $d WITH (FORCE)" >/dev/null 2>&1 || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
for d in "${dbs[@]}"; do q postgres -c "CREATE DATABASE $d"; done

# pg_dump of these versions writes a random \restrict key: not schema.
dump() { pg_dump --schema-only --no-owner "${conn[@]}" -d "$1" | grep -v '^\\\(un\)\?restrict ' > "$WORK/$1.sql"; }

rows() {
  q "$1" <<'SQL'
INSERT INTO users (id, name, email, password, role) VALUES ('u-1', 'Kepala', 'k@sekolah.id', 'x', 'EVIL');
INSERT INTO pesertas (id, sesi, no_ujian, agama_id, jurusan_id, nama, password, status, antiblock)
VALUES ('p-1', 1, 'UH-001', 'a', 'j', 'Aisyah', 'pw', 1, false);
INSERT INTO settings (code, value) VALUES ('TOKEN_EXPIRED', '1800');
SQL
}
kept() {
  [ "$(q "$1" -c "SELECT (SELECT count(*) FROM users) || '/' || (SELECT nama FROM pesertas) || '/' || (SELECT value FROM settings WHERE code = 'TOKEN_EXPIRED')")" = "1/Aisyah/1800" ] ||
    fail "$1 lost its rows"
}
all_versions=$(ls db/migrations | sed -n 's/^\([0-9]\{4\}\)_.*\.sql$/\1/p' | sed 's/^0*//' | sort -n | paste -sd,)
recorded() { q "$1" -c "SELECT string_agg(version::text, ',' ORDER BY version) FROM schema_migrations"; }

# The reference: every migration on an empty database.
pg_apply_migrations "${conn[@]}" -d "${tag}_fresh" >/dev/null
[ "$(recorded "${tag}_fresh")" = "$all_versions" ] || fail "fresh database recorded $(recorded "${tag}_fresh"), not $all_versions"
dump "${tag}_fresh"

# From the first migration, through the same function, then the rest.
mkdir "$WORK/first"
cp db/migrations/0001_*.sql "$WORK/first/"
MIGRATIONS_DIR="$WORK/first" pg_apply_migrations "${conn[@]}" -d "${tag}_first" >/dev/null
[ "$(recorded "${tag}_first")" = "1" ] || fail "first migration not recorded alone"
rows "${tag}_first"
pg_apply_migrations "${conn[@]}" -d "${tag}_first" >/dev/null
kept "${tag}_first"
[ "$(recorded "${tag}_first")" = "$all_versions" ] || fail "upgrade recorded $(recorded "${tag}_first")"
dump "${tag}_first"
diff -u "$WORK/${tag}_fresh.sql" "$WORK/${tag}_first.sql" >&2 || fail "upgraded schema differs from a fresh one"

# Loaded the old way, from db/schema.sql without any record.
q "${tag}_legacy" -f db/schema.sql >/dev/null
rows "${tag}_legacy"
pg_apply_migrations "${conn[@]}" -d "${tag}_legacy" >/dev/null
kept "${tag}_legacy"
[ "$(recorded "${tag}_legacy")" = "$all_versions" ] || fail "legacy upgrade recorded $(recorded "${tag}_legacy")"
dump "${tag}_legacy"
diff -u "$WORK/${tag}_fresh.sql" "$WORK/${tag}_legacy.sql" >&2 || fail "legacy schema differs from a fresh one"

# Again: nothing to apply.
out=$(pg_apply_migrations "${conn[@]}" -d "${tag}_first")
[ -z "$out" ] || fail "second run applied: $out"

# A migration that fails half-way is rolled back whole and not recorded; the
# one before it stands, and the next run tries it again.
mkdir "$WORK/broken"
cp db/migrations/0001_*.sql "$WORK/broken/"
printf 'CREATE TABLE half_done (id text);\nSELECT 1 / 0;\n' > "$WORK/broken/9998_broken.sql"
if MIGRATIONS_DIR="$WORK/broken" pg_apply_migrations "${conn[@]}" -d "${tag}_broken" >/dev/null 2>&1; then
  fail "a failing migration reported success"
fi
[ "$(recorded "${tag}_broken")" = "1" ] || fail "broken run recorded $(recorded "${tag}_broken")"
[ "$(q "${tag}_broken" -c "SELECT count(*) FROM pg_tables WHERE tablename = 'half_done'")" = "0" ] ||
  fail "the failing migration left a table behind"
printf 'CREATE TABLE half_done (id text);\n' > "$WORK/broken/9998_broken.sql"
MIGRATIONS_DIR="$WORK/broken" pg_apply_migrations "${conn[@]}" -d "${tag}_broken" >/dev/null
[ "$(recorded "${tag}_broken")" = "1,9998" ] || fail "repaired migration not applied"
