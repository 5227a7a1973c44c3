#!/usr/bin/env bash
# What scripts/prepare_db (run by scripts/run on every start) gives a fresh
# install, and that running it again changes nothing already there.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/pg_lib.sh
: "${TEST_PG_HOST:?scripts/test starts the scratch PostgreSQL}"
conn=(-h "$TEST_PG_HOST" -p "$TEST_PG_PORT" -U "$TEST_PG_USER")
q() { local db=$1; shift; psql -X -q -tA -v ON_ERROR_STOP=1 "${conn[@]}" -d "$db" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

WORK=$(mktemp -d)
A="inst_$$_a" B="inst_$$_b"
cleanup() {
  for d in "$A" "$B"; do q postgres -c "DROP DATABASE IF EXISTS $d WITH (FORCE)" >/dev/null 2>&1 || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
prepare() {
  DB_HOST=$TEST_PG_HOST DB_PORT=$TEST_PG_PORT DB_USER=$TEST_PG_USER DB_PASS= DB_NAME=$1 \
    ADMIN_EMAIL=kepala@sekolah.sch.id FIRST_ACCOUNT_FILE="$WORK/$1.txt" scripts/prepare_db
}
setting() { q "$1" -v code="$2" <<<"SELECT value FROM settings WHERE code = :'code'"; }

prepare "$A" > "$WORK/first.log" || { cat "$WORK/first.log" >&2; fail "prepare_db on a new database"; }
grep -q "database $A created" "$WORK/first.log" || fail "the database was not created by prepare_db"

# Every setting the program reads has a row; those that shape an exam hold
# values under which one runs.
for code in SECRET_ZUX_BROWSER TOKEN_EXPIRED LOGIN_ONCE_ATIME VERIFIED_DEVICE BROWSER_ALLOW_TYPE \
            SECRET_ZUX_LOGOUT_ACTIVE SECRET_ZUX_LOGOUT AUTO_BLOCK MAX_COUNTER_OUT INSTANT_NAME \
            INSTANT_CITY INSTANT_LOGO_1712LGX INSTANT_KOP_1712LGX EXAM_TEXT_WELCOME_PARSEDXX88 \
            EXAM_TEXT_FINISH_PARSEDXX88 EXAM_THEME; do
  [ "$(q "$A" -v code="$code" <<<"SELECT count(*) FROM settings WHERE code = :'code'")" = "1" ] ||
    fail "no settings row for $code"
done
[ "$(setting "$A" TOKEN_EXPIRED)" -gt 0 ] || fail "exam tokens would expire at once"
[ "$(setting "$A" VERIFIED_DEVICE)" != "Y" ] || fail "devices would need a verification first"
[ "$(setting "$A" BROWSER_ALLOW_TYPE)" = "[]" ] || fail "browsers would be refused"
[[ "$(setting "$A" SECRET_ZUX_BROWSER)" =~ ^[A-Za-z0-9]{32}$ ]] || fail "exam-browser secret"
[[ "$(setting "$A" SECRET_ZUX_LOGOUT)" =~ ^[A-Za-z0-9]{8}$ ]] || fail "logout code"

[ "$(q "$A" -c "SELECT string_agg(kode || '=' || nama, ',' ORDER BY kode) FROM agamas")" = \
  "BUD=Buddha,HIN=Hindu,ISL=Islam,KAT=Katolik,KHC=Khonghucu,KRI=Kristen" ] || fail "religions"
[ "$(q "$A" -c "SELECT count(*) FROM role_menus WHERE role_code = 'EVIL'")" = \
  "$(q "$A" -c "SELECT count(*) FROM menus")" ] || fail "EVIL does not hold every action code"
[ "$(q "$A" -c "SELECT email FROM users WHERE role = 'EVIL'")" = "kepala@sekolah.sch.id" ] ||
  fail "first staff account"
[ "$(stat -c %a "$WORK/$A.txt")" = "600" ] || fail "the account file is readable by others"
grep -q "^password: [A-Za-z0-9]\{20\}$" "$WORK/$A.txt" || fail "account file"

secret_a=$(setting "$A" SECRET_ZUX_BROWSER)
logout_a=$(setting "$A" SECRET_ZUX_LOGOUT)

# Staff change what is theirs; a second start keeps it all.
q "$A" -c "UPDATE settings SET value = '1800' WHERE code = 'TOKEN_EXPIRED'" \
       -c "UPDATE settings SET value = 'KODE-SENDIRI' WHERE code = 'SECRET_ZUX_LOGOUT'" \
       -c "UPDATE settings SET value = '' WHERE code = 'SECRET_ZUX_BROWSER'" \
       -c "UPDATE agamas SET nama = 'Kristen Protestan' WHERE kode = 'KRI'" \
       -c "DELETE FROM role_menus WHERE role_code = 'OPRA' AND menu_code = '0001E'"
snapshot() {
  q "$1" -c "SELECT (SELECT string_agg(code || '=' || value, ';' ORDER BY code) FROM settings) || '|' ||
                    (SELECT string_agg(id || kode || nama, ';' ORDER BY id) FROM agamas) || '|' ||
                    (SELECT count(*) FROM role_menus) || '|' || (SELECT count(*) FROM menus) || '|' ||
                    (SELECT string_agg(id || password, ';') FROM users)"
}
before=$(snapshot "$A")
account=$(cat "$WORK/$A.txt")
prepare "$A" > "$WORK/again.log" || { cat "$WORK/again.log" >&2; fail "prepare_db again"; }
[ "$(snapshot "$A")" = "$before" ] || fail "a second run changed the install"
[ "$(cat "$WORK/$A.txt")" = "$account" ] || fail "a second run rewrote the account file"
! grep -q "first staff account\|created\|applied\|loaded" "$WORK/again.log" || fail "a second run did something: $(cat "$WORK/again.log")"

# Another install has secrets of its own; a religion code it already holds
# under an id of its own is kept as it is, not doubled.
q postgres -c "CREATE DATABASE $B"
pg_apply_migrations "${conn[@]}" -d "$B" >/dev/null
q "$B" -c "INSERT INTO agamas (id, kode, nama) VALUES ('own-islam', 'ISL', 'Islam')"
prepare "$B" > "$WORK/b.log" || { cat "$WORK/b.log" >&2; fail "prepare_db on an existing database"; }
[ "$(q "$B" -c "SELECT string_agg(id, ',') FROM agamas WHERE kode = 'ISL'")" = "own-islam" ] ||
  fail "a religion code already there was doubled or replaced"
[ "$(q "$B" -c "SELECT count(*) FROM agamas")" = "6" ] || fail "religions of the second install"
[ "$(setting "$B" SECRET_ZUX_BROWSER)" != "$secret_a" ] || fail "two installs share a secret"
[ "$(setting "$B" SECRET_ZUX_LOGOUT)" != "$logout_a" ] || fail "two installs share a logout code"
