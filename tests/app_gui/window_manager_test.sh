#!/usr/bin/env bash
# The real updater under a window manager (openbox on Xvfb), driven as a user would:
# what the window manager is asked for the progress window (xprop), the frames of the
# main window, the progress window and the boxes centred on the screen, the progress
# window coming back when minimised, Alt+F4 refused by both windows during the run
# (on the main window it stops the downloads, as "Annuler" does), and every box opening
# with the keyboard focus, even with another program in front, answered with Return
# alone. The server is slow (one byte per
# 20 ms), so that the downloads last while the test looks at them.
#   window_manager_test.sh SOURCE_DIR UPDATER PORT WORK_DIR
set -euo pipefail
source_dir=$1 updater=$2 port=$3 work=$4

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
for name in a b c; do
  printf 'image %s\n' "$name" >"$work/src/$name.txt"
  (cd "$work/src" && zip -q -X "$served/$name.zip" "$name.txt")
done
server_log=$work/ftpd.log
: >"$server_log"
start_ftpd "$work/ftp" "$port" "$server_log" --drip-after 0 --drip-interval 0.02
start_xvfb
openbox >"$work/openbox.log" 2>&1 &
STARTED_PIDS+=($!)
for ((i = 0; i < 600; i++)); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; exit 1; }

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

# wait_until COMMAND...: runs the command until it succeeds, for up to 30 s.
wait_until() {
  local i
  for ((i = 0; i < 300; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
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

# openbox offers to minimise any framed window, whatever it is asked: the window comes back.
timeout 10 xdotool windowminimize --sync "$progress" 2>/dev/null || true
wait_until is_viewable "$progress" || fail "the progress window stayed minimised"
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
echo "archives fetched: $fetched of 3"
((fetched < 3)) || fail "Alt+F4 on the main window did not stop the downloads"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all window manager checks passed"
