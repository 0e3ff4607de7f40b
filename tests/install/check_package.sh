#!/usr/bin/env bash
# Builds the Debian package with `cpack -G DEB` and checks it: its name, its control
# fields, its dependency list (what the program links and what it loads or reads at
# run time) and its contents, unpacked like dpkg does.
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION OUT_DIR
# Leaves the package in OUT_DIR for check_package_resolves.sh.
set -uo pipefail
build=$1 src=$2 version=$3 out=$4
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out/cpack") >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "cpack -G DEB failed"
    finish
fi
arch=$(dpkg --print-architecture)
deb=$out/cpack/screenchalk_${version}_${arch}.deb
found=$(cd "$out/cpack" && ls -- *.deb 2>/dev/null)
if [ "$found" != "$(basename "$deb")" ]; then
    fail "expected exactly $(basename "$deb"), cpack made: ${found:-nothing}"
    finish
fi
mv "$deb" "$out/"
deb=$out/$(basename "$deb")

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = screenchalk ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
field Maintainer | grep -Eq '^[^<]+ <[^@> ]+@[^> ]+>$' || fail "Maintainer: '$(field Maintainer)'"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "Description has no long text: $description"

# Dependencies: the package names, alternatives and versions stripped.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | sed '/^$/d' | sort -u)
echo "Depends: $(echo $depends)"
needed=(
    libqt6core6 libqt6gui6 libqt6widgets6 # linked
    libqt6svg6                            # plugins that draw the SVG buttons and icon
    qt6-qpa-plugins                       # the X11 platform plugin
    qt6-translations-l10n                 # Japanese texts in the save dialog
    libjpeg62-turbo libcanberra0 libx11-6 libxext6 libc6 libstdc++6
    sound-theme-freedesktop               # the chime's sound file
    fonts-noto-cjk                        # Japanese glyphs
)
for p in "${needed[@]}"; do
    grep -qx -- "$p" <<<"$depends" || fail "Depends lacks $p"
done

# Contents.
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/contents"
expected=(./usr/bin/screenchalk ./usr/share/applications/screenchalk.desktop
    ./usr/share/icons/hicolor/scalable/apps/screenchalk.svg)
for size in "${icon_sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/screenchalk.png")
done
for path in "${expected[@]}"; do
    grep -q " $path\$" "$work/contents" || fail "package lacks $path"
done
grep -q '^-rwxr-xr-x root/root ./usr/bin/screenchalk$' "$work/contents" ||
    fail "program not executable or not root-owned: $(grep screenchalk\$ "$work/contents")"
stray=$(awk '$3 !~ /^\.\/usr\// && $3 != "./"' "$work/contents")
[ -z "$stray" ] || fail "package installs outside /usr: $stray"

dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin/screenchalk
file -b "$bin" | grep -q ', stripped' || fail "program is not stripped: $(file -b "$bin")"
check_tree "$work/root/usr" "$src"

# Every library the program links is found, and the package that holds it is among
# the dependencies.
for lib in $(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }'); do
    # The dynamic loader is named by its full path in ldd's list (it is libc6's,
    # which the dependencies hold anyway); a library that uses thread-local storage
    # names it among its needs.
    path=$(ldd "$bin" | awk -v l="$lib" '$1 == l { print $3 } $1 ~ ("/" l "$") { print $1 }')
    if [ -z "$path" ] || [ "$path" = "not" ]; then
        fail "library $lib not found"
        continue
    fi
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null)
    owner=${owner%%:*}
    [ -n "$owner" ] || { fail "no Debian package holds $path"; continue; }
    grep -qx -- "$owner" <<<"$depends" || fail "links $lib from $owner, which Depends lacks"
done
check_starts "$bin"
finish
