#!/usr/bin/env bash
# Update-run benchmark: the whole update of the program (bench_update_run: the real
# TUpdaterProgram on Qt's offscreen platform, boxes answered by their default button)
# against lftp doing the same job, on servers this script starts on 127.0.0.1 and stops
# at exit:
#   20ms      pyftpdlib standing in for a server 20 ms away (tests/ftp/ftpd.py --latency 20)
#   loopback  pyftpdlib (tests/ftp/ftpd.py)
# both with a thread per session (--threaded): in one event loop, pyftpdlib at times loses
# track of an active data connection while other sessions transfer (EPRT then waits for
# its 30 s time-out), which the sessions of a parallel download meet within one run;
#   vsftpd    allowing 2 connections per address (max_per_ip=2), tests/ftp/vsftpd.conf
#   proftpd   allowing 2 connections per address (MaxClientsPerHost 2), bench/proftpd.conf
# vsftpd and proftpd need root (they serve as their unprivileged users); proftpd is the
# copy scripts/setup unpacks into /opt/vrln-proftpd.
#
# On each server, a first update of 359 archives into a fresh installation, timed with
# farm-bench in interleaved pairs (A B A B ..., so the machine's load hits both alike):
#   ours                          vs  lftp mirror --parallel=4, then unzip -o of each archive
#   ours                          vs  lftp mirror --parallel=8, then unzip
#   ours with one download session  vs  ours   (only when ours downloads with more)
# Then, on loopback pyftpdlib: nothing to fetch, ours vs lftp mirror with nothing new;
# the peak resident memory of a first update of 100 and of 359 archives. Each job is
# checked once for completeness before it is timed, and the commands sent per archive
# through the 20 ms server are counted from its log.
#
#   bench/update_run.sh BUILD_DIR [RUNS]
#
# Data: scripts/make_demo_data.py --ftp-root ROOT (359 archives of pictures, 8.4 MB), made
# on first use; ROOT is $UPDATEBENCH_ROOT (default /var/tmp/vrln-updatebench/root). The
# installation and the peers' folders are on /dev/shm, or under $UPDATEBENCH_WORK.
# UPDATEBENCH_SERVERS picks the servers (default "20ms loopback vsftpd proftpd").
set -euo pipefail

build=$(cd "${1:?usage: update_run.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
root=${UPDATEBENCH_ROOT:-/var/tmp/vrln-updatebench/root}
servers=${UPDATEBENCH_SERVERS:-20ms loopback vsftpd proftpd}
src=$(cd "$(dirname "$0")/.." && pwd)
bench=$build/bench/bench_update_run
proftpd=/opt/vrln-proftpd/usr/sbin/proftpd
latency_ms=20
per_address=2
work=$(mktemp -d "${UPDATEBENCH_WORK:-/dev/shm}/updatebench.XXXXXX")
chmod 755 "$work"

source "$src/scripts/lib/xdrive.sh" # stop_started
source "$src/scripts/lib/ftpd.sh"
cleanup() { stop_started; rm -rf "$work"; }
trap cleanup EXIT

[[ -x $bench ]] || { echo "build $bench first" >&2; exit 1; }
if [[ $servers == *vsftpd* || $servers == *proftpd* ]]; then
  ((EUID == 0)) || { echo "vsftpd and proftpd need root (or set UPDATEBENCH_SERVERS)" >&2; exit 1; }
  [[ $servers != *proftpd* || -x $proftpd ]] || { echo "run scripts/setup: $proftpd is missing" >&2; exit 1; }
fi
if [[ ! -d $root/vrln ]]; then
  echo "making the archives in $root"
  /usr/bin/python3 "$src/scripts/make_demo_data.py" --ftp-root "$root"
fi
chmod -R a+rX "$root" # the system servers read it as their unprivileged users
archives=$(ls "$root/vrln" | grep -c '\.zip$')

/usr/bin/python3 "$src/scripts/make_demo_data.py" --prefix "$work/prefix" >/dev/null
export WINEPREFIX=$work/prefix
export XDG_RUNTIME_DIR=$work/runtime && mkdir -m 700 "$XDG_RUNTIME_DIR"
install="$work/prefix/drive_c/Program Files/Vorlena"
peer=$work/peer

# ---- servers ------------------------------------------------------------------------------
declare -A port
wait_accepting() { # PORT PID NAME
  local tries=0
  until (echo >/dev/tcp/127.0.0.1/"$1") 2>/dev/null; do
    kill -0 "$2" 2>/dev/null && ((++tries < 100)) || { echo "$3 did not start" >&2; exit 1; }
    sleep 0.1
  done
}
for server in $servers; do
  port[$server]=$(free_port 0)
  case $server in
    20ms) start_ftpd "$root" "${port[$server]}" "$work/ftpd-20ms.log" --latency "$latency_ms" ;;
    loopback) start_ftpd "$root" "${port[$server]}" "$work/ftpd-loopback.log" ;;
    vsftpd)
      mkdir -p "$work/vsftpd-empty"
      /usr/sbin/vsftpd "$src/tests/ftp/vsftpd.conf" -olisten_port="${port[$server]}" -oanon_root="$root" \
        -osecure_chroot_dir="$work/vsftpd-empty" -omax_per_ip="$per_address" 2>"$work/vsftpd.log" &
      STARTED_PIDS+=($!)
      wait_accepting "${port[$server]}" $! vsftpd ;;
    proftpd)
      mkdir -p "$work/proftpd"
      PROFTPD_PORT=${port[$server]} PROFTPD_ROOT=$root PROFTPD_WORK=$work/proftpd PROFTPD_PER_ADDRESS=$per_address \
        "$proftpd" -n -q -c "$src/bench/proftpd.conf" 2>"$work/proftpd.log" &
      STARTED_PIDS+=($!)
      wait_accepting "${port[$server]}" $! proftpd ;;
    *) echo "unknown server $server" >&2; exit 1 ;;
  esac
