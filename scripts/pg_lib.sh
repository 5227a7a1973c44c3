# Helpers to run a private PostgreSQL 15 cluster as the postgres system user.
PG_BIN=/usr/lib/postgresql/15/bin

pg_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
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

# pg_start DIR PORT: starts the cluster listening on 127.0.0.1:PORT.
pg_start() {
  local dir=$1 port=$2
  pg_as "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=300" start >/dev/null
}

pg_stop() {
  local dir=$1
  pg_as "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
}
