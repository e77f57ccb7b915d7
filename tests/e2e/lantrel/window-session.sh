#!/bin/bash
# window-session.sh COMMAND [ARG...]: runs the command in a desktop session of its own, as assistive
# technology meets one: a virtual display (Xvfb), a session bus, and the accessibility bus on it with a
# screen reader announced, so that toolkits put their windows on it. The command gets DISPLAY and
# DBUS_SESSION_BUS_ADDRESS; the session ends with it, and the command's exit status is the session's.
set -euo pipefail

SESSION=$(mktemp -d -t window-session.XXXXXX)
export XDG_RUNTIME_DIR=$SESSION
XVFB_PID=
BUS_PID=
end_session() {
    local pid
    for pid in $BUS_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$SESSION"
}
trap end_session EXIT

# Waits for a file to be there and not empty, at most five seconds.
wait_for() {
    for _ in $(seq 100); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    echo "window-session: $2 did not start" >&2
    return 1
}

# One display server starts at a time on this machine: one that looks for a free display number takes over
# the socket of a display another is starting, and that display is then lost to its session.
exec 9>/tmp/.window-session.lock
flock 9
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$SESSION/display" 9>&- >"$SESSION/xvfb.log" 2>&1 &
XVFB_PID=$!
wait_for "$SESSION/display" "the display" || { cat "$SESSION/xvfb.log" >&2; exit 1; }
exec 9>&-
export DISPLAY=:$(head -n 1 "$SESSION/display")

dbus-daemon --session --address="unix:path=$SESSION/bus" --nofork --print-address=4 4>"$SESSION/bus-address" \
    >"$SESSION/bus.log" 2>&1 &
BUS_PID=$!
wait_for "$SESSION/bus-address" "the session bus" || { cat "$SESSION/bus.log" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$SESSION/bus-address")

# The accessibility bus starts on this first call; a screen reader says it is running this way.
dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true \
    >/dev/null

status=0
"$@" || status=$?
exit "$status"