done

# ---- jobs: one small script each, so farm-bench runs them without quoting games ----------
job() { # NAME BODY: $work/NAME.sh
  printf 'set -e\n%s\n' "$2" >"$work/$1.sh"
}
ours() { # NAME PORT [SESSIONS]
  job "$1" "rm -rf '$install' && mkdir -p '$install'
exec '$bench' 127.0.0.1 $2 3 ${3:-}"
}
lftp_unzip() { # NAME PORT PARALLEL
  job "$1" "rm -rf '$peer' && mkdir -p '$peer/dl' '$peer/dest'
lftp -e 'set cmd:fail-exit yes; mirror -r --only-newer --parallel=$3 -I *.zip vrln $peer/dl; bye' -p $2 127.0.0.1
for z in '$peer'/dl/*.zip; do unzip -qo \"\$z\" -d '$peer/dest'; done"
}
check() { # LABEL DIR: every archive's picture is there
  local got
  got=$(find "$2" -name '*.png' | wc -l)
  [[ $got == "$archives" ]] || { echo "INCOMPLETE: $1: $got of $archives archives' pictures" >&2; return 1; }
}
check_ours() { # LABEL OUTPUT
  check "$1" "$install" || { cat "$2" >&2; exit 1; }
  grep -q 'La mise à jour a été effectuée' "$2" || { cat "$2" >&2; exit 1; }
}

echo "$(uptime)"
pair() { # TITLE A B
  echo
  echo "== $1"
  farm-bench -n "$runs" --timeout 3000 --vs "sh $work/$3.sh" -- sh "$work/$2.sh"
}

for server in $servers; do
  p=${port[$server]}
  ours "ours-$server" "$p"
  ours "ours1-$server" "$p" 1
  lftp_unzip "lftp4-$server" "$p" 4
  lftp_unzip "lftp8-$server" "$p" 8
  for j in ours ours1; do
    sh "$work/$j-$server.sh" >"$work/$j-$server.out" 2>&1
    check_ours "$j, $server" "$work/$j-$server.out"
  done
  # Ours runs with its window's own number of download sessions, and with one.
  sessions=$(sed -n 's/^sessions: //p' "$work/ours-$server.out")
  echo "ours downloads with $sessions session(s)"
  for j in lftp4 lftp8; do
    sh "$work/$j-$server.sh" >"$work/$j-$server.out" 2>&1 || { cat "$work/$j-$server.out" >&2; exit 1; }
    check "$j, $server" "$peer/dest" || exit 1
  done
  if [[ $server == 20ms ]]; then
    # Commands per archive, from the server's log (one line per command received).
    for j in ours lftp4; do
      : >"$work/ftpd-20ms.log"
      sh "$work/$j-$server.sh" >/dev/null 2>&1
      echo "$j through the 20 ms server: $(grep -ac ' <- ' "$work/ftpd-20ms.log") commands," \
        "$(grep -ac ' <- RETR ' "$work/ftpd-20ms.log") RETR, $(grep -ac 'FTP session opened' "$work/ftpd-20ms.log") sessions"
    done
  fi

  pair "$server: first update, $archives archives: ours vs lftp --parallel=4 + unzip" "ours-$server" "lftp4-$server"
  pair "$server: first update: ours vs lftp --parallel=8 + unzip" "ours-$server" "lftp8-$server"
  if ((sessions != 1)); then
    pair "$server: first update: ours with one download session vs ours" "ours1-$server" "ours-$server"
  fi
done

if [[ -n ${port[loopback]:-} ]]; then
  p=${port[loopback]}
  echo
  echo "== loopback: nothing changed: ours vs lftp mirror with nothing to fetch"
  sh "$work/ours-loopback.sh" >/dev/null
  job unchanged "exec '$bench' 127.0.0.1 $p 3"
  sh "$work/unchanged.sh" | grep -q 'Tous vos fichiers étaient à jour' || { echo "unchanged run failed" >&2; exit 1; }
  sh "$work/lftp4-loopback.sh" >/dev/null
  job lftp-unchanged "exec lftp -e 'set cmd:fail-exit yes; mirror -r --only-newer -I *.zip vrln $peer/dl; bye' -p $p 127.0.0.1"
  farm-bench -n "$runs" --timeout 900 --vs "sh $work/lftp-unchanged.sh" -- sh "$work/unchanged.sh"

  echo
  echo "== loopback: peak resident memory of a first update"
  for pack in 0 3; do
    for s in "" 1; do
      rm -rf "$install" && mkdir -p "$install"
      /usr/bin/time -v "$bench" 127.0.0.1 "$p" "$pack" $s 2>"$work/time.txt" >/dev/null
      echo "pack index $pack, sessions ${s:-$sessions}: $(find "$install" -name '*.png' | wc -l) archives installed," \
        "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt") KiB peak"
    done
  done
fi
echo
uptime
