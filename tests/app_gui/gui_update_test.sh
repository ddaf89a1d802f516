#!/usr/bin/env bash
# The real updater on a real X server, driven from the keyboard as a user would: Xvfb,
# pyftpdlib on 127.0.0.1 with archives made by Info-ZIP zip, a private Wine-style
# prefix, and vrln-update-loopback. Return is pressed on the main window ("OK" has the
# focus) and in every message box, found by its exact title. Each case then checks the
# boxes that came up, the installed files, vrln.log and what the server was asked for.
#   gui_update_test.sh SOURCE_DIR UPDATER PORT WORK_DIR
set -euo pipefail
source_dir=$1 updater=$2 port=$3 work=$4

source "$source_dir/scripts/lib/xdrive.sh"
source "$source_dir/scripts/lib/ftpd.sh"
trap stop_started EXIT

export TZ=UTC LC_ALL=C.UTF-8  # record dates are then dd/mm/yyyy hh:nn:ss in UTC
rm -rf "$work" && mkdir -p "$work"
export XDG_RUNTIME_DIR=$work/runtime && mkdir -m 700 "$XDG_RUNTIME_DIR"

failures=0
fail() { echo "FAIL [$case_name]: $*" >&2; failures=$((failures + 1)); }

# ---- server content: real archives made by Info-ZIP zip ---------------------------------
served=$work/ftp/vrln
mkdir -p "$served" "$work/src"
make_zip() {  # make_zip ARCHIVE DATE MEMBER=TEXT...
  local archive=$1 date=$2 member
  shift 2
  rm -rf "$work/src" && mkdir -p "$work/src"
  for member in "$@"; do
    mkdir -p "$(dirname "$work/src/${member%%=*}")"
    printf '%s\n' "${member#*=}" >"$work/src/${member%%=*}"
  done
  rm -f "$served/$archive"
  (cd "$work/src" && zip -qr -X "$served/$archive" .)
  touch -d "$date" "$served/$archive"
}
# Installed in name order ignoring case, so B.zip's commun.txt replaces a.zip's.
make_zip a.zip "2001-03-02 12:01:00" "paysages/lac.txt=un lac" "commun.txt=de a.zip"
make_zip B.zip "2001-03-03 08:30:00" "marine.txt=la mer" "commun.txt=de B.zip"
make_zip c.zip "2001-03-04 00:00:00" "albums/nuit/etoiles.txt=des étoiles"
echo "pas une archive" >"$served/lisezmoi.txt"

server_log=$work/ftpd.log
: >"$server_log"
start_ftpd "$work/ftp" "$port" "$server_log"
start_xvfb

# ---- the product's installation ----------------------------------------------------------
make_prefix() {  # make_prefix DIR [no-registry|no-folder]
  local prefix=$1
  rm -rf "$prefix"
  /usr/bin/python3 "$source_dir/scripts/make_demo_data.py" --prefix "$prefix" >/dev/null
  case ${2:-} in
    no-registry) : >"$prefix/system.reg" ;;
    no-folder) rm -rf "$prefix/drive_c/Program Files/Vorlena" ;;
  esac
}
prefix=$work/prefix
install_dir="$prefix/drive_c/Program Files/Vorlena"

# run_case NAME: runs the updater once with WINEPREFIX=$prefix; leaves the boxes that
# came up, in order, in $boxes and the server's commands of this run in $commands.
run_case() {
  case_name=$1
  local mark
  mark=$(wc -l <"$server_log")
  ensure_display
  WINEPREFIX=$prefix "$updater" >"$work/updater.out" 2>&1 &
  STARTED_PIDS+=($!)
  local pid=$! status=0
  boxes=$(drive_updater "$pid" "" 120 | sed -n 's/^box: //p' | tr '\n' ' ') || fail "the run did not finish"
  wait "$pid" || status=$?
  ((status == 0)) || fail "the updater exited with status $status: $(tail -n3 "$work/updater.out")"
  commands=$(tail -n +"$((mark + 1))" "$server_log" | sed -n 's/.*\] <- //p')
  echo "[$case_name] boxes: ${boxes:-none}; files fetched: $(grep -c '^RETR ' <<<"$commands" || true)"
}

# The hang-up question comes first when the machine has a network interface up.
expect_boxes() {
  local want=$1
  [[ $boxes == "$want " || $boxes == "Confirmation $want " ]] || fail "boxes were '${boxes}', expected '$want'"
}
expect_fetched() {  # the archives fetched, in any order (the listing's order is the server's)
  local got
  got=$({ grep '^RETR ' <<<"$commands" || true; } | sed 's|^RETR .*/||' | sort | tr '\n' ' ')
  [[ $got == "$1" ]] || fail "fetched '$got', expected '$1'"
}
expect_file() {
  local got
  got=$(cat "$install_dir/$1" 2>/dev/null) || { fail "$1 was not installed"; return; }
  [[ $got == "$2" ]] || fail "$1 holds '$got', expected '$2'"
}
expect_record() {  # expect_record ARCHIVE DATE_TEXT: one section with Date and Taille
  local section
  section=$(tr -d '\r' <"$install_dir/vrln.log" | awk -v s="[$1]" '$0 == s {on = 1; next} /^\[/ {on = 0} on')
  grep -qx "Date=$2" <<<"$section" || fail "vrln.log [$1] has no Date=$2: $(tr '\n' ' ' <<<"$section")"
  grep -qx "Taille=$(stat -c %s "$served/$1")" <<<"$section" || fail "vrln.log [$1] has no Taille=$(stat -c %s "$served/$1")"
}

# ---- cases ------------------------------------------------------------------------------
make_prefix "$prefix"
run_case "first update"
expect_boxes Information
expect_fetched "B.zip a.zip c.zip "
expect_file paysages/lac.txt "un lac"
expect_file marine.txt "la mer"
expect_file albums/nuit/etoiles.txt "des étoiles"
expect_file commun.txt "de B.zip"
[[ -e $install_dir/lisezmoi.txt ]] && fail "a file that is not a zip archive was installed"
expect_record a.zip "02/03/2001 12:01:00"
expect_record B.zip "03/03/2001 08:30:00"
expect_record c.zip "04/03/2001"
[[ -e $prefix/drive_c/temp/vrln ]] && fail "the temporary folder c:\\temp\\vrln is still there"
cp "$install_dir/vrln.log" "$work/record-after-first"

run_case "nothing changed"
expect_boxes Information
expect_fetched ""
cmp -s "$install_dir/vrln.log" "$work/record-after-first" || fail "vrln.log changed although nothing was fetched"

# A republished archive (a later date) is fetched again, and only that one.
make_zip a.zip "2002-01-15 09:00:00" "paysages/lac.txt=un lac gelé" "commun.txt=de a.zip, 2002"
run_case "one archive republished"
expect_boxes Information
expect_fetched "a.zip "
expect_file paysages/lac.txt "un lac gelé"
expect_file commun.txt "de a.zip, 2002"
expect_record a.zip "15/01/2002 09:00:00"

# Installations the run cannot use: an error box, and the server is never contacted.
for broken in no-registry no-folder; do
  make_prefix "$prefix" "$broken"
  run_case "$broken"
  expect_boxes Erreur
  [[ -z $commands ]] || fail "the server was contacted: $(head -n1 <<<"$commands")"
done

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all GUI cases passed"
