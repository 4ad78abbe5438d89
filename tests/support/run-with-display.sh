#!/usr/bin/env bash
# Runs a GUI test program on its own virtual X display, with a throw-away home
# folder and a time limit; on time-out the whole process group (program and X
# server) is stopped. Listing a program's tests needs no display.
set -u
for arg in "$@"; do
    if [ "$arg" = "--gtest_list_tests" ]; then
        exec "$@"
    fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" timeout --kill-after=10 "${KESTRUM_GUI_TEST_SECONDS:-150}" \
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
