#!/usr/bin/env bash
# `cmake --install` of a built tree, staged as a package does (prefix /usr under
# DESTDIR) and into a prefix of its own: program, menu entry and icons in place, the
# entry valid, the installed program starts.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1 src=$2
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! DESTDIR=$work/staged cmake --install "$build" --prefix /usr >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "cmake --install with DESTDIR failed"
    finish
fi
check_tree "$work/staged/usr" "$src"
outside=$(cd "$work/staged" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
check_starts "$work/staged/usr/bin/screenchalk"

# Every destination is relative to the prefix, so any prefix works.
if ! cmake --install "$build" --prefix "$work/prefix" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "cmake --install --prefix failed"
    finish
fi
check_tree "$work/prefix" "$src"
finish
