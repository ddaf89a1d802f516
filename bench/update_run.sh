#!/usr/bin/env bash
# Update-run benchmark: the whole update of the program (bench_update_run: the real
# TUpdaterProgram on Qt's offscreen platform, boxes answered by their default button)
# against command-line tools doing the same job on the same local servers:
#   first      359 archives fetched and installed  vs  lftp mirror --only-newer + unzip -o each
#   unchanged  nothing to fetch                    vs  lftp mirror --only-newer with nothing new
#   slow       first update through a server answering each command 20 ms late  vs  wget -r -N
#   memory     peak resident size of a first update of 100 and of 359 archives
# Each job is checked once for completeness before it is timed with farm-bench.
#
#   bench/update_run.sh BUILD_DIR [RUNS]
#
# The installation and the peers' folders are on /dev/shm, or under $UPDATEBENCH_WORK
# (a disk folder shows what the record file's flushed writes cost). With
# UPDATEBENCH_ONLY=first only the first-update comparison is timed.
#
# Data: /usr/bin/python3 /work/shared/bench/make_ftp_tree.py ROOT --no-big, ROOT being
# $UPDATEBENCH_ROOT (default /var/tmp/vrln-updatebench/root).
set -euo pipefail

build=$(cd "${1:?usage: update_run.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
root=${UPDATEBENCH_ROOT:-/var/tmp/vrln-updatebench/root}
src=$(cd "$(dirname "$0")/.." && pwd)
bench=$build/bench/bench_update_run
work=$(mktemp -d "${UPDATEBENCH_WORK:-/dev/shm}/updatebench.XXXXXX")

source "$src/scripts/lib/xdrive.sh"   # stop_started
source "$src/scripts/lib/ftpd.sh"
cleanup() { stop_started; rm -rf "$work"; }
trap cleanup EXIT

[[ -x $bench ]] || { echo "build $bench first" >&2; exit 1; }
[[ -d $root/vrln ]] || { echo "make the tree: /usr/bin/python3 /work/shared/bench/make_ftp_tree.py $root --no-big" >&2; exit 1; }

port=$(free_port 0)
start_ftpd "$root" "$port" "$work/ftpd.log"
slow_port=$(free_port 0)
/usr/bin/python3 /work/shared/bench/slow_ftpd.py "$root" "$slow_port" 20 32000-32099 "$work/slow.log" 2>/dev/null &
STARTED_PIDS+=($!)
until (echo >/dev/tcp/127.0.0.1/"$slow_port") 2>/dev/null; do sleep 0.1; done

/usr/bin/python3 "$src/scripts/make_demo_data.py" --prefix "$work/prefix" >/dev/null
export WINEPREFIX=$work/prefix
export XDG_RUNTIME_DIR=$work/runtime && mkdir -m 700 "$XDG_RUNTIME_DIR"
install="$work/prefix/drive_c/Program Files/Vorlena"
peer=$work/peer
archives=$(ls "$root/vrln" | grep -c '\.zip$')

# Fresh installation (no record file, no pictures) for a first update.
reset_install="rm -rf '$install' && mkdir -p '$install'"
reset_peer="rm -rf '$peer' && mkdir -p '$peer/dl' '$peer/dest'"
lftp_mirror="lftp -e 'set cmd:fail-exit yes; mirror -r --only-newer -I *.zip vrln $peer/dl; bye' -p $port 127.0.0.1"
unzip_each="for z in $peer/dl/*.zip; do unzip -qo \$z -d $peer/dest || exit 1; done"

# ---- checks: each job does the whole job ---------------------------------------------
check() {  # check LABEL EXPECTED_ZIPS DIR
  local got
  got=$(find "$3" -name '*.dat' | wc -l)
  [[ $got == "$2" ]] || { echo "INCOMPLETE: $1: $got of $2 archives' members" >&2; exit 1; }
}
eval "$reset_install"; "$bench" 127.0.0.1 "$port" 3 >"$work/first.out" 2>/dev/null
check "ours, first update" "$archives" "$install"
grep -q 'La mise à jour a été effectuée' "$work/first.out" || { cat "$work/first.out" >&2; exit 1; }
"$bench" 127.0.0.1 "$port" 3 >"$work/unchanged.out"
grep -q 'Tous vos fichiers étaient à jour' "$work/unchanged.out" || { cat "$work/unchanged.out" >&2; exit 1; }
eval "$reset_peer"; sh -c "$lftp_mirror && $unzip_each"
check "lftp + unzip" "$archives" "$peer/dest"

# Commands the program sends per archive, counted on the slow server's log.
: >"$work/slow.log"
eval "$reset_install"; "$bench" 127.0.0.1 "$slow_port" 3 >"$work/slow.out"
check "ours, slow server" "$archives" "$install"
commands=$(grep -ac ' <- ' "$work/slow.log")
retr=$(grep -ac ' <- RETR ' "$work/slow.log")
echo "slow server: $commands commands for $retr archives fetched"
: >"$work/slow.log"
eval "$reset_peer"; (cd "$peer/dl" && wget -q -r -N -nH --cut-dirs=1 -l1 -A '*.zip' "ftp://127.0.0.1:$slow_port/vrln/")
got=$(find "$peer/dl" -name '*.zip' | wc -l)
[[ $got == "$archives" ]] || { echo "INCOMPLETE: wget fetched $got" >&2; exit 1; }
echo "wget -r -N: $(grep -ac ' <- ' "$work/slow.log") commands for $(grep -ac ' <- RETR ' "$work/slow.log") archives"

# ---- timings ---------------------------------------------------------------------------
echo
echo "== first update, $archives archives: ours vs lftp mirror + unzip"
farm-bench -n "$runs" --timeout 900 --vs "sh -c \"$reset_peer && $lftp_mirror && $unzip_each\"" \
  -- sh -c "$reset_install && exec $bench 127.0.0.1 $port 3"

[[ ${UPDATEBENCH_ONLY:-} == first ]] && exit 0

echo
echo "== nothing changed: ours vs lftp mirror with nothing to fetch"
eval "$reset_install"; "$bench" 127.0.0.1 "$port" 3 >/dev/null
eval "$reset_peer"; sh -c "$lftp_mirror"
farm-bench -n "$runs" --timeout 900 --vs "sh -c \"$lftp_mirror\"" -- "$bench" 127.0.0.1 "$port" 3

echo
echo "== first update through the 20 ms server: ours vs wget -r -N"
farm-bench -n 3 --warmup 0 --timeout 1800 \
  --vs "sh -c \"$reset_peer && cd $peer/dl && exec wget -q -r -N -nH --cut-dirs=1 -l1 -A '*.zip' ftp://127.0.0.1:$slow_port/vrln/\"" \
  -- sh -c "$reset_install && exec $bench 127.0.0.1 $slow_port 3"

echo
echo "== peak resident memory of a first update (pack of 100, then 359)"
for pack in 0 3; do
  eval "$reset_install"
  /usr/bin/time -v "$bench" 127.0.0.1 "$port" "$pack" 2>"$work/time.txt" >/dev/null
  echo "pack index $pack: $(find "$install" -name '*.dat' | wc -l) archives installed," \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt") KiB peak"
done
