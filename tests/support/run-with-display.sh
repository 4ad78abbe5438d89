#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own, with a throw-away home
# folder and a time limit over the program's whole process group:
#
#   run-with-display.sh [--screen WxHxD] [--window-manager] <program> [args...]
#
# With --window-manager a window manager (openbox) runs on the display, as on a
# desktop: it frames, places and focuses top-level windows and takes clicks
# for click-to-focus, which tests of keyboard focus must meet.
#
# A display number taken by another run at the same moment only means trying
# the next one; the X server and the window manager are stopped by their
# process ids however the program ends. Listing a program's tests needs no
# display.
set -u
screen=1280x1024x24
window_manager=no
while [ $# -gt 0 ]; do
    case "$1" in
        --screen) screen=$2; shift 2 ;;
        --window-manager) window_manager=yes; shift ;;
        *) break ;;
    esac
done
for arg in "$@"; do
    if [ "$arg" = "--gtest_list_tests" ]; then
        exec "$@"
    fi
done

. "$(dirname "$0")/virtual-display.sh"

home=$(mktemp -d)
server=$(mktemp -d)
xvfb_pid=""
wm_pid=""
test_pid=""
cleanup() {
    [ -n "$test_pid" ] && kill -TERM "$test_pid" 2>/dev/null && wait "$test_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill -TERM "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    if [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null; then
        for _ in $(seq 50); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$home" "$server"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

if ! start_virtual_display "$server" "$screen"; then
    echo "run-with-display: the virtual X server did not start" >&2
    cat "$server/xvfb.log" >&2
    exit 1
fi
export DISPLAY=$display

if [ "$window_manager" = yes ] && ! start_window_manager "$server" "$home"; then
    echo "run-with-display: the window manager did not start" >&2
    cat "$server/wm.log" >&2
    exit 1
fi

# In the background, so a signal to this script is acted on at once; timeout
# gives the program a process group of its own and ends all of it.
HOME="$home" timeout --kill-after=10 "${KESTRUM_GUI_TEST_SECONDS:-150}" "$@" &
test_pid=$!
wait "$test_pid"
status=$?
test_pid=""
exit "$status"
