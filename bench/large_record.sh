#!/usr/bin/env bash
# Selection against a large download record: the whole update of the program
# (bench_update_run, pack size "359 images") with nothing to fetch, its vrln.log grown
# to about SIZE_MIB MiB by sections of archives the server no longer lists (placed
# before the live ones, as the entries of earlier years would be). Prints the wall time
# of each run, from "OK" to the final box.
#
#   bench/large_record.sh BUILD_DIR [SIZE_MIB] [RUNS]
#
# Data: /usr/bin/python3 /work/shared/bench/make_ftp_tree.py ROOT --no-big, ROOT being
# $UPDATEBENCH_ROOT (default /var/tmp/vrln-updatebench/root).
set -euo pipefail

build=$(cd "${1:?usage: large_record.sh BUILD_DIR [SIZE_MIB] [RUNS]}" && pwd)
size_mib=${2:-100}
runs=${3:-3}
root=${UPDATEBENCH_ROOT:-/var/tmp/vrln-updatebench/root}
src=$(cd "$(dirname "$0")/.." && pwd)
bench=$build/bench/bench_update_run
work=$(mktemp -d "${UPDATEBENCH_WORK:-/dev/shm}/largerecord.XXXXXX")

source "$src/scripts/lib/xdrive.sh"   # stop_started
source "$src/scripts/lib/ftpd.sh"
cleanup() { stop_started; rm -rf "$work"; }
trap cleanup EXIT

[[ -x $bench ]] || { echo "build $bench first" >&2; exit 1; }
[[ -d $root/vrln ]] || { echo "make the tree: /usr/bin/python3 /work/shared/bench/make_ftp_tree.py $root --no-big" >&2; exit 1; }

port=$(free_port 0)
start_ftpd "$root" "$port" "$work/ftpd.log"
/usr/bin/python3 "$src/scripts/make_demo_data.py" --prefix "$work/prefix" >/dev/null
export WINEPREFIX=$work/prefix
export XDG_RUNTIME_DIR=$work/runtime && mkdir -m 700 "$XDG_RUNTIME_DIR"
record="$work/prefix/drive_c/Program Files/Vorlena/vrln.log"

# A first update writes the live entries; the old ones go before them.
"$bench" 127.0.0.1 "$port" 3 >"$work/first.out"
grep -q 'La mise à jour a été effectuée' "$work/first.out" || { cat "$work/first.out" >&2; exit 1; }
/usr/bin/python3 - "$record" "$size_mib" <<'PY'
import sys
path, mib = sys.argv[1], int(sys.argv[2])
live = open(path, "rb").read()
old, n = [], 0
size = 0
while size + len(live) < mib << 20:
    entry = b"[old%07d.zip]\r\nDate=04/03/2001 05:06:07\r\nTaille=23456\r\n" % n
    old.append(entry)
    size += len(entry)
    n += 1
open(path, "wb").write(b"".join(old) + live)
print(f"record: {size + len(live)} bytes, {n} old sections before {live.count(b'[')} live ones")
PY

for ((i = 1; i <= runs; i++)); do
  start=$(date +%s%N)
  "$bench" 127.0.0.1 "$port" 3 >"$work/unchanged.out"
  end=$(date +%s%N)
  grep -q 'Tous vos fichiers étaient à jour' "$work/unchanged.out" || { cat "$work/unchanged.out" >&2; exit 1; }
  echo "run $i: $(((end - start) / 1000000)) ms"
done
