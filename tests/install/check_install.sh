#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks what a user's system would get:
# both programs, a valid desktop entry whose Exec and Icon resolve to installed files,
# icons of the sizes their folders claim, nothing outside the prefix, and an installed
# vrln-unzip that really extracts an archive made by Info-ZIP zip.
#   check_install.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1 scratch=$2
stage=$scratch/root
rm -rf "$scratch" && mkdir -p "$scratch"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$scratch/install.log"

for program in vrln-update vrln-unzip; do
  path=$stage/usr/bin/$program
  [[ -x $path ]] || { fail "$program is not installed as an executable in /usr/bin"; continue; }
  file -b "$path" | grep -q '^ELF' || fail "$program is not an ELF program"
done

outside=$(cd "$stage" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z $outside ]] || fail "installed outside /usr: $outside"

desktop=$stage/usr/share/applications/vrln-update.desktop
if [[ -f $desktop ]]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
  grep -qx 'Categories=Network;' "$desktop" || fail "the desktop entry is not in the Network category"
  grep -q '^Name=.*Vorlena' "$desktop" || fail "the desktop entry's Name does not name Vorlena"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [[ -x $stage/usr/bin/$exec_name ]] || fail "Exec=$exec_name is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
else
  fail "no desktop entry in /usr/share/applications"
  icon=vrln-update
fi

# Each hicolor size folder must hold a PNG of exactly that size, named after Icon=.
png_size() { /usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-png")' "$1"; }
found_icons=0
for dir in "$stage"/usr/share/icons/hicolor/*/apps; do
  size=$(basename "$(dirname "$dir")")
  for f in "$dir"/*; do
    [[ $(basename "$f") == "$icon".png || $(basename "$f") == "$icon".svg ]] || fail "icon $f is not named after Icon=$icon"
    [[ $size == scalable ]] && continue
    found_icons=$((found_icons + 1))
    [[ $(png_size "$f") == "$size" ]] || fail "$f is $(png_size "$f"), not $size"
  done
done
((found_icons > 0)) || fail "no PNG icon under /usr/share/icons/hicolor"

# The installed tool, run from its installed place, extracts a real archive.
mkdir -p "$scratch/src/dossier" "$scratch/out"
printf 'bonjour\n%.0s' $(seq 200) >"$scratch/src/dossier/texte.txt"
head -c 3000 /dev/urandom >"$scratch/src/bruit.bin"
(cd "$scratch/src" && zip -qr ../sample.zip .)
if "$stage/usr/bin/vrln-unzip" -o -d "$scratch/out" "$scratch/sample.zip" >"$scratch/unzip.log" 2>&1; then
  diff -r "$scratch/src" "$scratch/out" || fail "the installed vrln-unzip extracted different files"
else
  fail "the installed vrln-unzip failed: $(cat "$scratch/unzip.log")"
fi

((failures == 0)) && echo "install layout: all checks passed"
exit $((failures > 0))
