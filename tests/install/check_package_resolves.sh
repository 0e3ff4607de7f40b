#!/usr/bin/env bash
# `apt-get install ./screenchalk_*.deb` as on a machine where nothing is installed yet:
# apt, simulating, with an empty package status, must find every dependency (and
# theirs) in the Debian archive this machine's apt knows, and install the package.
#   check_package_resolves.sh PACKAGE_DIR
# Ends with 77 (skipped) where apt has no package lists (no `apt-get update` yet).
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
debs=("$1"/screenchalk_*.deb)
[ -f "${debs[0]}" ] || { fail "no package in $1"; finish; }
if ! apt-cache show libc6 >/dev/null 2>&1; then
    echo "apt has no package lists; run apt-get update to check this"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/status"
if ! apt-get install --simulate --no-install-recommends -o Dir::State::status="$work/status" \
    -o Debug::NoLocking=1 "${debs[0]}" >"$work/log" 2>&1; then
    tail -n 30 "$work/log" >&2
    fail "apt cannot install the package on an empty system"
    finish
fi
grep -q '^Inst screenchalk ' "$work/log" || fail "apt would not install screenchalk: $(tail -n 5 "$work/log")"
# Everything the package declares comes along (one of each set of alternatives).
while read -r clause; do
    brought=
    for p in $(tr '|' '\n' <<<"$clause" | sed 's/(.*)//; s/[[:space:]]//g'); do
        grep -q "^Inst $p " "$work/log" && brought=$p
    done
    [ -n "$brought" ] || fail "apt would not bring $clause"
done < <(dpkg-deb -f "${debs[0]}" Depends | tr ',' '\n' | sed '/^[[:space:]]*$/d')
echo "apt would install $(grep -c '^Inst ' "$work/log") packages"
finish
