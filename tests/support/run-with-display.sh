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

# Starts a virtual X server on display :$1 and waits until it accepts
# connections: it writes its number to the pipe then (-displayfd). The server
# takes the display's lock file atomically, so when another run holds it, this
# one ends at once and the pipe closes with nothing written.
start_server() {
    rm -f "$server/displayfd"
    mkfifo "$server/displayfd"
    Xvfb ":$1" -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$server/displayfd" >"$server/xvfb.log" 2>&1 &
    xvfb_pid=$!
    display=""
    read -r -t 30 display <"$server/displayfd"
    [ "$display" = "$1" ] && return 0
    kill -KILL "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    return 1
}

# Never display :0: the framework connects there when DISPLAY is empty, so a
# test meant to run without a display would find this one. Runs start at
# scattered numbers, so they seldom have to try a second one.
first=$((RANDOM % 400))
for try in $(seq 0 49); do
    start_server $((100 + (first + try) % 400)) && break
done
if [ -z "$xvfb_pid" ]; then
    echo "run-with-display: the virtual X server did not start" >&2
    cat "$server/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

# The window manager tells it has taken over the display by running a command
# of ours once it has started.
if [ "$window_manager" = yes ]; then
    HOME="$home" openbox --sm-disable --startup "touch $server/wm-ready" >"$server/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        [ -e "$server/wm-ready" ] && break
        sleep 0.1
    done
    if [ ! -e "$server/wm-ready" ]; then
        echo "run-with-display: the window manager did not start" >&2
        cat "$server/wm.log" >&2
        exit 1
    fi
fi

# In the background, so a signal to this script is acted on at once; timeout
# gives the program a process group of its own and ends all of it.
HOME="$home" timeout --kill-after=10 "${KESTRUM_GUI_TEST_SECONDS:-150}" "$@" &
test_pid=$!
wait "$test_pid"
status=$?
test_pid=""
exit "$status"
