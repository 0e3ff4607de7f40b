#!/usr/bin/env bash
# scripts/with-wayland itself: the command runs as an ordinary user on the desktop
# it describes, its exit status comes back, no process of the desktop outlives
# the run, and a desktop that cannot start is a failure, not a skip.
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
seen=$("$with_wayland" sh -c 'id -u; echo "$WAYLAND_DISPLAY|$DISPLAY"; swaymsg -t get_outputs -r |
  tr -d " \n" | grep -o "\"current_mode\":{[^}]*}"; readlink /proc/self/ns/pid')
status=$?
check "the desktop came up" test "$status" -eq 0
user=$(sed -n 1p <<<"$seen")
vars=$(sed -n 2p <<<"$seen")
mode=$(sed -n 3p <<<"$seen")
pidns=$(sed -n 4p <<<"$seen")
check "the command runs as an ordinary user ($user)" test "${user:-0}" -ne 0
check "WAYLAND_DISPLAY and DISPLAY are set ($vars)" bash -c '[[ $0 == wayland-*"|:"* ]]' "$vars"
check "one 1920x1080 output ($mode)" bash -c '[[ $0 == *"\"width\":1920,\"height\":1080"* ]]' "$mode"
check "the namespace is known ($pidns)" test -n "$pidns"
stragglers=0
for ns in /proc/[0-9]*/ns/pid; do
  [ "$(readlink "$ns" 2>/dev/null)" = "$pidns" ] && stragglers=$((stragglers + 1))
done
check "no process of the desktop is left ($stragglers)" test "$stragglers" -eq 0

"$with_wayland" sh -c 'exit 3'
check "the command's exit status comes back" test "$?" -eq 3

# sway refuses to run as root: a desktop that cannot start.
if [ "$(id -u)" -eq 0 ]; then
  SCREENCHALK_WAYLAND_UID=0 "$with_wayland" sh -c 'echo ran; exit 0' >"${TMPDIR:-/tmp}/wayland-session-test.$$" 2>&1
  status=$?
  check "a desktop that cannot start fails the run" test "$status" -ne 0
  check "the command does not run then" bash -c '! grep -q "^ran$" "$0"' "${TMPDIR:-/tmp}/wayland-session-test.$$"
  rm -f "${TMPDIR:-/tmp}/wayland-session-test.$$"
fi

[ "$failures" -eq 0 ]
