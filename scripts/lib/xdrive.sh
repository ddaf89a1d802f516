# Drives the updater on an X display the way a user does: find a window by its exact
# title, give it the keyboard focus, press Return. Sourced by scripts/demo and the GUI
# test; the caller owns the cleanup trap and calls stop_started at exit.
# Needs: Xvfb, xdotool, ImageMagick's import; start_openbox needs openbox, xprop and xmessage.

STARTED_PIDS=()

# Stops what this shell started, newest first, by process id.
stop_started() {
  local i pid
  for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${STARTED_PIDS[i]}
    if kill -0 "$pid" 2>/dev/null; then
      # A test may have stopped it (SIGSTOP) when it failed.
      kill "$pid" 2>/dev/null || true
      kill -CONT "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  STARTED_PIDS=()
}

# Starts Xvfb on a free display and exports DISPLAY. The search starts at a number
# derived from our process id, away from the low numbers other scripts like to
# hard-code; a display taken meanwhile makes Xvfb exit, and the next one is tried.
# Xvfb writes the number to fd 3 once it accepts connections. -noreset: by default the
# server resets when its last client leaves, and a program connecting during the
# reset (right after an xdpyinfo check, say) is refused.
start_xvfb() {
  local numfile display pid tries
  numfile=$(mktemp)
  for ((display = 200 + $$ % 500; display < 1000; display++)); do
    [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]] && continue
    : >"$numfile"
    Xvfb ":$display" -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$numfile" 2>/dev/null &
    pid=$!
    tries=0
    while [[ ! -s $numfile ]] && kill -0 "$pid" 2>/dev/null && ((tries++ < 100)); do sleep 0.1; done
    if [[ -s $numfile ]]; then
      STARTED_PIDS+=("$pid")
      export DISPLAY=":$display"
      rm -f "$numfile"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "$numfile"
  echo "Xvfb did not start" >&2
  return 1
}

# Starts openbox on DISPLAY, its output in $1, and returns once it manages new windows:
# openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its event loop runs, and a
# map request that reaches it meanwhile can sit in its queue until some other event
# wakes it. So a probe window is shown and the root touched (which wakes openbox) until
# the probe is managed; 60 s at most.
start_openbox() {
  local log=$1 probe i
  openbox >"$log" 2>&1 &
  STARTED_PIDS+=($!)
  for ((i = 0; i < 600; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xmessage -title vrln-openbox-probe probe 2>/dev/null &
  probe=$!
  for ((i = 0; i < 600; i++)); do
    [[ -n $(find_window vrln-openbox-probe) ]] && break
    xprop -root -f VRLN_WAKE_WINDOW_MANAGER 32c -set VRLN_WAKE_WINDOW_MANAGER "$i" 2>/dev/null || true
    sleep 0.1
  done
  kill "$probe" 2>/dev/null || true
  wait "$probe" 2>/dev/null || true
  xprop -root -remove VRLN_WAKE_WINDOW_MANAGER 2>/dev/null || true
  ((i < 600)) || { echo "openbox did not start managing windows" >&2; return 1; }
}

# Makes sure DISPLAY answers, starting a new Xvfb when it does not. On a shared machine
# our display has been seen to vanish between runs (its socket cleaned away by someone
# else's clean-up), so each run checks before it starts the program.
ensure_display() {
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "display $DISPLAY does not answer; starting another Xvfb" >&2
    start_xvfb
  fi
}

# Prints the id of a visible window whose title is exactly $1, or nothing; succeeds in
# both cases, so callers under `set -e` can ask freely.
find_window() {
  local pattern
  pattern=$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g')
  # sed, not head, which could end xdotool by SIGPIPE and fail the pipeline.
  { xdotool search --onlyvisible --name "^${pattern}\$" 2>/dev/null || true; } | sed -n 1p
}

# Waits up to $2 seconds (default 30) for the window titled $1; prints its id.
wait_window() {
  local title=$1 limit=${2:-30} wid="" waited=0
  while [[ -z $wid ]]; do
    wid=$(find_window "$title")
    [[ -n $wid ]] && break
    if ((waited++ >= limit * 10)); then
      echo "no window titled '$title' after ${limit}s" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$wid"
}

# Gives the window the keyboard focus and presses Return in it. Without a window
# manager (bare Xvfb) focusing is the X server's own SetInputFocus.
press_return() {
  local wid=$1
  xdotool windowraise "$wid" 2>/dev/null || true
  timeout 5 xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  sleep 0.2
  xdotool key --clearmodifiers Return
}

# Whether window $1 is still mapped and viewable.
is_viewable() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Saves what the screen shows of window $1 as PNG $2. A window that goes away meanwhile
# costs the picture, never the run.
screenshot() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return 0
  [[ -n ${WIDTH:-} ]] || return 0
  timeout 10 import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "png:$2" 2>/dev/null ||
    echo "screenshot $2 not taken" >&2
}

# Saves window $2 of process $1 as PNG $3 with the process stopped meanwhile, so that a
# window shown only briefly (the progress window during a short installation) stays as
# it is until the picture is taken.
frozen_screenshot() {
  kill -STOP "$1" 2>/dev/null || return 0
  screenshot "$2" "$3"
  kill -CONT "$1" 2>/dev/null || true
  [[ -e $3 ]] || echo "no picture $(basename "$3"): the window went before it was taken" >&2
}

# Reads xev's root events on stdin and photographs the progress window of process $1
# into folder $2 as soon as each phase maps it (progress-download.png,
# progress-install.png): installing small archives may show it for less than a round
# of drive_updater's loop. Top-level windows are children of the root without a window
# manager, as under the demo's Xvfb.
watch_progress() {
  local pid=$1 shots=$2 line mapped="" title
  while read -r line; do
    if [[ $line == "MapNotify event"* ]]; then
      mapped=1
      continue
    fi
    [[ -n $mapped && $line =~ window\ (0x[0-9a-f]+),\ override\ NO ]] || { mapped=""; continue; }
    mapped=""
    title=$(xdotool getwindowname "$((BASH_REMATCH[1]))" 2>/dev/null) || continue
    # A moment for the window's first paint, short enough to catch a brief phase.
    case $title in
      "Téléchargement des fichiers...") sleep 0.05 && frozen_screenshot "$pid" "$((BASH_REMATCH[1]))" "$shots/progress-download.png" ;;
      "Installation des fichiers...") sleep 0.05 && frozen_screenshot "$pid" "$((BASH_REMATCH[1]))" "$shots/progress-install.png" ;;
    esac
  done
}

