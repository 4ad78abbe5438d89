# A virtual X server and a window manager on it, for the scripts that run GUI
# tests; sourced, not run. Each function leaves the process ids it started in
# xvfb_pid and wm_pid, for the caller to end.

# Starts a virtual X server with the given screen (WxHxD), its log and pipe in
# the given folder, and sets display to its name (":N"). Never display :0: the
# framework connects there when DISPLAY is empty, so a test meant to run without
# a display would find this one. Runs start at scattered numbers, so they seldom
# have to try a second one. False when no number could be had.
start_virtual_display() {
    local folder=$1 screen=$2 first=$((RANDOM % 400)) try
    for try in $(seq 0 49); do
        try_display_number $((100 + (first + try) % 400)) "$folder" "$screen" && return 0
    done
    return 1
}

# Starts a virtual X server on display :$1 and waits until it accepts
# connections: it writes its number to the pipe then (-displayfd). The server
# takes the display's lock file atomically, so when another run holds it, this
# one ends at once and the pipe closes with nothing written.
try_display_number() {
    local number=$1 folder=$2 screen=$3 written=""
    rm -f "$folder/displayfd"
    mkfifo "$folder/displayfd"
    Xvfb ":$number" -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/displayfd" >"$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 30 written <"$folder/displayfd"
    if [ "$written" = "$number" ]; then
        display=":$number"
        return 0
    fi
    kill -KILL "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    return 1
}

# Starts the window manager (openbox) on the display named in DISPLAY, with the
# given home folder, its log in the given folder, and waits until it has taken
# over the display: it runs a command of ours once it has started. False when
# it did not start.
start_window_manager() {
    local folder=$1 home=$2
    rm -f "$folder/wm-ready"
    HOME="$home" openbox --sm-disable --startup "touch $folder/wm-ready" >"$folder/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        [ -e "$folder/wm-ready" ] && return 0
        sleep 0.1
    done
    return 1
}
