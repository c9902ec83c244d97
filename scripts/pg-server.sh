#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests and benchmarks of the server
# store: its data lives in a fresh temporary folder, it listens on a free port
# of 127.0.0.1 only (and on a socket inside that folder), and `stop` removes it
# all.
#
#   eval "$(scripts/pg-server.sh start)"   # exports ZRN_TEST_PG_URL, ZRN_PG_SERVER_DIR
#   scripts/pg-server.sh env               # prints those exports again
#   scripts/pg-server.sh halt | resume     # stops / restarts it, keeping its data
#   scripts/pg-server.sh stop              # stops it and removes its folder
#
# The commands after `start` find the server through ZRN_PG_SERVER_DIR (or a
# folder given as second argument). The server's programs refuse to run as
# root: run as root, they run as the `postgres` account of Debian's package.
set -euo pipefail

command=${1:-}
dir=${2:-${ZRN_PG_SERVER_DIR:-}}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg-server: no PostgreSQL server programs (install the postgresql package)" >&2
  exit 1
fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

print_env() {
  echo "export ZRN_PG_SERVER_DIR='$dir'"
  echo "export ZRN_TEST_PG_URL='$(cat "$dir/url")'"
}

need_dir() {
  if [ -z "$dir" ] || [ ! -f "$dir/url" ]; then
    echo "pg-server: no server folder (set ZRN_PG_SERVER_DIR or pass it)" >&2
    exit 1
  fi
}

pg_start() {
  local port=$1
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir" start >/dev/null
}

case "$command" in
start)
  dir=$(mktemp -d /tmp/zrn-pg.XXXXXX)
  chmod 755 "$dir"
  password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s\n' "$password" >"$dir/password"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres: "$dir"
  fi
  as_server "$bin/initdb" -D "$dir/data" -U zrn --pwfile="$dir/password" \
    --auth-host=scram-sha-256 --auth-local=trust -E UTF8 --no-sync --no-instructions >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
  # The port is free when chosen; another program may take it before the
  # server does, so a failed start tries another one.
  for attempt in 1 2 3; do
    port=$(free_port)
    if pg_start "$port"; then
      echo "postgresql://zrn:$password@127.0.0.1:$port/postgres" >"$dir/url"
      echo "$port" >"$dir/port"
      print_env
      exit 0
    fi
  done
  cat "$dir/server.log" >&2 || true
  rm -rf "$dir"
  exit 1
  ;;
env)
  need_dir
  print_env
  ;;
halt)
  need_dir
  as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  ;;
resume)
  need_dir
  pg_start "$(cat "$dir/port")"
  ;;
stop)
  [ -n "$dir" ] && [ -d "$dir" ] || exit 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|env|halt|resume|stop [folder]" >&2
  exit 2
  ;;
esac
