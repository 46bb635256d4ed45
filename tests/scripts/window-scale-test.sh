#!/usr/bin/env bash
# The editor's window at each interface scale, in real X windows: the Standalone, or the LV2 in jalv.gtk3.
# With 150 % stored in the user settings, the editor's window must be the editor's size times 1.5 (in the
# Standalone, with the window's own frame, which scales too; in jalv, the plug-in's window that jalv
# embeds), wholly inside the host's top-level window, on the screen. Then the test chooses, with the mouse
# in the editor's footer as a user would, 80 %, 100 % and 150 %, and at 150 % the "Hide Signal" and
# "Waveform In+Out" display modes, and checks the windows after each choice. Each choice is clicked where
# the footer lies at the scale in force, so a cut-off footer fails the test too.
#
#   window-scale-test.sh standalone STANDALONE_PROGRAM [SCREENSHOT_DIR]
#   window-scale-test.sh lv2 LV2_BUNDLE_FOLDER [SCREENSHOT_DIR]
#
# Starts its own Xvfb (and, for jalv, a JACK server with the dummy driver under a private name) and stops
# everything it started. The user settings go to a scratch home. Exits 77 (skipped) when a program it
# needs is missing. With SCREENSHOT_DIR (or QUELLAR2_SCREENSHOT_DIR), saves a PNG of the window after each
# step.
set -euo pipefail
host=${1:?usage: $0 standalone|lv2 TARGET [SCREENSHOT_DIR]}
target=${2:?usage: $0 standalone|lv2 TARGET [SCREENSHOT_DIR]}
shots=${3:-${QUELLAR2_SCREENSHOT_DIR:-}}
uri=https://corvane.example/plugins/Quellar2

need() {
  for program in "$@"; do
    command -v "$program" >/dev/null || {
      echo "SKIPPED: $program is not installed (tools/install-deps.sh installs it)"
      exit 77
    }
  done
}
need Xvfb xdotool xwininfo timeout
case "$host" in
  standalone) [ -x "$target" ] || { echo "no Standalone program at $target" >&2; exit 1; } ;;
  lv2)
    need jalv.gtk3 jackd
    [ -d "$target" ] || { echo "no LV2 bundle folder at $target" >&2; exit 1; }
    target=$(cd "$target" && pwd) # lilv takes only absolute paths
    ;;
  *) echo "unknown host $host" >&2; exit 2 ;;
esac
if [ -n "$shots" ]; then
  need import
  mkdir -p "$shots"
fi

work=$(mktemp -d)
started=()
cleanup() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "${started[i]}" 2>/dev/null || break; sleep 0.1; done
    kill -9 "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
  done
  exit 1
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds or the time is up.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# A display of our own, on whichever number is free.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
started+=($!)
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
export HOME=$work/home
# The hosts stay off the machine's sound devices: no JACK server started on demand, and an ALSA
# configuration that names no device.
export JACK_NO_START_SERVER=1
: >"$work/alsa.conf"
export ALSA_CONFIG_PATH=$work/alsa.conf
settings=$HOME/.config/Corvane/Quellar2/Quellar2.settings
mkdir -p "$(dirname "$settings")"
cat >"$settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="ui_scaling" val="3"/>
  <VALUE name="visualization" val="4"/>
</PROPERTIES>
XML

if [ "$host" = lv2 ]; then
  export JACK_DEFAULT_SERVER=quellar2-scale-$$
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
  started+=($!)
  if command -v jack_wait >/dev/null; then
    timeout 20 jack_wait -w -s "$JACK_DEFAULT_SERVER" >/dev/null 2>&1 || fail "the JACK server did not start"
  else
    sleep 2
  fi
  LV2_PATH=$target jalv.gtk3 "$uri" </dev/null >"$work/host.log" 2>&1 &
else
  "$target" </dev/null >"$work/host.log" 2>&1 &
fi
started+=($!)
host_pid=$!

