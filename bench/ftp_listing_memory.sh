#!/bin/bash
# Peak memory of a big remote listing: bench_ftp_fetch lists "*.zip" of a folder
# whose MLSD listing (pyftpdlib through the tests' script) has ENTRIES lines of
# about 65 bytes ("type=file;size=23456;modify=...; picture-NNNNNNN.zip"), under
# /usr/bin/time -v. Prints the program's line, its peak resident set and the time.
#
#   bench/ftp_listing_memory.sh BUILD_DIR ENTRIES...
set -euo pipefail

BUILD=${1:?usage: ftp_listing_memory.sh BUILD_DIR ENTRIES...}
shift
SRC=$(cd "$(dirname "$0")/.." && pwd)
BENCH="$(cd "$BUILD" && pwd)/bench/bench_ftp_fetch"
WORK=$(mktemp -d /dev/shm/ftplisting.XXXXXX)
SERVER=

cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
[ -x "$BENCH" ] || { echo "build $BENCH first" >&2; exit 1; }
mkdir -p "$WORK/root/pub"

for n in "$@"; do
    /usr/bin/python3 -c "
import sys
with open(sys.argv[1], 'w') as f:
    for i in range(int(sys.argv[2])):
        f.write('type=file;size=23456;modify=20240101000000; picture-%07d.zip\r\n' % i)
" "$WORK/mlsd.txt" "$n"
    /usr/bin/python3 "$SRC/tests/ftp/ftpd.py" --root "$WORK/root" --mlsd-text "$WORK/mlsd.txt" > "$WORK/port" 2> "$WORK/log" &
    SERVER=$!
    while [ ! -s "$WORK/port" ]; do sleep 0.05; done
    echo "entries=$n"
    /usr/bin/time -v "$BENCH" list 127.0.0.1 "$(cat "$WORK/port")" /pub passive 2> "$WORK/time" || true
    grep -E "Maximum resident|Elapsed|Exit status" "$WORK/time" | sed 's/^\s*/  /'
    grep -v "^\s" "$WORK/time" || true
    kill "$SERVER"
    wait "$SERVER" 2>/dev/null || true
    SERVER=
    rm -f "$WORK/port"
done
