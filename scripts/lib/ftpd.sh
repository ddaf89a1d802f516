# Starts the tests' pyftpdlib server on 127.0.0.1 for the demo and the GUI test.
# Sourced after xdrive.sh (uses its STARTED_PIDS, so stop_started stops the server).

# Prints a free TCP port on 127.0.0.1: $1 when it is free, otherwise one the system picks.
free_port() {
  /usr/bin/python3 - "${1:-0}" <<'PY'
import socket, sys
want = int(sys.argv[1])
for port in ([want] if want else []) + [0]:
    s = socket.socket()
    # As the servers do: connections of a previous server in TIME_WAIT do not count.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    print(s.getsockname()[1])
    break
PY
}

# start_ftpd ROOT PORT LOGFILE [OPTION...]: serves ROOT read-only to anonymous users on
# 127.0.0.1:PORT; every command the server receives goes to LOGFILE; OPTIONs go to
# tests/ftp/ftpd.py (a slow server, say). The server gives each session a thread of its
# own: the updater downloads over several sessions in active mode, and pyftpdlib's single
# event loop loses such data connections. Fails with a clear message when the port is
# taken.
start_ftpd() {
  local root=$1 port=$2 log=$3 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [[ $(free_port "$port") != "$port" ]]; then
    echo "port $port on 127.0.0.1 is busy; stop what listens there and try again" >&2
    return 1
  fi
  local ready
  ready=$(mktemp)
  /usr/bin/python3 "$here/scripts/lib/logging_ftpd.py" --log "$log" -- \
    --root "$root" --port "$port" --threaded "${@:4}" >"$ready" 2>>"$log" &
  STARTED_PIDS+=($!)
  local pid=$! tries=0
  until [[ -s $ready ]]; do
    if ! kill -0 "$pid" 2>/dev/null || ((++tries > 100)); then
      echo "the FTP server did not start on port $port:" >&2
      tail -n5 "$log" >&2
      rm -f "$ready"
      return 1
    fi
    sleep 0.1
  done
  rm -f "$ready"
}
