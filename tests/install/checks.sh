# Checks shared by the install and package tests: an installed tree under a prefix
# (the output of `cmake --install`, or a Debian package unpacked) as a desktop and a
# person meet it. Each check prints what is wrong and counts it in $failures.
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The sizes the icon is rendered in; a desktop picks the nearest.
icon_sizes=(16 24 32 48 64 128 256)

# check_tree PREFIX SOURCE_DIR: program, menu entry and icons where a desktop looks.
check_tree() {
    local prefix=$1 src=$2
    local bin=$prefix/bin/screenchalk entry=$prefix/share/applications/screenchalk.desktop
    [ -x "$bin" ] || fail "no executable program at $bin"
    [ -f "$entry" ] || { fail "no menu entry at $entry"; return; }

    # desktop-file-validate reports errors with a non-zero status, warnings and
    # hints on its output; the entry must draw none of them.
    local report
    if ! report=$(desktop-file-validate "$entry" 2>&1) || [ -n "$report" ]; then
        fail "desktop-file-validate: ${report:-failed}"
    fi

    local key
    for key in 'Type=Application' 'Name=' 'Name\[ja\]=' 'Comment=' 'Comment\[ja\]=' \
        'Categories=(.*;)?Graphics;'; do
        grep -Eq "^${key}" "$entry" || fail "menu entry has no line ${key}"
    done
    # The Japanese texts are Japanese, not the English ones copied.
    grep -E '^(Name|Comment)\[ja\]=' "$entry" | LC_ALL=C.UTF-8 grep -qP '[\x{3040}-\x{30ff}\x{4e00}-\x{9fff}]' ||
        fail "menu entry's Japanese name and comment hold no Japanese text"

    # The entry starts the installed program and names the installed icon.
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ "$exec" = screenchalk ] || fail "menu entry starts '$exec', not the installed program"
    [ -x "$prefix/bin/$exec" ] || fail "menu entry's program $exec is not in $prefix/bin"
    [ -n "$icon" ] || fail "menu entry names no icon"

    local hicolor=$prefix/share/icons/hicolor
    cmp -s "$hicolor/scalable/apps/$icon.svg" "$src/src/resources/app/screenchalk.svg" ||
        fail "scalable icon missing or not the program's own SVG"
    local size png info alpha
    for size in "${icon_sizes[@]}"; do
        png=$hicolor/${size}x${size}/apps/$icon.png
        info=$(file -b "$png" 2>&1)
        case $info in
        "PNG image data, $size x $size, 8-bit/color RGBA"*) ;;
        *) fail "icon $png: expected a $size x $size PNG with alpha, found: $info"; continue ;;
        esac
        # A picture, not an empty square: partly opaque, transparent round it.
        alpha=$(convert "$png" -alpha extract -format '%[fx:mean]' info: 2>&1)
        awk -v a="$alpha" 'BEGIN { exit !(a > 0.25 && a < 0.9) }' ||
            fail "icon $png: mean opacity $alpha (blank or without a transparent surround)"
    done

    # Nothing ties the program to the build tree.
    if objdump -p "$bin" | grep -E 'R(UN)?PATH' | grep -q "/build"; then
        fail "program keeps a library path into the build tree: $(objdump -p "$bin" | grep -E 'R(UN)?PATH')"
    fi
}

# check_starts BIN: the program starts from where it was installed (every library and
# plugin found) and keeps running until it is stopped.
check_starts() {
    local bin=$1 log status
    log=$(mktemp)
    QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$bin" >"$log" 2>&1 && status=0 || status=$?
    # 124: still running when the time ran out, as a program waiting for a click is.
    if [ "$status" -ne 124 ]; then
        fail "$bin ended by itself (status $status): $(head -c 2000 "$log")"
    fi
    rm -f "$log"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
