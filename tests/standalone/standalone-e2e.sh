#!/usr/bin/env bash
# End-to-end checks of the standalone program, one case per call:
#
#   standalone-e2e.sh <program> <case>
#
# Each case runs under its own virtual display (1280x800) with a window manager
# (openbox) that places, frames and focuses the windows, as on a desktop, and,
# where it needs sound, its own JACK server on the dummy driver, so the program
# really renders audio. Every case has a fresh home folder, a time limit, and
# ends what it started by process id. Screenshots and logs stay in the case's
# folder when it fails or KESTRUM_E2E_KEEP is set (the path is printed).
set -u
program=$1
case_name=$2
limit=${KESTRUM_E2E_LIMIT:-60}

# Run again under a display of our own, within the time limit.
if [ -z "${KESTRUM_E2E_INNER:-}" ]; then
    export KESTRUM_E2E_INNER=1
    KESTRUM_GUI_TEST_SECONDS=$limit exec bash "$(dirname "$0")/../support/run-with-display.sh" \
        --screen 1280x800x24 --window-manager bash "$0" "$@"
fi

. "$(dirname "$0")/../support/virtual-display.sh"

work=$(mktemp -d)
export HOME=$work/home
mkdir -p "$HOME"
settings="$HOME/.config/Quillmere Kestrum/Quillmere Kestrum.settings"
started=()
jackd_pid=""
failed=0

