#!/usr/bin/env bash
# Starts the standalone program under Xvfb with a throw-away home folder, lets
# it run for a few seconds, then asks it to quit. Fails when it dies early or
# does not end after the request.
set -u
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1280x800x24" "$program" &
runner=$!
sleep 6
if ! kill -0 "$runner" 2>/dev/null; then
    wait "$runner"
    echo "the program ended by itself (status $?)"
    exit 1
fi

pid=$(pgrep -n -f -- "^$program") || { echo "the program is not running"; kill "$runner"; exit 1; }
kill -INT "$pid"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not quit within 10 s"
    kill -KILL "$pid"
    exit 1
fi
wait "$runner"
status=$?
if [ "$status" -ne 0 ]; then
    echo "the program quit with status $status"
    exit 1
fi
echo "started, ran and quit"
