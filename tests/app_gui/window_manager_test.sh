#!/usr/bin/env bash
# The real updater under a window manager (openbox on Xvfb), driven as a user would:
# what the window manager is asked for the progress window (xprop), the frames of the
# main window, the progress window and the boxes centred on the screen, the progress
# window undoing everything openbox offers that would hide it or its "Annuler"
# (minimise, shade, below, fullscreen, another desktop, undecorate) and staying in
# sight when the user switches desktops, Alt+F4 refused by both windows during the run
# (on the main window it stops the downloads, as "Annuler" does), and every box opening
# with the keyboard focus, even with another program in front, answered with Return
# alone. The server is slow (one byte per 10 ms) and the archives large (about 30 s of
# download each), so that the downloads last while the test looks at them.
#   window_manager_test.sh SOURCE_DIR UPDATER PORT WORK_DIR STATE_REQUEST
# STATE_REQUEST is tests/app/clients/wm_state_request, for openbox's undecorated state.
set -euo pipefail
source_dir=$1 updater=$2 port=$3 work=$4 state_request=$5

source "$source_dir/scripts/lib/xdrive.sh"
source "$source_dir/scripts/lib/ftpd.sh"
trap stop_started EXIT

export TZ=UTC LC_ALL=C.UTF-8
rm -rf "$work" && mkdir -p "$work"
export XDG_RUNTIME_DIR=$work/runtime && mkdir -m 700 "$XDG_RUNTIME_DIR"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

served=$work/ftp/vrln
mkdir -p "$served" "$work/src"
# Stored random bytes: each archive takes about 30 s at the server's pace, whichever
# the listing gives first. Twice as many archives as download sessions, so that a
# cancel leaves some never asked for.
archives=(a b c d e f g h)
for name in "${archives[@]}"; do
  { printf 'image %s\n' "$name" && head -c 3000 /dev/urandom; } >"$work/src/$name.txt"
  (cd "$work/src" && zip -q -X -0 "$served/$name.zip" "$name.txt")
done
server_log=$work/ftpd.log
: >"$server_log"
start_ftpd "$work/ftp" "$port" "$server_log" --drip-after 0 --drip-interval 0.01
start_xvfb
start_openbox "$work/openbox.log"

prefix=$work/prefix
/usr/bin/python3 "$source_dir/scripts/make_demo_data.py" --prefix "$prefix" >/dev/null
screen_size=$(xwininfo -root | awk '/^  Width:/ {w = $2} /^  Height:/ {h = $2} END {print w, h}')

# frame_centred WID NAME: the window's frame (its client area plus the extents the
# window manager announces) is centred on the screen, to the pixel.
frame_centred() {
  local wid=$1 name=$2 extents x y w h sw sh
  extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
  eval "$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                     /^  Width:/ {print "w=" $2} /^  Height:/ {print "h=" $2}')"
  read -r sw sh <<<"$screen_size"
  local fx=$((x - left)) fy=$((y - top)) fw=$((w + left + right)) fh=$((h + top + bottom))
  echo "$name: frame ${fw}x${fh}+${fx}+${fy} on a ${sw}x${sh} screen (client ${w}x${h}, extents $extents)"
  local dx=$((2 * fx + fw - sw)) dy=$((2 * fy + fh - sh))
  ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)) || fail "$name: frame not centred (off by $((dx / 2)), $((dy / 2)))"
}

