#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it as a packager would: its control
# fields (the Qt libraries found by dpkg-shlibdeps and the font among the dependencies),
# its contents at their /usr paths, lintian's verdict (no error, no warning), and, once
# unpacked into a scratch root, manual pages that render without a warning and a
# vrln-unzip that starts.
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

for path in ./usr/share/man/man1/vrln-update.1.gz ./usr/share/man/man1/vrln-unzip.1.gz \
  ./usr/share/doc/vrln/changelog.gz ./usr/share/doc/vrln/copyright; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done

# Errors and warnings fail; informational tags are shown only.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$scratch/lintian.log")"
[[ -s $scratch/lintian.log ]] && echo "lintian said:" && cat "$scratch/lintian.log"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for page in vrln-update vrln-unzip; do
  file=$root/usr/share/man/man1/$page.1.gz
  [[ -f $file ]] || continue
  [[ $(gzip -dc "$file" | head -c 4) == .TH* ]] || fail "$page.1.gz is not a gzip-compressed manual page"
  lexgrog "$file" | grep -q ": \"$page - " || fail "$page(1): lexgrog finds no NAME line for $page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null) ||
    fail "$page(1): man cannot render it"
  [[ -z $warnings ]] || fail "$page(1) renders with warnings: $warnings"
done
version=$("$root/usr/bin/vrln-unzip" --version) || fail "the unpacked vrln-unzip --version failed"
[[ $version == "vrln-unzip $(dpkg-deb -f "$deb" Version)" ]] ||
  fail "the unpacked vrln-unzip says '$version', not the package's version"

((failures == 0)) && echo "Debian package $(basename "$deb"): all checks passed"
exit $((failures > 0))
