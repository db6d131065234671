#!/usr/bin/env bash
# The program natively on Wayland under a real compositor (sway, headless, software rendering)
# with the desktop's real Screenshot portal (xdg-desktop-portal with its wlroots back end) on a
# session bus of its own. Driven through a virtual pointer as a user would: the default picture is
# painted, the window moves by its own title bar, resizes by its corner and rolls up, and the
# capture button brings the compositor's screen into the view. sway will not run as root: as root
# the session runs as a system user of its own.
# Usage: sway.sh BUILD   (the session's inner half: sway.sh --inside BUILD WORK)
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    build=$(cd "$1" && pwd)
    work=$(mktemp -d /tmp/pictlane-wayland-XXXXXX)
    chmod 755 "$work"
    trap 'rm -rf "$work"' EXIT
    self=$(readlink -f "$0")
    if [ "$(id -u)" -eq 0 ]; then
        user=pictlane-wl
        id "$user" >/dev/null 2>&1 || useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$user"
        chown "$user" "$work"
        # A build in a folder that user cannot enter (root's home): the program and what it
        # loads beside itself, copied.
        if ! runuser -u "$user" -- test -x "$build/bin/pictlane"; then
            mkdir -p "$work/build/bin"
            cp -a "$build"/bin/{pictlane,vpointer,def.jpg,PL2.hlp,*.spi,*.so} "$work/build/bin/"
            chown -R "$user" "$work/build"
            build=$work/build
        fi
        # The portal's wlroots back end writes every capture to this one file.
        if [ -e /tmp/out.png ] && [ "$(stat -c %U /tmp/out.png)" != "$user" ]; then
            echo "/tmp/out.png belongs to $(stat -c %U /tmp/out.png): the portal could not write a capture there"
            exit 1
        fi
        run=(runuser -u "$user" --)
    else
        if [ -e /tmp/out.png ] && [ ! -w /tmp/out.png ]; then
            echo "/tmp/out.png belongs to $(stat -c %U /tmp/out.png): the portal could not write a capture there"
            exit 1
        fi
        run=()
    fi
    # A clean environment: nothing of the caller's display or bus.
    "${run[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 dbus-run-session -- "$self" --inside "$build" "$work"
    exit
fi

