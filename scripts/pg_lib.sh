# Helpers to run a private PostgreSQL 15 cluster as the postgres system user,
# to bring a database's schema up to date, and to make an install's secrets.
PG_BIN=/usr/lib/postgresql/15/bin
PG_LIB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# random_text N: N letters and digits from a cryptographic source.
random_text() {
  python3 -c 'import secrets,string,sys; a=string.ascii_letters+string.digits; print("".join(secrets.choice(a) for _ in range(int(sys.argv[1]))))' "$1"
}

# pg_free_port: a port free now, chosen below the kernel's ephemeral range.
# A port the kernel hands out (bind to 0) is also the kind it gives every
# outgoing connection, so a test running beside this one can take it before
# the server listens; below the range only another explicit choice can.
pg_free_port() {
  python3 - <<'PY'
import random, socket
try:
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
except (OSError, ValueError, IndexError):
    low = 32768
for port in ([random.randrange(20000, low) for _ in range(200)] if low > 21000 else []) + [0]:
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        print(s.getsockname()[1])
        break
    except OSError:
        pass
    finally:
        s.close()
PY
}

# pg_as CMD...: runs a command as the cluster's owner.
pg_as() {
  if [ "$(id -u)" = "0" ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# pg_init DIR: a new cluster in DIR, trust auth on loopback only.
pg_init() {
  local dir=$1
  mkdir -p "$dir"
  if [ "$(id -u)" = "0" ]; then chown postgres:postgres "$dir"; fi
  pg_as "$PG_BIN/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
}

# pg_ctl_start DIR PORT OPTIONS: starts the cluster listening on 127.0.0.1:PORT.
pg_ctl_start() {
  local dir=$1 port=$2 opts=$3
  pg_as "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c max_connections=300 $opts" start >/dev/null
}

# pg_start DIR PORT: a scratch cluster for tests and benchmarks. Without
# fsync a power cut or a kernel crash may lose or corrupt it, which only
# scratch data may risk.
pg_start() {
  pg_ctl_start "$1" "$2" "-c fsync=off"
}

# pg_start_durable DIR PORT: a cluster that keeps what it acknowledged through
# a power cut, for the data of a real install. The three settings are
# PostgreSQL's defaults, named so no configuration file can turn them off.
pg_start_durable() {
  pg_ctl_start "$1" "$2" "-c fsync=on -c synchronous_commit=on -c full_page_writes=on"
}

# pg_secure_hba DIR: the client rules of an install's cluster. The local
# socket admits a system user only as the role of its own name (peer), so the
# superuser postgres is the system user postgres alone; loopback asks every
# role for its password. Reloads a running cluster.
pg_secure_hba() {
  local dir=$1 hba=$1/data/pg_hba.conf
  local want
  want=$(cat <<'HBA'
# Written by scripts/run on every start; changes here are replaced.
# TYPE  DATABASE        USER            ADDRESS                 METHOD
local   all             all                                     peer
host    all             all             127.0.0.1/32            scram-sha-256
host    all             all             ::1/128                 scram-sha-256
local   replication     all                                     peer
host    replication     all             127.0.0.1/32            scram-sha-256
host    replication     all             ::1/128                 scram-sha-256
HBA
)
  if [ "$(pg_as cat "$hba")" != "$want" ]; then
    printf '%s\n' "$want" | pg_as tee "$hba.new" >/dev/null
    pg_as mv "$hba.new" "$hba"
    if pg_as "$PG_BIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      pg_as "$PG_BIN/pg_ctl" -D "$dir/data" reload >/dev/null
    fi
    echo "install: PostgreSQL of $dir admits the superuser through its socket only, others with a password"
  fi
}

# pg_secure_owner DIR PORT DATABASE ROLE PASSWORD: ROLE, an ordinary role
# (no superuser, no role or database creation) signing in with PASSWORD, owns
# DATABASE and every object in it; the database is made when missing. An
# install that an earlier version made as the superuser is handed over as it
# is, rows and all. The password travels on standard input, never on a
# command line.
pg_secure_owner() {
  local dir=$1 port=$2 db=$3 role=$4 pass=$5
  local su=(pg_as psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres)
  {
    printf '\\set role %s\n\\set db %s\n\\set pass %s\n' "$role" "$db" "$pass"
    cat <<'SQL'
SET client_min_messages = warning;
SELECT format('CREATE ROLE %I LOGIN', :'role')
 WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'role') \gexec
ALTER ROLE :"role" WITH LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS
    PASSWORD :'pass';
SELECT format('CREATE DATABASE %I OWNER %I', :'db', :'role')
 WHERE NOT EXISTS (SELECT 1 FROM pg_database WHERE datname = :'db') \gexec
ALTER DATABASE :"db" OWNER TO :"role";
\c :"db"
SET client_min_messages = warning;
SELECT set_config('install.owner', :'role', false);
ALTER SCHEMA public OWNER TO :"role";
-- Tables take their indexes and identity sequences along; what is left are
-- free-standing sequences, views, functions and types.
DO $$
DECLARE
    owner text := current_setting('install.owner');
    r record;
BEGIN
    FOR r IN
        SELECT format('ALTER %s %s OWNER TO %I',
                      CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'm' THEN 'MATERIALIZED VIEW'
                                     WHEN 'f' THEN 'FOREIGN TABLE' WHEN 'S' THEN 'SEQUENCE'
                                     ELSE 'TABLE' END,
                      c.oid::regclass, owner) AS stmt,
               c.relkind = 'S' AS later
          FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S')
           AND pg_get_userbyid(c.relowner) <> owner
           AND NOT EXISTS (SELECT 1 FROM pg_depend d
                            WHERE c.relkind = 'S' AND d.classid = 'pg_class'::regclass
                              AND d.objid = c.oid AND d.deptype IN ('a', 'i'))
        UNION ALL
        SELECT format('ALTER ROUTINE %s OWNER TO %I', p.oid::regprocedure, owner), true
          FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
         WHERE n.nspname = 'public' AND pg_get_userbyid(p.proowner) <> owner
        UNION ALL
        SELECT format('ALTER TYPE %s OWNER TO %I', t.oid::regtype, owner), true
          FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace
         WHERE n.nspname = 'public' AND t.typtype IN ('e', 'd', 'r', 'm')
           AND pg_get_userbyid(t.typowner) <> owner
         ORDER BY 2
    LOOP
        EXECUTE r.stmt;
    END LOOP;
END
$$;
SQL
  } | "${su[@]}" >/dev/null
}

pg_stop() {
  local dir=$1
  pg_as "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}

# pg_apply_migrations PSQL_ARGS...: applies, in order, every numbered file of
# db/migrations (MIGRATIONS_DIR to take another folder) that the database
# named by the psql arguments has not recorded in schema_migrations. Each
# file runs in one transaction together with its record, so a failing file
# leaves nothing of itself behind and the next run tries it again.
#   pg_apply_migrations -h 127.0.0.1 -p 5432 -U postgres -d orvandel
pg_apply_migrations() {
  local dir=${MIGRATIONS_DIR:-$PG_LIB_ROOT/db/migrations}
  local psql_m=(psql -q -X -v ON_ERROR_STOP=1 "$@")
  # Every failure returns at once: callers may run this where errexit does
  # not hold (an if, a pipeline).
  "${psql_m[@]}" >/dev/null <<'SQL' || return 1
SET client_min_messages = warning;
CREATE TABLE IF NOT EXISTS schema_migrations (
    version    integer PRIMARY KEY,
    name       text NOT NULL,
    applied_at timestamp NOT NULL DEFAULT (now() AT TIME ZONE 'utc')
);
SQL
  local applied
  applied=$("${psql_m[@]}" -tA -c "SELECT version FROM schema_migrations") || return 1
  local f name version
  for f in "$dir"/[0-9][0-9][0-9][0-9]_*.sql; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    version=$((10#${name%%_*}))
    if grep -qx "$version" <<<"$applied"; then
      continue
    fi
    # Two installers racing on one database: the loser's record collides
    # with the winner's key, so its whole transaction rolls back.
    "${psql_m[@]}" --single-transaction -v version="$version" -v name="$name" \
      -f "$f" -f - >/dev/null <<'SQL' || { echo "migrations: $name failed; nothing of it was kept" >&2; return 1; }
INSERT INTO schema_migrations (version, name) VALUES (:'version', :'name');
SQL
    echo "migrations: applied $name"
  done
}
