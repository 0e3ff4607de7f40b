#!/usr/bin/env bash
# scripts/with-wayland itself: the command runs as an ordinary user on the desktop
# it describes, an output at a scale has the logical size for X11 and the device
# size for grim, its exit status comes back, no process of the desktop outlives
# the run, outputs made unpluggable go as unplugged, and a desktop that cannot
# start is a failure, not a skip.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
with_wayland=$root/scripts/with-wayland
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# What the command sees: its user, the desktop's variables, the output, and the
# namespace it runs in (to look for stragglers afterwards).
seen=$("$with_wayland" sh -c 'id -u; echo "$WAYLAND_DISPLAY|$DISPLAY|$SCREENCHALK_WAYLAND_OUTPUTS"; swaymsg -t get_outputs -r |
  tr -d " \n" | grep -o "\"current_mode\":{[^}]*}"; readlink /proc/self/ns/pid')
status=$?
check "the desktop came up" test "$status" -eq 0
user=$(sed -n 1p <<<"$seen")
vars=$(sed -n 2p <<<"$seen")
mode=$(sed -n 3p <<<"$seen")
pidns=$(sed -n 4p <<<"$seen")
check "the command runs as an ordinary user ($user)" test "${user:-0}" -ne 0
check "WAYLAND_DISPLAY, DISPLAY and the output's name are set ($vars)" \
  bash -c '[[ $0 == wayland-*"|:"*"|HEADLESS-1" ]]' "$vars"
check "one 1920x1080 output ($mode)" bash -c '[[ $0 == *"\"width\":1920,\"height\":1080"* ]]' "$mode"
check "the namespace is known ($pidns)" test -n "$pidns"
stragglers=0
for ns in /proc/[0-9]*/ns/pid; do
  [ "$(readlink "$ns" 2>/dev/null)" = "$pidns" ] && stragglers=$((stragglers + 1))
done
check "no process of the desktop is left ($stragglers)" test "$stragglers" -eq 0

# A scaled output: XWayland's screen in logical pixels, grim in device pixels.
for scaled in "2 3840x2160" "1.5 2880x1620"; do
  read -r scale mode <<<"$scaled"
  seen=$(SCREENCHALK_WAYLAND_SCALE=$scale "$with_wayland" sh -c 'xdpyinfo | grep dimensions;
    swaymsg -t get_outputs -r | tr -d " \n" | grep -o "\"scale\":[0-9.]*";
    grim /tmp/scaled.png && file /tmp/scaled.png')
  check "a desktop at scale $scale came up" test "$?" -eq 0
  check "at scale $scale XWayland's screen is 1920x1080 ($(sed -n 1p <<<"$seen"))" \
    bash -c '[[ $0 == *" 1920x1080 pixels"* ]]' "$(sed -n 1p <<<"$seen")"
  check "the output is at scale $scale ($(sed -n 2p <<<"$seen"))" \
    bash -c '[[ $0 == "\"scale\":$1" || $0 == "\"scale\":$1.0" ]]' "$(sed -n 2p <<<"$seen")" "$scale"
  check "grim gives ${mode/x/ x } device pixels ($(sed -n 3p <<<"$seen"))" \
    bash -c '[[ $0 == *", ${1/x/ x }, "* ]]' "$(sed -n 3p <<<"$seen")" "$mode"
done
# Unpluggable outputs: the desktop's sway nested in the headless one. Its outputs
# are named to the command, the projector's output window closed on the host takes
# its RandR monitor from XWayland, and one plugged in again comes at the same place
# with the same mode.
seen=$(SCREENCHALK_WAYLAND_UNPLUGGABLE=1 SCREENCHALK_WAYLAND_SECOND=1280x720+1920+0 "$with_wayland" bash -c '
  echo "$SCREENCHALK_WAYLAND_OUTPUTS"
  xrandr --listmonitors | sed 1d | awk "{print \$3}" | xargs
  swaymsg -q -s "$SCREENCHALK_WAYLAND_HOST_SWAYSOCK" "[title=\"WL-2\$\"] kill"
  for _ in $(seq 1 100); do [ "$(xrandr --listmonitors | head -n 1)" = "Monitors: 1" ] && break; sleep 0.05; done
  swaymsg -t get_outputs -r | grep -c "\"name\": \"WL-"
  xrandr --listmonitors | head -n 1
  swaymsg -q create_output
  for _ in $(seq 1 100); do [ "$(xrandr --listmonitors | head -n 1)" = "Monitors: 2" ] && break; sleep 0.05; done
  xrandr --listmonitors | sed 1d | awk "{print \$3}" | xargs
  grim -o WL-3 /tmp/third.png && file /tmp/third.png; grim /tmp/all.png && file /tmp/all.png')
check "an unpluggable desktop came up" test "$?" -eq 0
check "its outputs are WL-1 and WL-2 ($(sed -n 1p <<<"$seen"))" test "$(sed -n 1p <<<"$seen")" = "WL-1 WL-2"
check "XWayland offers both ($(sed -n 2p <<<"$seen"))" \
  test "$(sed -n 2p <<<"$seen")" = "1920/508x1080/286+0+0 1280/339x720/190+1920+0"
check "the projector unplugged leaves one output ($(sed -n 3p <<<"$seen"))" test "$(sed -n 3p <<<"$seen")" = 1
check "and one RandR monitor ($(sed -n 4p <<<"$seen"))" test "$(sed -n 4p <<<"$seen")" = "Monitors: 1"
check "plugged in again at its place ($(sed -n 5p <<<"$seen"))" \
  test "$(sed -n 5p <<<"$seen")" = "1920/508x1080/286+0+0 1280/339x720/190+1920+0"
check "grim reads the new output ($(sed -n 6p <<<"$seen"))" \
  bash -c '[[ $0 == *", 1280 x 720, "* ]]' "$(sed -n 6p <<<"$seen")"
check "grim reads the whole desktop ($(sed -n 7p <<<"$seen"))" \
  bash -c '[[ $0 == *", 3200 x 1080, "* ]]' "$(sed -n 7p <<<"$seen")"
SCREENCHALK_WAYLAND_UNPLUGGABLE=yes "$with_wayland" sh -c 'exit 0' 2>/dev/null
check "SCREENCHALK_WAYLAND_UNPLUGGABLE other than 0 or 1 is refused" test "$?" -eq 2
SCREENCHALK_WAYLAND_DESKTOP=kde SCREENCHALK_WAYLAND_UNPLUGGABLE=1 "$with_wayland" sh -c 'exit 0' 2>/dev/null
check "unpluggable outputs off sway are refused" test "$?" -eq 2

SCREENCHALK_WAYLAND_SCALE=big "$with_wayland" sh -c 'exit 0' 2>/dev/null
check "a scale that is no number is refused" test "$?" -eq 2

SCREENCHALK_WAYLAND_DESKTOP=unity "$with_wayland" sh -c 'exit 0' 2>/dev/null
check "an unknown desktop is refused" test "$?" -eq 2
SCREENCHALK_WAYLAND_DESKTOP=gnome SCREENCHALK_WAYLAND_SCALE=2 "$with_wayland" sh -c 'exit 0' 2>/dev/null
check "GNOME at another scale than 1 is refused" test "$?" -eq 2

# GNOME Shell and KWin: the command as an ordinary user on the desktop's own X
# display, the portal of that desktop answering a non-interactive screenshot (a
# picture of the whole output where that desktop puts its pictures), and nothing
# of the desktop left afterwards.
for desktop in gnome kde; do
  seen=$(SCREENCHALK_WAYLAND_DESKTOP=$desktop "$with_wayland" bash -c '
    id -u; echo "$WAYLAND_DISPLAY|$DISPLAY|$XDG_CURRENT_DESKTOP"; xdpyinfo | grep dimensions
    gdbus call --session --dest org.freedesktop.portal.Desktop \
      --object-path /org/freedesktop/portal/desktop \
      --method org.freedesktop.portal.Screenshot.Screenshot "" \
      "{\"handle_token\": <\"t\">, \"interactive\": <false>}" >/dev/null
    for _ in $(seq 1 150); do
      picture=$(find "$HOME" -name "Screenshot*.png" -size +0 | head -n 1)
      [ -n "$picture" ] && break
      sleep 0.1
    done
    sleep 0.5
    echo "${picture#$HOME/}"; file "$picture"; readlink /proc/self/ns/pid')
  check "$desktop came up" test "$?" -eq 0
  user=$(sed -n 1p <<<"$seen")
  vars=$(sed -n 2p <<<"$seen")
  dims=$(sed -n 3p <<<"$seen")
  picture=$(sed -n 4p <<<"$seen")
  kind=$(sed -n 5p <<<"$seen")
  pidns=$(sed -n 6p <<<"$seen")
  check "on $desktop the command runs as an ordinary user ($user)" test "${user:-0}" -ne 0
  check "on $desktop WAYLAND_DISPLAY, DISPLAY and the desktop's name are set ($vars)" \
    bash -c '[[ $0 == wayland-*"|:"*"|"?* ]]' "$vars"
  check "on $desktop the X screen is 1920x1080 ($dims)" bash -c '[[ $0 == *" 1920x1080 pixels"* ]]' "$dims"
  case $desktop in
    gnome) where='Screenshot.png' ;;
    kde) where='Pictures/Screenshot_*.png' ;;
  esac
  check "on $desktop the portal's picture is $where ($picture)" bash -c '[[ $0 == $1 ]]' "$picture" "$where"
  check "on $desktop the picture is 1920 x 1080 ($kind)" bash -c '[[ $0 == *", 1920 x 1080, "* ]]' "$kind"
  stragglers=0
  for ns in /proc/[0-9]*/ns/pid; do
    [ -n "$pidns" ] && [ "$(readlink "$ns" 2>/dev/null)" = "$pidns" ] && stragglers=$((stragglers + 1))
  done
  check "no process of $desktop is left ($stragglers)" test "$stragglers" -eq 0
done

"$with_wayland" sh -c 'exit 3'
check "the command's exit status comes back" test "$?" -eq 3

# sway refuses to run as root: a desktop that cannot start. (So does a GNOME or
# KDE desktop whose packages are missing: with-wayland says which and fails.)
if [ "$(id -u)" -eq 0 ]; then
  SCREENCHALK_WAYLAND_UID=0 "$with_wayland" sh -c 'echo ran; exit 0' >"${TMPDIR:-/tmp}/wayland-session-test.$$" 2>&1
  status=$?
  check "a desktop that cannot start fails the run" test "$status" -ne 0
  check "the command does not run then" bash -c '! grep -q "^ran$" "$0"' "${TMPDIR:-/tmp}/wayland-session-test.$$"
  rm -f "${TMPDIR:-/tmp}/wayland-session-test.$$"
fi

[ "$failures" -eq 0 ]