build=$2 work=$3
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp XDG_CURRENT_DESKTOP=sway
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
convert=$(command -v convert-im6.q16 || command -v convert)
pids=()
cleanup() {
    local status=$?
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ $status -ne 0 ]; then
        for log in "$work"/*.log; do echo "--- $log"; tail -n 20 "$log"; done
    fi
    exit $status
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The desktop is one colour, so a capture of it is known by its pixels.
cat >"$work/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1280x1024 bg #00C000 solid_color
for_window [app_id=".*"] floating enable
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-? 2>/dev/null | head -1) || true
    [ -n "$socket" ] && break
    sleep 0.1
done
[ -n "$socket" ] || fail "sway did not start"
export WAYLAND_DISPLAY=$socket
export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
dbus-update-activation-environment XDG_RUNTIME_DIR WAYLAND_DISPLAY XDG_CURRENT_DESKTOP HOME
# The wlroots back end of the portal will not start without PipeWire.
pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
/usr/libexec/xdg-desktop-portal -r >"$work/portal.log" 2>&1 &
pids+=($!)
offered=
for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.Screenshot string:version >/dev/null 2>&1; then
        offered=1
        break
    fi
    sleep 0.1
done
[ -n "$offered" ] || fail "the Screenshot portal did not come up"

# The window's rectangle on the output: x y width height.
rect() {
    swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(n):
    if n.get("app_id") == "pictlane" and n.get("name") == "Pictlane Type II":
        r = n["rect"]; print(r["x"], r["y"], r["width"], r["height"]); sys.exit()
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))'
}
# How many windows the program has on the output.
windows() {
    swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(n):
    return (n.get("app_id") == "pictlane") + sum(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
print(walk(json.load(sys.stdin)))'
}
# Polls a condition for up to ten seconds (a loaded machine, a sanitizer build).
settles() {
    for _ in $(seq 40); do
        eval "$1" && return 0
        sleep 0.25
    done
    return 1
}
height() { rect | cut -d' ' -f4; }
# Pixels of colour within the window's rectangle on the screen.
count() {
    local colour=$1 x y w h
    read -r x y w h < <(rect)
    grim -g "$x,$y ${w}x$h" "$work/shot.png"
    "$convert" "$work/shot.png" -fuzz 4% -fill black +opaque "$colour" -fill white -opaque "$colour" \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Waits for at least least pixels of colour in the window.
shows() {
    local colour=$1 least=$2 n=0
    for _ in $(seq 40); do
        n=$(count "$colour")
        [ "$n" -ge "$least" ] && return 0
        sleep 0.25
    done
    echo "$colour: $n pixels in the window"
    return 1
}
pointer() { "$build/bin/vpointer" 1280 1024; }
click() { printf 'move %d %d\nwait 150\ndown\nwait 100\nup\nwait 100\n' "$1" "$2" | pointer; }

# As a Wayland session starts it: the program chooses Wayland itself.
env -u DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE=wayland "$build/bin/pictlane" >"$work/pictlane.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -n "$(rect)" ] && break; sleep 0.1; done
[ -n "$(rect)" ] || fail "no window"
# The default picture's dark foot.
shows '#23294D' 5000 || fail "the default picture was not painted"
echo "painted natively"

read -r x y w h < <(rect)
{
    printf 'move %d %d\nwait 150\ndown\nwait 100\n' $((x + 200)) $((y + 12))
    for step in $(seq 1 12); do printf 'move %d %d\nwait 20\n' $((x + 200 + step * 10)) $((y + 12 + step * 5)); done
    printf 'wait 100\nup\nwait 300\n'
} | pointer
read -r x2 y2 _ _ < <(rect)
[ $((x2 - x)) -ge 60 ] && [ $((y2 - y)) -ge 30 ] || fail "the title bar's drag moved $x,$y to $x2,$y2"
echo "moved by the title bar: $x,$y to $x2,$y2"

# The bottom right corner pulled out: the compositor resizes.
{
    printf 'move %d %d\nwait 150\ndown\nwait 100\n' $((x2 + w - 3)) $((y2 + h - 3))
    for step in $(seq 1 10); do printf 'move %d %d\nwait 20\n' $((x2 + w - 3 + step * 8)) $((y2 + h - 3 + step * 4)); done
    printf 'wait 100\nup\nwait 300\n'
} | pointer
settles '[ "$(height)" -ge $((h + 25)) ]' || true
read -r _ _ w3 h3 < <(rect)
[ $((w3 - w)) -ge 50 ] && [ $((h3 - h)) -ge 25 ] || fail "the corner's drag left ${w}x$h at ${w3}x$h3"
echo "resized by the corner: ${w}x$h to ${w3}x$h3"
w=$w3 h=$h3

# The title bar's buttons sit at fixed places from its right end: roll-up, minimise, maximise, close.
click $((x2 + w - 79)) $((y2 + 15))
settles '[ "$(height)" -lt 60 ]' || fail "roll-up left the window $(height) high"
rolled=$(height)
click $((x2 + w - 79)) $((y2 + 15))
settles '[ "$(height)" -eq "$h" ]' || fail "rolled down to $(height), not $h"
unrolled=$(height)
echo "rolled up to $rolled and down to $unrolled"

# The capture bar's screen button, at the foot of the right-hand bars. No global key on this
# desktop: the question says so, and on OK the window hides and the portal is asked at once.
click $((x2 + w - 21)) $((y2 + 368))
settles '[ "$(windows)" -ge 2 ]' || fail "no question before the capture"
# A new keyboard: the window learns of it first, then hears the key.
wtype -s 500 -k Return
shows '#00C000' 100000 || fail "the capture did not show the compositor's screen"
[ "$(count '#23294D')" -lt 100 ] || fail "the default picture is still on show"
echo "captured through the portal"
