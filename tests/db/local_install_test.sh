#!/usr/bin/env bash
# The install's own PostgreSQL (scripts/install, run by scripts/run) admits
# only who it should: no password-less superuser on loopback, the server as
# an ordinary role with a password, and the superuser through the socket as
# the system user postgres alone. Checked on a fresh install and on one an
# earlier version made with trust and the superuser, whose rows must stay.
set -euo pipefail
cd "$(dirname "$0")/../.."
SRC=$(pwd)
source scripts/pg_lib.sh
: "${SERVER_BIN:?the test runner names the server binary}"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = "0" ] || fail "run as root, as scripts/run is: it creates users and runs PostgreSQL as postgres"

WORK=$(mktemp -d /tmp/orvandel-install-XXXXXX)
chmod 755 "$WORK"
SERVER_PID=
cleanup() {
  [ -z "$SERVER_PID" ] || kill "$SERVER_PID" 2>/dev/null || true
  for d in "$WORK"/*/.local/pg; do [ -d "$d" ] && pg_stop "$d"; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A checkout of its own with the built server, as scripts/run leaves it.
checkout() {
  local dir=$WORK/$1
  mkdir -p "$dir/build"
  cp -r "$SRC/scripts" "$SRC/db" "$SRC/.env.example" "$dir/"
  cp "$SERVER_BIN" "$dir/build/server"
  cp "$(dirname "$SERVER_BIN")/write_templates" "$dir/build/write_templates"
  echo "$dir"
}
install() { (cd "$1" && ADMIN_EMAIL=kepala@sekolah.sch.id scripts/install) > "$1/install.log" 2>&1 ||
  { cat "$1/install.log" >&2; fail "scripts/install in $1"; }; }
envval() { sed -n "s/^$2=//p" "$1/.env"; }
su_q() { pg_as psql -X -q -tA -v ON_ERROR_STOP=1 -h "$1/.local/pg" -p "$DB_PORT" -U postgres -d orvandel -c "$2"; }

export DB_PORT SERVER_PORT
DB_PORT=$(pg_free_port)
SERVER_PORT=$(pg_free_port)

# What every install must hold once scripts/install has run.
check_secure() {
  local dir=$1 err
  [ "$(envval "$dir" DB_USER)" = "orvandel" ] || fail "the server signs in as $(envval "$dir" DB_USER)"
  [[ "$(envval "$dir" DB_PASS)" =~ ^[A-Za-z0-9]{32}$ ]] || fail "no password of the server's role in .env"
  [ "$(stat -c '%a %U %G' "$dir/.env")" = "640 root orvandel" ] || fail ".env: $(stat -c '%a %U %G' "$dir/.env")"
  if err=$(PGPASSWORD= psql -X -w -h 127.0.0.1 -p "$DB_PORT" -U postgres -d postgres -c 'SELECT 1' 2>&1); then
    fail "the superuser signs in on loopback without a password"
  fi
  [[ $err == *"password"* ]] || fail "loopback refusal: $err"
  if runuser -u orvandel -- psql -X -w -h "$dir/.local/pg" -p "$DB_PORT" -U postgres -d postgres -c 'SELECT 1' >/dev/null 2>&1; then
    fail "another system user reaches the superuser through the socket"
  fi
  [ "$(su_q "$dir" "SELECT rolsuper OR rolcreaterole OR rolcreatedb FROM pg_roles WHERE rolname = 'orvandel'")" = "f" ] ||
    fail "the server's role may do more than own its database"
  [ "$(su_q "$dir" "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'orvandel'")" = "orvandel" ] ||
    fail "the database is not the role's"
  [ "$(su_q "$dir" "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
                    WHERE n.nspname = 'public' AND pg_get_userbyid(c.relowner) <> 'orvandel'")" = "0" ] ||
    fail "objects the role does not own"
  [ "$(PGPASSWORD=$(envval "$dir" DB_PASS) psql -X -w -tA -h 127.0.0.1 -p "$DB_PORT" -U orvandel -d orvandel \
        -c "SELECT count(*) FROM schema_migrations")" -ge 1 ] || fail "the role cannot read its database"
}

# The server started as scripts/run starts it signs a staff member in, which
# reads and writes its database as its own role.
check_serves() {
  local dir=$1 email password reply try
  # A port can still be taken between choosing it and listening on it; that
  # says nothing of the install, so the server gets another.
  for try in 1 2 3; do
    (cd "$dir" && exec setpriv --reuid=orvandel --regid=orvandel --init-groups build/server -env .env) \
      > "$dir/server.out" 2> "$dir/server.err" &
    SERVER_PID=$!
    for _ in $(seq 100); do
      curl -fs "http://127.0.0.1:$SERVER_PORT/api/v1/matrix" >/dev/null 2>&1 && break 2
      kill -0 "$SERVER_PID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$SERVER_PID" 2>/dev/null || ! grep -q "Address already in use" "$dir/server.err" || [ "$try" = 3 ]; then
      cat "$dir/server.err" >&2
      fail "the server ended or did not answer"
    fi
    wait "$SERVER_PID" || true
    SERVER_PORT=$(pg_free_port)
  done
  email=$(sed -n 's/^email: //p' "$dir/.local/first-account.txt")
  password=$(sed -n 's/^password: //p' "$dir/.local/first-account.txt")
  reply=$(curl -s -H 'Content-Type: application/json' \
    -d "{\"email\":\"$email\",\"password\":\"$password\"}" "http://127.0.0.1:$SERVER_PORT/api/v1/token/generate")
  [[ $reply == *'"code":"00"'* ]] || { cat "$dir/server.err" >&2; fail "staff sign-in: $reply"; }
  [ -f "$dir/wormhole/zux-templates/format-peserta-import.xlsx" ] || fail "no import templates"
  kill "$SERVER_PID"
  wait "$SERVER_PID" || true
  SERVER_PID=
}

# A fresh install.
fresh=$(checkout fresh)
install "$fresh"
check_secure "$fresh"
check_serves "$fresh"
pass=$(envval "$fresh" DB_PASS)
install "$fresh"
[ "$(envval "$fresh" DB_PASS)" = "$pass" ] || fail "a second run changed the role's password"
check_secure "$fresh"
pg_stop "$fresh/.local/pg"

# An install made the old way: trust for everyone, the server as postgres,
# rows in the database.
old=$(checkout old)
pg_init "$old/.local/pg"
pg_start_durable "$old/.local/pg" "$DB_PORT"
psql -X -q -h 127.0.0.1 -p "$DB_PORT" -U postgres -d postgres -c "CREATE DATABASE orvandel"
pg_apply_migrations -h 127.0.0.1 -p "$DB_PORT" -U postgres -d orvandel >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$DB_PORT" -U postgres -d orvandel -f "$SRC/db/seed.sql" \
  -c "INSERT INTO jurusans (id, kode, nama) VALUES ('jur-ipa', 'IPA', 'IPA')" >/dev/null
sed -e 's/^DB_USER=.*/DB_USER=postgres/' -e 's/^DB_PASS=.*/DB_PASS=/' "$old/.env.example" > "$old/.env"
echo "OWN_LINE=kept" >> "$old/.env"
install "$old"
check_secure "$old"
[ "$(su_q "$old" "SELECT nama FROM jurusans WHERE id = 'jur-ipa'")" = "IPA" ] || fail "the old install's rows are gone"
grep -qx "OWN_LINE=kept" "$old/.env" || fail "the school's own lines of .env were dropped"
check_serves "$old"
echo "ok"