cleanup() {
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    # The server is asked to stop, so that it leaves JACK's table of servers clean.
    if [ -n "$jackd_pid" ] && kill -TERM "$jackd_pid" 2>/dev/null; then
        wait_exit "$jackd_pid" 30
        [ "$status" = "running" ] && kill -KILL "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
    fi
    if [ "$failed" -eq 0 ] && [ -z "${KESTRUM_E2E_KEEP:-}" ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT
trap 'failed=1; echo "interrupted"; exit 124' TERM INT

fail() {
    failed=1
    echo "FAIL [$case_name]: $*"
    exit 1
}

# ---- JACK -------------------------------------------------------------------
# A server of our own, so parallel cases and other users' servers never meet. The
# names come from a small fixed set, each taken under a lock: JACK keeps a short
# table of server names and reclaims an entry only for a name used again.
start_jack() {
    local slot
    for slot in 0 1 2 3 4 5 6 7; do
        exec {jack_lock}>"/tmp/kestrum-e2e-jack-$(id -u)-$slot.lock"
        flock -n "$jack_lock" && break
        exec {jack_lock}>&-
        [ "$slot" -eq 7 ] && fail "every JACK server name is in use"
    done
    export JACK_DEFAULT_SERVER="kestrum-e2e-$slot"
    # The framework opens ALSA whenever ALSA has a device (a sound card, PipeWire's
    # plug-in): the settings choose JACK, and an ALSA device that swallows all it is
    # given, as the default, proves that they are read.
    printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
    write_settings audioSetup '&lt;DEVICESETUP deviceType=&quot;JACK&quot; audioOutputDeviceName=&quot;system&quot;/&gt;'
    jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 {jack_lock}>&- &
    jackd_pid=$!
    for _ in $(seq 50); do
        if jack_lsp >/dev/null 2>&1; then
            # The server is still tidying away the probe's client for a moment; a client
            # that registers then can be refused, and the program would start without JACK.
            sleep 0.5
            return 0
        fi
        sleep 0.1
    done
    fail "the JACK server did not start"
}

# No server under this name: the program finds no audio device at all.
no_audio() {
    export JACK_DEFAULT_SERVER="kestrum-e2e-none-$$"
}

# Records the program's left output for the given seconds into a WAV file.
record_output() {
    local file=$1 seconds=$2
    jack_rec -f "$file" -d "$seconds" -b 16 "Quillmere Kestrum:out_1" >/dev/null 2>&1
}

# Largest absolute 16-bit sample value of a WAV file's data.
peak_of() {
    local file=$1 offset
    offset=$(grep -obUa data "$file" | head -1 | cut -d: -f1)
    [ -n "$offset" ] || { echo 0; return; }
    od -An -v -t d2 -j $((offset + 8)) "$file" |
        awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { print m + 0 }'
}

# Number of strikes in a WAV file's 16-bit samples at 48 kHz. A mallet's knock is
# rich in high frequencies, so a strike shows as a jump in the largest step
# between neighbouring samples: a 10 ms window whose step reaches three times the
# smallest of the five windows before it, and stands clearly above silence, starts
# a strike; the strike's own attack is passed over for 100 ms.
strikes_in() {
    local file=$1 offset
    offset=$(grep -obUa data "$file" | head -1 | cut -d: -f1)
    [ -n "$offset" ] || { echo 0; return; }
    od -An -v -t d2 -j $((offset + 8)) "$file" | awk -v window=480 '
        {
            for (i = 1; i <= NF; i++) {
                step = $i - previous
                if (step < 0) step = -step
                previous = $i
                if (step > largest) largest = step
                if (++filled < window) continue
                quietest = -1
                for (k = count - 5; k < count; k++)
                    if (k >= 0 && (quietest < 0 || steps[k] < quietest)) quietest = steps[k]
                if (quietest < 0) quietest = 0
                if (largest >= 300 && largest >= 3 * quietest && count >= resume) {
                    strikes++
                    resume = count + 10
                }
                steps[count++] = largest
                filled = 0
                largest = 0
            }
        }
        END { print strikes + 0 }'
}

# ---- the program ------------------------------------------------------------
app=""

# Starts the program, through the command given (as env with its options), if any.
start_app() {
    "$@" "$program" >>"$work/app.log" 2>&1 &
    app=$!
    started+=("$app")
}

# Sets wid to the program's main window once it is shown.
main_window() {
    wid=""
    for _ in $(seq 200); do
        wid=$(xdotool search --onlyvisible --name '^Quillmere Kestrum$' 2>/dev/null | head -1)
        if [ -n "$wid" ]; then
            sleep 0.5 # let the first paint and the content's focus grab happen
            return 0
        fi
        sleep 0.1
    done
    fail "no main window appeared"
}

count_windows() {
    xdotool search --onlyvisible --name '^Quillmere Kestrum$' 2>/dev/null | wc -l
}

# Sets X Y WIDTH HEIGHT of a window.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
}

# Waits up to the given tenths of a second for a process to end; sets status
# to its exit status, or to "running".
wait_exit() {
    local pid=$1 tenths=$2
    status=running
    for _ in $(seq "$tenths"); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            status=$?
            return 0
        fi
        sleep 0.1
    done
}

expect_clean_exit() {
    wait_exit "$app" "${2:-100}"
    [ "$status" = "running" ] && fail "$1: the program did not end"
    [ "$status" -eq 0 ] || fail "$1: the program ended with status $status"
}

setting() {
    grep -o "<VALUE name=\"$1\" val=\"[^\"]*\"" "$settings" 2>/dev/null | sed 's/.*val="\([^"]*\)"/\1/'
}

write_settings() {
    mkdir -p "$(dirname "$settings")"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<PROPERTIES>'
        while [ $# -gt 1 ]; do
            echo "  <VALUE name=\"$1\" val=\"$2\"/>"
            shift 2
        done
        echo '</PROPERTIES>'
    } >"$settings"
}

# Sets saved_x and saved_y to the window's place, then waits up to ten seconds
# until the settings file holds that place and a plug-in state.
expect_place_saved_soon() {
    geometry "$1"
    saved_x=$X saved_y=$Y
    for _ in $(seq 100); do
        [ "$(setting windowX)" = "$saved_x" ] && [ "$(setting windowY)" = "$saved_y" ] &&
            [ -n "$(setting filterState)" ] && return 0
        sleep 0.1
    done
    fail "$2: the settings file does not hold the window at $saved_x,$saved_y" \
        "(it holds $(setting windowX),$(setting windowY))"
}

# True when the settings file is a whole one: it ends with its closing tag and holds
# a plug-in state.
settings_whole() {
    tail -c 20 "$settings" 2>/dev/null | grep -q '</PROPERTIES>' && [ -n "$(setting filterState)" ]
}

# Lines of the program's output from the given line on that tell the settings file
# could not be read.
unreadable_reports() {
    tail -n "+$1" "$work/app.log" | grep -F "could not be read" | grep -cF "$settings"
}

# Clicks at a point given in the window's own coordinates.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

# The title bar: the framework's "Options" button at its left, close at its right.
click_close() {
    geometry "$1"
    click_at "$1" $((WIDTH - 20)) 16
}

# Opens the Options menu and clicks one of its items, counted from the top
# (1 Audio/MIDI Settings, 2 Save, 3 Load, 4 Reset). The menu opens at the pointer.
choose_option() {
    local wid=$1 item=$2 offsets=(0 12 44 66 98) windows
    windows=$(visible_windows)
    click_at "$wid" 38 12
    for _ in $(seq 50); do
        [ "$(visible_windows)" -gt "$windows" ] && break
        sleep 0.1
    done
    # A menu takes no choice in its first moments on screen.
    sleep 0.5
    click_at "$wid" 98 $((12 + offsets[item]))
}

# Opens Options > Audio/MIDI Settings and sets dialog to the dialog's window.
open_settings_dialog() {
    local attempt
    dialog=""
    # Under heavy load a click on the menu item can be lost: close the menu and ask again.
    for attempt in 1 2 3; do
        choose_option "$1" 1
        for _ in $(seq 50); do
            dialog=$(xdotool search --onlyvisible --name '^Audio/MIDI Settings$' 2>/dev/null | head -1)
            [ -n "$dialog" ] && break 2
            sleep 0.1
        done
        xdotool key Escape
        sleep 0.3
    done
    [ -n "$dialog" ] || { import -window root "$work/no-dialog.png"; fail "the Audio/MIDI Settings dialog did not open"; }
    sleep 0.5 # the window manager frames and focuses it
}

# Waits until the dialog's window is gone and the main window is active again.
expect_dialog_closed() {
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Audio/MIDI Settings$' >/dev/null 2>&1 || { sleep 0.5; return 0; }
        sleep 0.1
    done
    fail "$1 did not close the Audio/MIDI Settings dialog"
}

visible_windows() {
    xdotool search --onlyvisible --name '' 2>/dev/null | wc -l
}

# Saves a screenshot of the window's content below the title bar, leaving out the
# foot where the framework's start-up badge shows for the first seconds.
shoot() {
    geometry "$1"
    import -window root -crop "$((WIDTH - 8))x$((HEIGHT - 140))+$((X + 4))+$((Y + 36))" +repage "$2"
}

# Number of pixels that differ clearly between two screenshots.
differing_pixels() {
    compare -metric AE -fuzz 8% "$1" "$2" /dev/null 2>&1 | cut -d' ' -f1
}

# Changes every parameter with the mouse: steps to the next preset with the
# header's ">" arrow (the window's size on this screen is fixed: 808x642). The
# window before and after is kept as fresh.png and changed.png.
change_parameter() {
    shoot "$1" "$work/fresh.png"
    click_at "$1" 515 54
    for _ in $(seq 50); do
        shoot "$1" "$work/changed.png"
        [ "$(differing_pixels "$work/fresh.png" "$work/changed.png")" -gt 50 ] && return 0
        sleep 0.2
    done
    fail "the parameter change did not show"
}

# Fails unless the window is centred on the screen; the framework centres it before
# it gains its border, so a few pixels are allowed.
expect_centred() {
    geometry "$1"
    local dx=$((X + WIDTH / 2 - 640)) dy=$((Y + HEIGHT / 2 - 400))
    [ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ] ||
        fail "window at $X,$Y size ${WIDTH}x$HEIGHT is not centred (off by $dx,$dy)"
}

# Fails unless the window comes to look like a screenshot within ten seconds; the
# window is photographed into the file named third.
expect_alike_soon() {
    local wid=$1 reference=$2 shot=$3 diff
    for _ in $(seq 50); do
        shoot "$wid" "$shot"
        diff=$(differing_pixels "$reference" "$shot")
        [ "$diff" -le 50 ] && return 0
        sleep 0.2
    done
    fail "$4 ($diff pixels differ)"
}

# Clicks the artwork, then plays middle C as below: the window takes the focus
# from the click, and the content keeps it.
play_middle_c() {
    click_at "$1" 400 200
    hold_a "$1" "$2"
}

# Holds the key "a" for a moment while JACK records the program's output, and
# photographs middle C's key on the range keyboard while it is held; fails
# unless the output is silent before and sounds while the key is held.
hold_a() {
    local wid=$1 name=$2
    record_output "$work/$name-silence.wav" 1
    record_output "$work/$name.wav" 3 &
    local recorder=$!
    sleep 0.4
    shoot_key "$wid" "$work/$name-key-up.png"
    local silent played lit=0
    xdotool keydown a
    # The range keyboard looks at the sounding notes 30 times a second.
    for _ in $(seq 20); do
        sleep 0.1
        shoot_key "$wid" "$work/$name-key-down.png"
        lit=$(differing_pixels "$work/$name-key-up.png" "$work/$name-key-down.png")
        [ "$lit" -gt 50 ] && break
    done
    sleep 0.5
    xdotool keyup a
    wait "$recorder"
    silent=$(peak_of "$work/$name-silence.wav")
    played=$(peak_of "$work/$name.wav")
    echo "$name: peak $silent at rest, $played while a is held; $lit pixels of the key changed"
    [ "$silent" -lt 30 ] || fail "$name: the output is not silent at rest (peak $silent)"
    [ "$played" -gt 300 ] || fail "$name: typing a sounded nothing (peak $played)"
    [ "$lit" -gt 50 ] || fail "$name: middle C's key did not light"
}

# Middle C's key (with the keys beside it) on the range keyboard.
shoot_key() {
    geometry "$1"
    import -window root -crop "40x50+$((X + 310))+$((Y + 570))" +repage "$2"
}

# ---- cases --------------------------------------------------------------------
case_first_start_centred() {
    no_audio
    start_app
    main_window
    expect_centred "$wid"
    shoot "$wid" "$work/first.png"
    click_close "$wid"
    expect_clean_exit "close button"
    [ -n "$(setting filterState)" ] || fail "closing did not save the plug-in state"
    [ "$(setting windowX)" = "$X" ] && [ "$(setting windowY)" = "$Y" ] ||
        fail "saved position $(setting windowX),$(setting windowY) is not $X,$Y"
}

case_restart_restores() {
    start_jack
    start_app
    main_window
    change_parameter "$wid"
    xdotool windowmove --sync "$wid" 100 120
    sleep 0.3
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"

    start_app
    main_window
    geometry "$wid"
    [ "$X" -eq 100 ] && [ "$Y" -eq 120 ] || fail "restarted window at $X,$Y, not at 100,120"
    expect_alike_soon "$wid" "$work/changed.png" "$work/restored.png" "the restored window differs from the one before quitting"
    kill -INT "$app"
    expect_clean_exit "SIGINT"
}

case_offscreen_clamped() {
    no_audio
    write_settings windowX 5000 windowY -300
    start_app
    main_window
    geometry "$wid"
    # The framework clamps before the window gains its border, so allow a few pixels.
    local right=$((X + WIDTH)) bottom=$((Y + HEIGHT))
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ "$right" -le 1280 ] && [ "$bottom" -le 800 ] ||
        fail "window at $X,$Y size ${WIDTH}x$HEIGHT is not inside the screen"
    [ "$right" -ge 1272 ] && [ "$Y" -le 4 ] || fail "window at $X,$Y is not at the top right corner"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"

    # -100 in either key means no saved position: the window is centred.
    write_settings windowX -100 windowY 700
    start_app
    main_window
    expect_centred "$wid"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# Start, move, SIGTERM and start again, thirty times: every start comes up where
# the last one was moved to, at the size it had. The window manager frames the
# window while the program already reads its geometry back, so a start can see a
# place it was never put and keep it.
case_restarts_keep_the_position() {
    no_audio
    local cycle expected=""
    for cycle in $(seq 30); do
        start_app
        main_window
        geometry "$wid"
        [ -z "$expected" ] || [ "$X,$Y ${WIDTH}x$HEIGHT" = "$expected" ] ||
            fail "start $cycle came up at $X,$Y ${WIDTH}x$HEIGHT, not at $expected"
        xdotool windowmove --sync "$wid" $((100 + cycle * 7 % 300)) $((50 + cycle * 13 % 100))
        geometry "$wid"
        expected="$X,$Y ${WIDTH}x$HEIGHT"
        kill -TERM "$app"
        expect_clean_exit "SIGTERM $cycle"
    done
}

case_second_start_hands_over() {
    no_audio
    start_app
    local first=$app first_window
    main_window
    first_window=$wid

    # Another user (another home folder) runs a copy of its own, which takes the focus.
    HOME=$work/other "$program" >>"$work/app.log" 2>&1 &
    local other=$!
    started+=("$other")
    for _ in $(seq 50); do
        [ "$(count_windows)" -eq 2 ] && break
        sleep 0.1
    done
    [ "$(count_windows)" -eq 2 ] || fail "another user's copy did not open its window"
    sleep 0.5
    [ "$(xdotool getwindowfocus)" != "$first_window" ] || fail "the other user's window did not take the focus"

    # A second start by the first user hands over: the first window comes forward.
    start_app
    wait_exit "$app" 50
    [ "$status" = "0" ] || fail "the second start ended with '$status', not 0"
    sleep 0.5
    [ "$(count_windows)" -eq 2 ] || fail "$(count_windows) windows after a second start, not 2"
    kill -0 "$first" 2>/dev/null || fail "the first copy ended"
    [ "$(xdotool getwindowfocus)" = "$first_window" ] || fail "the running window did not take the focus"

    app=$other
    kill -TERM "$app"
    expect_clean_exit "other user's SIGTERM"
    app=$first
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# A start made while the running copy quits must not wake that copy, whose window is
# about to close: it waits for the copy to end, then runs itself.
case_start_while_quitting() {
    no_audio
    local first second attempt frozen=no
    local pipe="$HOME/.config/Quillmere Kestrum/instance.pipe"
    # The quitting copy is held still once it stops listening and while its window is
    # still up, as a slow quit would be. An open dialog keeps the copy in its quit for
    # a tenth of a second; a busy machine can still let that pass before this script
    # looks again, so the attempt is made anew, up to three times. A copy that
    # listens until its window has closed fails every attempt.
    for attempt in 1 2 3; do
        start_app
        first=$app
        main_window
        [ -p "$pipe" ] || fail "the running copy has no hand-over pipe"
        open_settings_dialog "$wid"
        kill -TERM "$first"
        # Builtins only, so that no pause comes between the looks.
        SECONDS=0
        while [ -e "$pipe" ] && kill -0 "$first" 2>/dev/null && [ "$SECONDS" -lt 10 ]; do :; done
        [ -e "$pipe" ] && kill -0 "$first" 2>/dev/null && fail "the quitting copy went on taking hand-overs"
        if kill -STOP "$first" 2>/dev/null; then
            [ "$(count_windows)" -eq 1 ] && { frozen=yes; break; }
            kill -CONT "$first"
        fi
        echo "attempt $attempt: the quitting copy was not held before its window closed"
        wait_exit "$first" 100
    done
    [ "$frozen" = yes ] || fail "the quitting copy took hand-overs until its window closed"

    start_app
    second=$app
    sleep 1
    kill -0 "$second" 2>/dev/null || fail "a start made while the running copy quit gave up"
    kill -CONT "$first"
    app=$first
    expect_clean_exit "the quitting copy"

    app=$second
    main_window
    [ "$(count_windows)" -eq 1 ] || fail "$(count_windows) windows after the second start, not 1"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

case_quit_with_settings_dialog() {
    start_jack
    start_app
    main_window
    open_settings_dialog "$wid"
    import -window root "$work/dialog.png"
    # The modal dialog holds the mouse, so the quit comes from the system, as at log-out.
    kill -TERM "$app"
    expect_clean_exit "quit with the dialog open" 40
    [ -n "$(setting filterState)" ] || fail "the plug-in state was not saved"
}

case_signals_save_state() {
    no_audio
    local signal
    for signal in TERM INT; do
        rm -f "$settings"
        start_app
        main_window
        kill -"$signal" "$app"
        expect_clean_exit "SIG$signal"
        [ -n "$(setting filterState)" ] || fail "SIG$signal did not save the plug-in state"
        [ -n "$(setting windowX)" ] || fail "SIG$signal did not save the window position"
    done
}

case_typing_plays_middle_c() {
    start_jack
    start_app
    main_window
    play_middle_c "$wid" typed
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# Right after start, with no click: the content holds the keyboard focus.
case_typing_plays_without_click() {
    start_jack
    start_app
    main_window
    hold_a "$wid" at-start
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# The dialog takes the keyboard while it is open; once it closes, by Escape or by
# the close button of the frame the window manager gives it, typing plays again.
case_typing_after_settings_dialog() {
    start_jack
    start_app
    main_window
    open_settings_dialog "$wid"
    xdotool key Escape
    expect_dialog_closed "Escape"
    hold_a "$wid" after-escape

    open_settings_dialog "$wid"
    # The close button of the frame sits at the right end of its title bar, just above
    # the window. (xdotool's reading of a framed window's position counts the frame
    # twice; moving the pointer to the window's corner finds the corner itself.)
    geometry "$dialog"
    xdotool mousemove --window "$dialog" 0 0
    eval "$(xdotool getmouselocation --shell)"
    xdotool mousemove $((X + WIDTH - 10)) $((Y - 9)) click 1
    expect_dialog_closed "the close button"
    hold_a "$wid" after-close-button
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# A value typed into a settings value box, ended with Enter: the text editor goes
# and the keys play again without a click.
case_typing_after_value_box() {
    start_jack
    start_app
    main_window
    click_at "$wid" 770 54 # the gear
    click_at "$wid" 74 342 # the volume's value box
    xdotool type --delay 50 "0"
    xdotool key Return
    sleep 0.5
    hold_a "$wid" after-value-box
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# X repeats a held key; the program must hear one press until the key is let go.
case_held_key_is_one_strike() {
    start_jack
    start_app
    main_window
    record_output "$work/held.wav" 4 &
    local recorder=$! strikes
    sleep 0.4
    xdotool keydown a
    sleep 3
    xdotool keyup a
    wait "$recorder"
    strikes=$(strikes_in "$work/held.wav")
    echo "a held for 3 s: $strikes strikes"
    [ "$strikes" -eq 1 ] || fail "a held for 3 s struck $strikes times, not once"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# Opening a combo box's menu while a computer key is held neither cuts the note nor
# strikes it again: the thaat box in the header and the Sa box of the settings page.
case_combo_click_keeps_a_held_note() {
    start_jack
    start_app
    main_window
    click_at "$wid" 770 54 # the gear: the settings page
    shoot_key "$wid" "$work/combo-key-up.png"
    record_output "$work/combo.wav" 5 &
    local recorder=$! strikes lit
    sleep 0.4
    xdotool keydown a
    sleep 0.6
    local box
    for box in "672 56" "112 133"; do
        click_at "$wid" $box
        sleep 0.6
        xdotool key Escape # closes the menu
        sleep 0.6
    done
    shoot_key "$wid" "$work/combo-key-held.png"
    lit=$(differing_pixels "$work/combo-key-up.png" "$work/combo-key-held.png")
    xdotool keyup a
    wait "$recorder"
    strikes=$(strikes_in "$work/combo.wav")
    echo "a held through two combo box menus: $strikes strikes, $lit pixels of its key lit"
    [ "$lit" -gt 50 ] || fail "the held note was cut: middle C's key is no longer lit"
    [ "$strikes" -eq 1 ] || fail "the held note struck $strikes times, not once"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

case_reset_gives_a_fresh_standalone_processor() {
    start_jack
    start_app
    main_window
    change_parameter "$wid"
    choose_option "$wid" 4
    expect_alike_soon "$wid" "$work/fresh.png" "$work/reset.png" "after the reset the window differs from a fresh start"
    # Only a processor made as the standalone kind plays from the computer keyboard.
    play_middle_c "$wid" after-reset
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

case_no_display() {
    no_audio
    # A display no server holds, reached only through its local socket: the framework
    # reads an empty DISPLAY as :0, on a desktop the user's own screen.
    local absent=900
    while [ -e "/tmp/.X11-unix/X$absent" ] || [ -e "/tmp/.X$absent-lock" ]; do absent=$((absent + 1)); done
    DISPLAY="unix:$absent" "$program" >>"$work/app.log" 2>&1 &
    app=$!
    started+=("$app")
    sleep 2
    kill -0 "$app" 2>/dev/null || fail "without a display the program did not keep running"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM without a display"
    [ -z "$(setting filterState)" ] || fail "without a window there is no state to save"
}

# ---- the session outlives the program ------------------------------------------
# Starts the program, changes the plug-in's state and moves the window, and waits
# until the settings file holds the change while the program still runs. The words
# after the first are the command start_app starts the program through.
start_and_change_the_session() {
    local when=$1
    shift
    start_app "$@"
    main_window
    change_parameter "$wid"
    xdotool windowmove --sync "$wid" 100 120
    expect_place_saved_soon "$wid" "$when"
}

# A copy that died leaves its lock file and its hand-over pipe behind.
expect_left_behind() {
    local folder="$HOME/.config/Quillmere Kestrum"
    [ -e "$folder/instance.lock" ] && [ -p "$folder/instance.pipe" ] ||
        fail "$1: the copy left no lock file and pipe behind, so the restart proves nothing over them"
}

# The next start shows its window where the last one was moved to, looking as it
# did after the change, and quits cleanly.
expect_session_kept() {
    start_app
    main_window
    [ "$(count_windows)" -eq 1 ] || fail "$1: $(count_windows) windows after the restart, not 1"
    geometry "$wid"
    [ "$X" -eq "$saved_x" ] && [ "$Y" -eq "$saved_y" ] ||
        fail "$1: the restarted window is at $X,$Y, not at $saved_x,$saved_y"
    expect_alike_soon "$wid" "$work/changed.png" "$work/restored.png" \
        "$1: the restarted window differs from the one before the end"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM after the restart"
}

# A hang-up (the terminal the program was started from closes) quits as SIGTERM does.
# The window is moved once more just before it, so the restart shows that the quit
# itself saved, not only the saving while running. A program started with nohup
# keeps ignoring SIGHUP, so it starts with the signal's default handling however
# this suite was started.
case_sighup_keeps_the_session() {
    no_audio
    start_and_change_the_session "before SIGHUP" env --default-signal=HUP
    xdotool windowmove --sync "$wid" 140 90
    geometry "$wid"
    saved_x=$X saved_y=$Y
    sleep 0.3
    kill -HUP "$app"
    expect_clean_exit "SIGHUP"
    expect_session_kept "after SIGHUP"
}

# SIGKILL ends the program at once: the settings written while it ran are all that
# is left, and the next start works over the lock file and pipe it left behind.
case_sigkill_keeps_the_session() {
    no_audio
    start_and_change_the_session "before SIGKILL"
    kill -KILL "$app"
    wait_exit "$app" 50
    [ "$status" = "running" ] && fail "SIGKILL did not end the program"
    expect_left_behind "SIGKILL"
    expect_session_kept "after SIGKILL"
}

# Starts another virtual X server, like the case's own, with a window manager, and
# sets other_display to it and other_xvfb to the server's process.
start_other_display() {
    local folder="$work/other"
    mkdir -p "$folder"
    start_virtual_display "$folder" 1280x800x24 || fail "the second virtual X server did not start"
    other_xvfb=$xvfb_pid other_display=$display
    started+=("$other_xvfb")
    DISPLAY=$other_display start_window_manager "$folder" "$folder"
    local ready=$?
    started+=("$wm_pid")
    [ "$ready" -eq 0 ] || fail "the window manager did not start on the second X server"
}

# The X server goes away under the program (a desktop session that crashes): the
# program ends soon, and the next start, on another server, finds the session kept.
case_x_server_loss_keeps_the_session() {
    no_audio
    local own_display=$DISPLAY
    start_other_display
    export DISPLAY=$other_display
    start_and_change_the_session "before the X server went"
    # Asked to stop, the server removes its lock file; the program only sees its
    # connection close, as when the server dies.
    kill -TERM "$other_xvfb"
    wait_exit "$app" 100
    [ "$status" = "running" ] && fail "the program kept running for 10 s after its X server went"
    echo "the program ended with status $status after its X server went"
    export DISPLAY=$own_display
    ls "$HOME/.config/Quillmere Kestrum" | sed 's/^/left in the settings folder: /'
    expect_session_kept "after the X server went"
}

# Once saved, the settings file is not written again while nothing changes: neither
# at rest nor while notes are played. The hard link keeps the saved file's inode in
# use, so a file written anew (through a rename) cannot come back under its number.
case_settings_stay_quiet() {
    start_jack
    start_app
    main_window
    xdotool windowmove --sync "$wid" 100 120
    expect_place_saved_soon "$wid" "after a move"
    ln "$settings" "$work/saved"
    for _ in $(seq 20); do
        sleep 0.5
        [ "$settings" -ef "$work/saved" ] || fail "the settings file was written again while idle"
    done

    record_output "$work/notes.wav" 10 &
    local recorder=$! key played
    for _ in $(seq 10); do
        for key in a s d f g h j; do
            xdotool keydown "$key"
            sleep 0.1
            xdotool keyup "$key"
            sleep 0.05
        done
        [ "$settings" -ef "$work/saved" ] || fail "the settings file was written again while notes were played"
    done
    wait "$recorder"
    played=$(peak_of "$work/notes.wav")
    echo "notes played for 10 s: peak $played"
    [ "$played" -gt 300 ] || fail "the typed notes sounded nothing (peak $played)"
    [ "$settings" -ef "$work/saved" ] || fail "the settings file was written again while notes were played"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
}

# A settings file cut short (a crash or a full disk while it was written) or empty
# starts the program as a first start would, says so once, and is soon replaced by a
# whole one, never seen half-written on the way.
case_damaged_settings_start_with_defaults() {
    no_audio
    start_and_change_the_session "before the damage"
    kill -TERM "$app"
    expect_clean_exit "SIGTERM"
    settings_whole || fail "the first run did not leave a whole settings file"
    cp "$settings" "$work/whole.settings"

    local damage from
    for damage in empty half; do
        case $damage in
            empty) : >"$work/damaged.settings" ;;
            half) head -c $(($(stat -c %s "$work/whole.settings") / 2)) "$work/whole.settings" >"$work/damaged.settings" ;;
        esac
        cp "$work/damaged.settings" "$settings"
        from=$(($(wc -l <"$work/app.log") + 1))
        start_app
        main_window
        expect_centred "$wid"
        for _ in $(seq 50); do
            [ "$(unreadable_reports "$from")" -ge 1 ] && break
            sleep 0.1
        done
        [ "$(unreadable_reports "$from")" -eq 1 ] ||
            fail "$damage file: $(unreadable_reports "$from") lines say the settings file could not be read, not 1"
        for _ in $(seq 100); do
            cmp -s "$settings" "$work/damaged.settings" || break
            sleep 0.1
        done
        settings_whole || { cp "$settings" "$work/seen.settings"; fail "$damage file: not replaced by a whole file within 10 s"; }
        [ "$(unreadable_reports "$from")" -eq 1 ] ||
            fail "$damage file: $(unreadable_reports "$from") lines say the settings file could not be read, not 1"
        kill -TERM "$app"
        expect_clean_exit "SIGTERM after the $damage file"
    done
}

case_"${case_name//-/_}"
echo "ok [$case_name]"
