#!/bin/bash
# FTP client benchmark: TSimpleFTP (bench_ftp_fetch) against wget and curl doing the
# same jobs on the same local servers, pyftpdlib and vsftpd, passive and active, in
# interleaved rounds; prints medians as a Markdown table.
#
#   bench/ftp_fetch.sh BUILD_DIR [ROUNDS]
#
# Data: /usr/bin/python3 /work/shared/bench/make_ftp_tree.py (tree in $FTPBENCH_ROOT,
# default /var/tmp/ftpbench/root). vsftpd needs root.
set -euo pipefail

BUILD=${1:?usage: ftp_fetch.sh BUILD_DIR [ROUNDS]}
ROUNDS=${2:-5}
ROOT=${FTPBENCH_ROOT:-/var/tmp/ftpbench/root}
SRC=$(cd "$(dirname "$0")/.." && pwd)
BENCH="$(cd "$BUILD" && pwd)/bench/bench_ftp_fetch"
WORK=$(mktemp -d /dev/shm/ftpbench.XXXXXX)
PIDS=()

cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

[ -x "$BENCH" ] || { echo "build $BENCH first" >&2; exit 1; }
[ -d "$ROOT/vrln" ] || { echo "make the tree: /usr/bin/python3 /work/shared/bench/make_ftp_tree.py" >&2; exit 1; }
chmod 755 "$ROOT"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# pyftpdlib through the tests' script; it prints its port once it accepts.
/usr/bin/python3 "$SRC/tests/ftp/ftpd.py" --root "$ROOT" > "$WORK/py.port" 2> "$WORK/py.log" &
PIDS+=($!)
# vsftpd in the foreground with the tests' configuration.
VS_PORT=$(free_port)
mkdir -p "$WORK/empty"
/usr/sbin/vsftpd "$SRC/tests/ftp/vsftpd.conf" -olisten_port="$VS_PORT" -oanon_root="$ROOT" \
    -osecure_chroot_dir="$WORK/empty" 2> "$WORK/vs.log" &
PIDS+=($!)
for _ in $(seq 100); do
    [ -s "$WORK/py.port" ] && (echo > /dev/tcp/127.0.0.1/"$VS_PORT") 2>/dev/null && break
    sleep 0.1
done
PY_PORT=$(head -1 "$WORK/py.port")
declare -A PORT=([pyftpdlib]=$PY_PORT [vsftpd]=$VS_PORT)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Runs one job in a fresh local folder, checks that it did the whole job, and appends
# "<key> <ms>" to the results.
run() {
    local key=$1 expect=$2; shift 2
    rm -rf "$WORK/dl"; mkdir -p "$WORK/dl"
    local start end
    start=$(now_ms)
    if ! (cd "$WORK/dl" && "$@") > "$WORK/last.out" 2> "$WORK/last.err"; then
        echo "FAILED: $key: $*" >&2; cat "$WORK/last.err" >&2; exit 1
    fi
    end=$(now_ms)
    local got
    case $expect in
        zips) got=$(find "$WORK/dl" -name '*.zip' | wc -l); [ "$got" -eq 359 ] ;;
        big) got=$(stat -c %s "$WORK/dl/big200.bin"); [ "$got" -eq 209715200 ] ;;
        listed) got=$(grep -c 'vrln-0...\.zip' "$WORK/dl/listing"); [ "$got" -eq 359 ] ;;
        count) got=$(grep -o 'files=[0-9]*' "$WORK/last.out"); [ "$got" = files=359 ] ;;
    esac || { echo "INCOMPLETE: $key: $got" >&2; exit 1; }
    echo "$key $((end - start))" >> "$WORK/results"
    if [[ $key == ours.fetch.* ]]; then
        grep -o 'max_file_ms=[0-9.]*' "$WORK/last.out" | sed "s/^/$key /" >> "$WORK/maxfile"
    fi
}

# Active mode leaves a socket in TIME_WAIT per file; let them drain between rounds.
drain() {
    for _ in $(seq 120); do
        [ "$(ss -tan state time-wait | wc -l)" -lt 1500 ] && return
        sleep 1
    done
}

for round in $(seq "$ROUNDS"); do
    for server in pyftpdlib vsftpd; do
        port=${PORT[$server]}
        for mode in passive active; do
            drain
            if [ $mode = passive ]; then wp=(); cp=(); else wp=(--no-passive-ftp); cp=(--ftp-port 127.0.0.1); fi
            url="ftp://127.0.0.1:$port"
            k="$server.$mode"
            fetch_ours=(run "ours.fetch.$k" zips "$BENCH" fetch 127.0.0.1 "$port" /vrln "$WORK/dl" $mode)
            fetch_wget=(run "wget.fetch.$k" zips wget -q -r -N -nH --cut-dirs=1 "${wp[@]}" "$url/vrln/*.zip")
            list_ours=(run "ours.list.$k" count "$BENCH" list 127.0.0.1 "$port" /vrln $mode)
            list_curl=(run "curl.list.$k" listed curl -s -o listing "${cp[@]}" "$url/vrln/")
            big_ours=(run "ours.big.$k" big "$BENCH" get 127.0.0.1 "$port" /big/big200.bin "$WORK/dl" $mode)
            big_curl=(run "curl.big.$k" big curl -s -o big200.bin "${cp[@]}" "$url/big/big200.bin")
            # Alternate who goes first from round to round.
            if (( round % 2 )); then
                "${fetch_ours[@]}"; "${fetch_wget[@]}"; "${list_ours[@]}"; "${list_curl[@]}"; "${big_ours[@]}"; "${big_curl[@]}"
            else
                "${fetch_wget[@]}"; "${fetch_ours[@]}"; "${list_curl[@]}"; "${list_ours[@]}"; "${big_curl[@]}"; "${big_ours[@]}"
            fi
        done
    done
    echo "round $round done" >&2
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
value() { grep "^$1 " "$WORK/results" | cut -d' ' -f2 | median; }

echo "| server, mode | fetch 359: ours / wget (ms) | slowest file, ours (ms) | 200 MiB: ours / curl (ms) | listing: ours / curl (ms) |"
echo "|---|---|---|---|---|"
for server in pyftpdlib vsftpd; do
    for mode in passive active; do
        k="$server.$mode"
        slow=$(grep "^ours.fetch.$k " "$WORK/maxfile" | sed 's/.*=//' | sort -n | tail -1)
        echo "| $server, $mode | $(value ours.fetch.$k) / $(value wget.fetch.$k) | $slow | $(value ours.big.$k) / $(value curl.big.$k) | $(value ours.list.$k) / $(value curl.list.$k) |"
    done
done
