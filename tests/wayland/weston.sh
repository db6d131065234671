#!/usr/bin/env bash
# Runs a test program natively on a real compositor: Weston, headless, software rendering, on a
# runtime folder of its own. Weston honours a window's maximise (sway leaves floating windows
# as they are), so the frame's own buttons are tried here.
# Usage: weston.sh PROGRAM [ARGS...]
set -euo pipefail
work=$(mktemp -d /tmp/pictlane-weston-XXXXXX)
chmod 700 "$work"
weston=
cleanup() {
    local status=$?
    [ -n "$weston" ] && { kill "$weston" 2>/dev/null || true; wait "$weston" 2>/dev/null || true; }
    [ $status -ne 0 ] && tail -n 20 "$work/weston.log"
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
XDG_RUNTIME_DIR=$work weston --backend=headless-backend.so --socket=pictlane-test --width=1280 --height=900 \
    --use-pixman --idle-time=0 >"$work/weston.log" 2>&1 &
weston=$!
for _ in $(seq 100); do [ -S "$work/pictlane-test" ] && break; sleep 0.1; done
[ -S "$work/pictlane-test" ] || { echo "weston did not start"; exit 1; }
# An absolute socket path: the test program makes a runtime folder of its own.
env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$work/pictlane-test" "$@"