window_id() { xdotool search --name '^Quellar2$' 2>/dev/null | head -n 1; }
found_window() { window=$(window_id) && [ -n "$window" ]; }
wait_for 30 found_window || fail "the $host window did not appear"

# The editor's own window: the host's top-level window itself (the Standalone draws the editor into it),
# or the innermost window embedded in it (jalv.gtk3 embeds the plug-in's window in a widget of its own).
editor_window() {
  xwininfo -tree -id "$window" | awk '
    /^ *0x[0-9a-f]+ / && / [0-9]+x[0-9]+[+-]/ {
      match($0, /^ */)
      if (RLENGTH > depth) { depth = RLENGTH; id = $1 }
    }
    END { print id }'
}

# rect ID PREFIX: the window's position on the screen and its size, into PREFIX_x, _y, _w, _h.
rect() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  printf -v "$2_x" '%s' "$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")"
  printf -v "$2_y" '%s' "$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")"
  printf -v "$2_w" '%s' "$(awk '/Width:/ {print $NF}' <<<"$info")"
  printf -v "$2_h" '%s' "$(awk '/Height:/ {print $NF}' <<<"$info")"
}

# Reads the top-level window (top_*) and the editor's window (ed_*).
geometry() {
  rect "$window" top || return 1
  local inner
  inner=$(editor_window)
  if [ -n "$inner" ]; then rect "$inner" ed || return 1; else rect "$window" ed || return 1; fi
}

# The Standalone draws a frame around the editor in its own window (a border, a title bar, perhaps a
# notice), scaled with the editor; it is measured at 100 %, and until then the window must hold the
# editor and a plausible frame. The plug-in's window in jalv.gtk3 is the editor alone (jalv's menu bar
# lies outside it).
frame_w=0
frame_h=0
frame_known=$([ "$host" = standalone ] && echo 0 || echo 1)

# near A B: whether A and B differ by at most 2 pixels.
near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]; }

# The editor's window for an editor of EW x EH at PERCENT, frame included, into ew_px, eh_px.
expected() {
  ew_px=$(((($1 + frame_w) * $3 + 50) / 100))
  eh_px=$(((($2 + frame_h) * $3 + 50) / 100))
}

# fits EW EH PERCENT: whether the editor's window has the editor's size at the scale, lies wholly inside
# the top-level window, and the top-level window lies on the screen.
fits() {
  geometry || return 1
  if [ "$frame_known" = 0 ]; then
    [ "$ed_w" -ge $(($1 * $3 / 100)) ] && [ "$ed_w" -le $((($1 + 20) * $3 / 100)) ] &&
      [ "$ed_h" -ge $(($2 * $3 / 100)) ] && [ "$ed_h" -le $((($2 + 120) * $3 / 100)) ] || return 1
  else
    expected "$1" "$2" "$3"
    near "$ed_w" "$ew_px" && near "$ed_h" "$eh_px" || return 1
  fi
  [ "$ed_x" -ge "$top_x" ] && [ "$ed_y" -ge "$top_y" ] &&
    [ $((ed_x + ed_w)) -le $((top_x + top_w)) ] && [ $((ed_y + ed_h)) -le $((top_y + top_h)) ] &&
    [ "$top_x" -ge 0 ] && [ "$top_y" -ge 0 ] &&
    [ $((top_x + top_w)) -le 1920 ] && [ $((top_y + top_h)) -le 1080 ]
}