# within SECONDS COMMAND...: runs the command until it succeeds, for up to SECONDS.
within() {
  local i limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# wait_until COMMAND...: the same for up to 30 s.
wait_until() { within 30 "$@"; }
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
is_gone() { ! is_viewable "$1"; }

WINEPREFIX=$prefix "$updater" >"$work/updater.out" 2>&1 &
STARTED_PIDS+=($!)
pid=$!
main=$(wait_window 'Mise à jour de "Vorlena" par Internet' 60)
frame_centred "$main" "main window"
press_return "$main"

progress=$(wait_window "Téléchargement des fichiers..." 60)
frame_centred "$progress" "progress window"
xprop -id "$progress" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' || fail "the progress window is not a dialog"
xprop -id "$progress" _NET_WM_STATE | grep -q '_NET_WM_STATE_ABOVE' || fail "the progress window is not above the others"
[[ $(xprop -id "$progress" WM_TRANSIENT_FOR) == *"$(printf '0x%x' "$main")" ]] ||
  fail "the progress window is not transient for the main window: $(xprop -id "$progress" WM_TRANSIENT_FOR)"
# Motif hints: functions and decorations given; move the one function; border and title.
[[ $(xprop -id "$progress" _MOTIF_WM_HINTS) == *"= 0x3, 0x4, 0xa, 0x0, 0x0" ]] ||
  fail "Motif hints: $(xprop -id "$progress" _MOTIF_WM_HINTS)"
allowed=$(xprop -id "$progress" _NET_WM_ALLOWED_ACTIONS)
echo "progress window, ${allowed}"
for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
  [[ $allowed == *"_NET_WM_ACTION_$action"* ]] && fail "openbox allows $action on the progress window"
done

# Whatever openbox offers that would hide the progress window or its "Annuler", a user
# or a script asks for it. The updater is stopped meanwhile, so that what openbox did
# can be seen before the window undoes it; once it runs again it has 10 s to undo it
# (it takes milliseconds).
desktop_of() { xprop "$@" | sed -n 's/.* = //p'; }
has_state() { [[ $(xprop -id "$progress" _NET_WM_STATE) == *"$1"* ]]; }
on_desktop() { [[ $(desktop_of -id "$progress" _NET_WM_DESKTOP) == "$1" ]]; }
current_desktop_is() { [[ $(desktop_of -root _NET_CURRENT_DESKTOP) == "$1" ]]; }
# reachable: shown, above, in none of the hiding states, on every desktop or the current
# one, with its title bar, and its client area (with "Annuler" in it) whole on the screen.
reachable() {
  local state desktop extents top x=0 y=0 w=0 h=0 sw sh
  is_viewable "$progress" || return 1
  state=$(xprop -id "$progress" _NET_WM_STATE)
  [[ $state == *_NET_WM_STATE_ABOVE* ]] || return 1
  [[ $state =~ SHADED|BELOW|FULLSCREEN|HIDDEN|UNDECORATED ]] && return 1
  desktop=$(desktop_of -id "$progress" _NET_WM_DESKTOP)
  [[ $desktop == 4294967295 || $desktop == "$(desktop_of -root _NET_CURRENT_DESKTOP)" ]] || return 1
  extents=$(desktop_of -id "$progress" _NET_FRAME_EXTENTS | tr -d ' ')
  IFS=, read -r _ _ top _ <<<"$extents"
  ((top > 5)) || return 1
  eval "$(xwininfo -id "$progress" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                          /^  Width:/ {print "w=" $2} /^  Height:/ {print "h=" $2}')"
  read -r sw sh <<<"$screen_size"
  ((w == 313 && h == 147 && x >= 0 && y >= 0 && x + w <= sw && y + h <= sh))
}
reachable || fail "the progress window is not reachable to start with: $(xprop -id "$progress" _NET_WM_STATE)"
# name | what the user or a script does | what shows that openbox did it
cases=(
  "minimised|xdotool windowminimize $progress|has_state _NET_WM_STATE_HIDDEN"
  "shaded|wmctrl -i -r $progress -b add,shaded|has_state _NET_WM_STATE_SHADED"
  "below|wmctrl -i -r $progress -b add,below|has_state _NET_WM_STATE_BELOW"
  "fullscreen|wmctrl -i -r $progress -b add,fullscreen|has_state _NET_WM_STATE_FULLSCREEN"
  "sent to desktop 2|wmctrl -i -r $progress -t 1|on_desktop 1"
  "undecorated|$state_request $progress add _OB_WM_STATE_UNDECORATED|has_state _OB_WM_STATE_UNDECORATED"
  "the user on desktop 3|wmctrl -s 2|current_desktop_is 2"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name action evidence <<<"$row"
  kill -STOP "$pid"
  $action || fail "$name: '$action' failed"
  # shellcheck disable=SC2086 # the evidence is a command and its words
  within 10 $evidence || fail "$name: openbox did not do it: $(xprop -id "$progress" _NET_WM_STATE _NET_WM_DESKTOP)"
  kill -CONT "$pid"
  within 10 reachable || fail "$name: not undone within 10 s: $(xprop -id "$progress" _NET_WM_STATE _NET_WM_DESKTOP)"
done
wmctrl -s 0
within 10 current_desktop_is 0 || fail "the user could not come back to desktop 1"
# Nothing covers "Annuler": the pointer on the button's centre is over the progress
# window's frame (the top-level window there), which holds the progress window.
eval "$(xwininfo -id "$progress" | awk '/Absolute upper-left X/ {print "px=" $4} /Absolute upper-left Y/ {print "py=" $4}')"
xdotool mousemove $((px + 119 + 37)) $((py + 112 + 12))
under=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
# Read whole first: grep -q would leave xwininfo writing into a closed pipe (pipefail).
tree=$(xwininfo -tree -id "$under")
grep -q "^ *$(printf '0x%x' "$progress") " <<<"$tree" ||
  fail "the pointer on \"Annuler\" is over window $under, which does not hold the progress window"
# A close request (openbox's Alt+F4) to the progress window, then to the main window.
xdotool windowactivate --sync "$progress" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4
# The user turns to another program meanwhile: the boxes still come with the focus.
xmessage -title "Autre programme" "Un autre programme" &
STARTED_PIDS+=($!)
other=$(wait_window "Autre programme" 60)
xdotool windowactivate --sync "$other" 2>/dev/null || true
wait_until has_focus "$other" || fail "the other program did not get the focus"

# Every box opens with the focus: Return alone answers it. The main window is still
# behind each one.
boxes=""
while kill -0 "$pid" 2>/dev/null; do
  for title in Erreur Information Confirmation; do
    box=$(find_window "$title")
    [[ -z $box ]] && continue
    boxes+="$title "
    is_viewable "$main" || fail "the main window is gone behind the box $title"
    frame_centred "$box" "box $title"
    xprop -id "$box" _NET_WM_STATE | grep -q '_NET_WM_STATE_ABOVE' || fail "the box $title is not above the others"
    if wait_until has_focus "$box"; then
      xdotool key Return
      wait_until is_gone "$box" || fail "Return did not answer the box $title"
    else
      fail "the box $title did not get the keyboard focus"
      press_return "$box"
    fi
  done
  sleep 0.1
done
wait "$pid" || fail "the updater exited with status $?"
echo "boxes: $boxes"
[[ $boxes == "Information " || $boxes == "Confirmation Information " ]] || fail "boxes were '$boxes'"
fetched=$(grep -c '<- RETR ' "$server_log" || true)
echo "archives fetched: $fetched of ${#archives[@]}"
((fetched < ${#archives[@]})) || fail "Alt+F4 on the main window did not stop the downloads"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all window manager checks passed"
