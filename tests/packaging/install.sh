#!/usr/bin/env bash
# Installs the build into a staging folder as the Debian package does (prefix /usr), checks the
# layout and the desktop files, then starts the installed program from another folder under Xvfb:
# it must find its plug-ins (a PNG) and its archivers (a ZIP) beside its real self.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
n=91; while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n+1)); done
xvfb=
pids=()
cleanup() {
    local status=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
    rm -rf "$work" || true
    exit $status
}
trap cleanup EXIT

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
lib=$stage/usr/lib/pictlane
expected=(usr/lib/pictlane/pictlane usr/lib/pictlane/def.jpg usr/lib/pictlane/PL2.hlp
    usr/share/applications/pictlane.desktop usr/share/mime/packages/pictlane-crypted-jpeg.xml
    usr/share/metainfo/jp.korvane.Pictlane.metainfo.xml usr/share/icons/hicolor/scalable/apps/pictlane.svg)
for m in unlha32 unzip32 lmzip32 zip32j cab32 tar32 unrar32 unarj32j; do expected+=(usr/lib/pictlane/$m.so); done
for p in ifpng ifgif iftiff ifwebp ifavif ifheif ifjxl; do expected+=(usr/lib/pictlane/$p.spi); done
for s in 16 24 32 48 64 128 256; do expected+=(usr/share/icons/hicolor/${s}x${s}/apps/pictlane.png); done
for f in "${expected[@]}"; do [ -e "$stage/$f" ] || { echo "not installed: /$f"; exit 1; }; done
[ "$(readlink "$stage/usr/bin/pictlane")" = ../lib/pictlane/pictlane ] || { echo "no launcher in /usr/bin"; exit 1; }
echo "layout: ${#expected[@]} files and the launcher"
# Nothing shipped or built searches a path of its own for libraries: an empty entry is the working
# folder, where a dropped libz.so.1 would be loaded.
for f in "$lib"/pictlane "$lib"/*.so "$lib"/*.spi "$build"/bin/pictlane "$build"/bin/*.so "$build"/bin/*.spi; do
    if readelf -d "$f" | grep -E '\((RPATH|RUNPATH)\)'; then echo "$f carries a library search path"; exit 1; fi
done
desktop-file-validate "$stage/usr/share/applications/pictlane.desktop"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/jp.korvane.Pictlane.metainfo.xml" >/dev/null
fi

Xvfb :$n -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 & xvfb=$!
export DISPLAY=:$n HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data TMPDIR=$work/tmp
export XDG_RUNTIME_DIR=$work/run LANG=C.UTF-8
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
convert=$(command -v convert-im6.q16 || command -v convert)
for i in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# How many pixels of colour the screen shows, looked for a few times (a busy machine paints late).
shown() {
    local colour=$1 least=$2 count=0
    for attempt in $(seq 20); do
        sleep 0.5
        import -window root "$work/shot.png"
        count=$("$convert" "$work/shot.png" -fuzz 4% -fill black +opaque "$colour" -fill white -opaque "$colour" \
            -format '%[fx:int(mean*w*h+0.5)]' info:)
        [ "$count" -gt "$least" ] && return 0
    done
    echo "$colour: $count pixels"
    return 1
}

"$convert" -size 300x200 xc:'#00ff00' -type TrueColor "PNG24:$work/green.png"
(cd / && exec "$stage/usr/bin/pictlane" "$work/green.png") & pids+=($!)
shown '#00FF00' 50000 || { echo "the installed program did not show a PNG: its plug-ins were not found"; exit 1; }
echo "plug-ins found"
kill "${pids[@]}"; wait "${pids[@]}" 2>/dev/null || true; pids=()

# The ZIP fixture's a.jpg is red, 40 x 30.
(cd / && exec "$stage/usr/bin/pictlane" "$source/tests/archive/fixtures/view.zip") & pids+=($!)
xdotool search --sync --onlyvisible --name '^Pictlane Type II$' >/dev/null
win=$(xdotool search --onlyvisible --name '^Pictlane Type II$' | head -1)
xdotool mousemove --window "$win" 300 250; xdotool windowfocus "$win"; sleep 0.3
for press in $(seq 4); do
    xdotool key shift+l
    shown '#FF0000' 1000 && break
done
shown '#FF0000' 1000 || { echo "the installed program did not step into the ZIP: its archivers were not found"; exit 1; }
echo "archivers found"