results=()
measured=()
# check LABEL EW EH PERCENT: waits for the windows to settle at the editor's size at the scale.
check() {
  local label=$1 need
  if ! wait_for 10 fits "$2" "$3" "$4"; then
    geometry || true
    if [ "$frame_known" = 0 ]; then
      need="at least $(($2 * $4 / 100))x$(($3 * $4 / 100))"
    else
      expected "$2" "$3" "$4"
      need="${ew_px}x${eh_px}"
    fi
    fail "$host, $label: the editor's window is ${ed_w}x${ed_h} at +${ed_x}+${ed_y} in a top-level window" \
      "of ${top_w}x${top_h} at +${top_x}+${top_y}; an editor of $2x$3 at $4 % needs $need, wholly inside," \
      "on the 1920x1080 screen"
  fi
  sleep 0.5 # it must stay so
  fits "$2" "$3" "$4" || fail "$host, $label: the window did not keep its size (now ${ed_w}x${ed_h})"
  results+=("$label: editor's window ${ed_w}x${ed_h}, top-level ${top_w}x${top_h}")
  measured+=("$label $ed_w $ed_h $2 $3 $4")
  if [ -n "$shots" ]; then
    import -window root -crop "${top_w}x${top_h}+${top_x}+${top_y}" +repage "$shots/$host-$label.png"
  fi
}

# choose BOX_FROM_RIGHT ITEM ITEMS PERCENT: clicks the footer's box whose centre lies BOX_FROM_RIGHT
# editor pixels left of the editor's right edge, then item ITEM (from 0) of its ITEMS in the menu that
# opens. The editor's bottom right corner is its window's, inside the frame's border.
choose() {
  local from_right=$1 item=$2 items=$3 percent=$4 border=$((frame_w / 2)) menu info
  geometry
  local x=$((ed_x + ed_w - (from_right + border) * percent / 100))
  local y=$((ed_y + ed_h - (9 + border) * percent / 100))
  found_menu() { menu=$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null | head -n 1) && [ -n "$menu" ]; }
  xdotool mousemove "$x" "$y"
  local attempt
  for attempt in 1 2 3; do
    sleep 0.3
    xdotool click 1
    wait_for 4 found_menu && break
  done
  found_menu || fail "$host: no menu opened on a click at $x,$y (editor's window ${ed_w}x${ed_h}" \
    "at +${ed_x}+${ed_y})"
  sleep 0.3
  rect "$menu" menu || fail "$host: the menu went away"
  # JUCE's menu highlights the item under the mouse from a timer and a click chooses the highlighted one:
  # rest on the item first, and click again should a busy machine have let the first click go by.
  xdotool mousemove $((menu_x + menu_w / 2)) $((menu_y + menu_h * (2 * item + 1) / (2 * items)))
  menu_gone() { ! xwininfo -id "$menu" 2>/dev/null | grep -q "IsViewable"; }
  for attempt in 1 2 3; do
    sleep 0.3
    xdotool click 1
    wait_for 4 menu_gone && break
  done
  menu_gone || fail "$host: the menu did not close"
  xdotool mousemove 1919 1079 # out of the way of the windows
}

scaling=36   # "UI Scaling:" box, from the editor's right edge
display=191  # "Visualization:" box

check stored-150 650 515 150
choose $scaling 0 3 150
check chosen-80 650 515 80
choose $scaling 1 3 80
check chosen-100 650 515 100
if [ "$frame_known" = 0 ]; then
  frame_w=$((ed_w - 650))
  frame_h=$((ed_h - 515))
  frame_known=1
  # The frame now known, the windows measured before must have held the editor in that frame, at their
  # scale.
  for m in "${measured[@]}"; do
    read -r label mw mh ew eh percent <<<"$m"
    expected "$ew" "$eh" "$percent"
    near "$mw" "$ew_px" && near "$mh" "$eh_px" ||
      fail "$host, $label: the window was ${mw}x${mh}; an editor of ${ew}x${eh} in a frame of" \
        "${frame_w}x${frame_h} at $percent % needs ${ew_px}x${eh_px}"
  done
fi
choose $scaling 2 3 100
check chosen-150 650 515 150
choose $display 3 5 150
check hide-signal-150 650 350 150
choose $display 0 5 150
check waveform-150 650 515 150

kill -0 "$host_pid" 2>/dev/null || fail "the $host host exited"
echo "$host window at each scale (frame ${frame_w}x${frame_h}):"
printf '  %s\n' "${results[@]}"
