#!/usr/bin/env bash
# Builds the Debian package with cpack and checks its control fields and contents: the
# Qt libraries found by dpkg-shlibdeps and the font among the dependencies, and the
# programs, desktop entry and icon at their /usr paths.
#   check_debian_package.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2
  exit 1
}
shopt -s nullglob
debs=("$scratch"/*.deb)
((${#debs[@]} == 1)) || { echo "FAIL: expected one .deb in $scratch, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in 'libqt6widgets6' 'libqt6gui6' 'libc6' 'libstdc\+\+6' 'fonts-wine \| fonts-liberation'; do
  grep -Eq "(^|, )$needed" <<<"$depends" || fail "Depends lacks $needed"
done
[[ $(dpkg-deb -f "$deb" Package) == vrln ]] || fail "package name is not vrln"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/vrln-update ./usr/bin/vrln-unzip ./usr/share/applications/vrln-update.desktop \
  ./usr/share/icons/hicolor/64x64/apps/vrln-update.png; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done

((failures == 0)) && echo "Debian package $(basename "$deb"): all checks passed"
exit $((failures > 0))