# Answers box $1 with Return, pressing again should the key arrive before the box took
# the focus; fails when the box is still there after five tries.
answer_box() {
  local wid=$1 attempt i
  for attempt in 1 2 3 4 5; do
    press_return "$wid"
    for i in $(seq 20); do
      is_viewable "$wid" || return 0
      sleep 0.1
    done
  done
  return 1
}

# Presses Return on the main window, then answers every message box until process $1
# ends. Prints one line per box ("box: Title") and, when $2 names a folder, saves
# screenshots there: main-window.png, progress-*.png, and box-N-<title>.png.
# Returns 1 when the process is still running after $3 seconds (default 600).
drive_updater() {
  local pid=$1 shots=${2:-} limit=${3:-600}
  local main_title='Mise à jour de "Vorlena" par Internet'
  local xev_pid="" watcher_pid="" events=""
  if [[ -n $shots ]]; then
    events=$(mktemp -u)
    mkfifo "$events"
    watch_progress "$pid" "$shots" <"$events" &
    watcher_pid=$!
    stdbuf -oL xev -root -event substructure >"$events" 2>/dev/null &
    xev_pid=$!
    STARTED_PIDS+=("$xev_pid")
  fi
  local wid
  wid=$(wait_window "$main_title" 60) || return 1
  if [[ -n $shots ]]; then sleep 0.5; screenshot "$wid" "$shots/main-window.png"; fi
  press_return "$wid"
  local boxes=0 started=$SECONDS title
  while kill -0 "$pid" 2>/dev/null; do
    if ((SECONDS - started > limit)); then
      echo "the updater is still running after ${limit}s" >&2
      return 1
    fi
    for title in Erreur Information Confirmation; do
      wid=$(find_window "$title")
      [[ -z $wid ]] && continue
      boxes=$((boxes + 1))
      echo "box: $title"
      if [[ -n $shots ]]; then sleep 0.3; screenshot "$wid" "$shots/box-$boxes-$title.png"; fi
      if ! answer_box "$wid" && kill -0 "$pid" 2>/dev/null; then
        echo "the box '$title' does not answer Return" >&2
        return 1
      fi
    done
    sleep 0.1
  done
  if [[ -n $xev_pid ]]; then
    kill "$xev_pid" 2>/dev/null || true
    wait "$watcher_pid" 2>/dev/null || true
    rm -f "$events"
  fi
}
