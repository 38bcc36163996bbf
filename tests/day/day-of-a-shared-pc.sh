#!/usr/bin/env bash
# A day at a shared PC, through the real programs, the real FILELOCK view and real windows on a
# virtual display with a window manager: the machine starts; Anna logs on, is refused a program
# and logs off through the Start menu; Ben logs on under his own table and is refused another;
# the administrator opens the log from the tray, allows Ben's program with a double click and
# Yes, and it starts; VXAdmin logs on unprotected, sees a desktop and makes the crypto disk on
# the Cryptography page; Anna opens it from the tray under protection (a wrong password first is
# told so), writes to it, and logging off closes it; shutting down leaves no mount and no process.
#
# Usage: day-of-a-shared-pc.sh BUILD_BIN [SHOTS_FOLDER]
# Exit 77 (skipped) without Xvfb, openbox, xdotool or FUSE. With SHOTS_FOLDER a screenshot of each
# step is kept there (ImageMagick's import).
#
# With VARNEX_DAY_LINE=1 (as root) the machine has a privilege line: a session user of its own,
# made for the day, runs the desktop and every program the users start, and the steps a user takes
# (Run..., writing to the crypto disk) are taken as that user; the guard, its prompts, the log
# viewer and VXAdmin, started from the tray, run on the privileged side on the same display.
set -euo pipefail

bin=${1:?usage: $0 BUILD_BIN [SHOTS_FOLDER]}
shots=${2:-}
for tool in Xvfb openbox xdotool xprop dbus-run-session; do
    command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
[ -c /dev/fuse ] || { echo "SKIPPED: no /dev/fuse"; exit 77; }
line=${VARNEX_DAY_LINE:-}
if [ -n "$line" ]; then
    [ "$(id -u)" = 0 ] || { echo "SKIPPED: a machine with a session user needs root"; exit 77; }
    for tool in setpriv useradd userdel; do
        command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
    done
fi
# One session bus of its own for the session and the commands that reach its programs.
if [ -z "${VARNEX_DAY_BUS:-}" ]; then
    VARNEX_DAY_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pc=$work/pc
marks=$work/marks
mkdir -m 0777 "$marks"
host= wm= xvfb= sessionUser=
varnex() { "$bin/varnex" --machine "$pc" "$@"; }
cleanup() {
    set +e
    [ -n "$host" ] && kill "$host" 2> /dev/null && wait "$host" 2> /dev/null
    [ -n "$wm$xvfb" ] && kill $wm $xvfb 2> /dev/null
    varnex filelock stop > /dev/null 2>&1
    varnex cryptdisk stop > /dev/null 2>&1
    [ -n "$sessionUser" ] && userdel "$sessionUser" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
say() { echo "== $*"; }
fail() {
    echo "FAILED: $*" >&2
    shot failure
    echo "windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2> /dev/null | tr '\n' '|')" >&2
    echo "processes: $(pgrep -a -f "$pc" | cut -c1-100 | tr '\n' '|')" >&2
    [ -f "$work/session.log" ] && sed "s/^/session: /" "$work/session.log" >&2
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
within() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" > /dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

shot() {
    [ -n "$shots" ] && [ -n "${DISPLAY:-}" ] && import -window root "$shots/$1.png" 2> /dev/null || true
}

# --- the machine -----------------------------------------------------------------------------
if [ -n "$line" ]; then
    sessionUser=vxday$$
    useradd --system --no-create-home --shell /usr/sbin/nologin "$sessionUser" || { sessionUser=; exit 1; }
    chmod 0711 "$work"
    varnex machine init --profiles --session-user "$sessionUser" > /dev/null
else
    varnex machine init --profiles > /dev/null
fi
echo 'admin-pw' | varnex db passwd VXAdmin > /dev/null
echo 'anna-pw' | varnex db add Anna > /dev/null
echo 'ben-pw' | varnex db add Ben > /dev/null
mkdir -p "$pc/C/APPS"
for program in PAINT REPORT; do
    cat > "$work/$program.sh" << SCRIPT
#!/bin/sh
touch "$marks/$program.ran"
SCRIPT
    chmod 755 "$work/$program.sh"
    echo "VARNEX-IMAGE host $work/$program.sh" > "$pc/C/APPS/$program.EXE"
done

# --- the display -------------------------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
xvfb=$!
within 20 test -s "$work/display" || { echo "SKIPPED: Xvfb did not start"; exit 77; }
export DISPLAY=:$(head -1 "$work/display")
openbox > /dev/null 2>&1 &
wm=$!
# A window mapped before the window manager runs is never managed: wait for its mark on the root.
within 20 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || { echo "SKIPPED: openbox did not start"; exit 77; }
export QT_QPA_PLATFORM=xcb
unset VARNEX_USER

# The last visible window named $1 (of the program $2 when given).
window() {
    if [ -n "${2:-}" ]; then
        local id found=
        for id in $(xdotool search --onlyvisible --classname "^$2\$" 2> /dev/null); do
            xdotool getwindowname "$id" 2> /dev/null | grep -q -- "$1" && found=$id
        done
        [ -n "$found" ] && echo "$found"
    else
        xdotool search --onlyvisible --name "$1" 2> /dev/null | tail -1 | grep .
    fi
}
# Gives the window named $1 (of the program $2) the keyboard.
focus() {
    local id
    id=$(window "$1" "${2:-}") || return 1
    xdotool windowactivate --sync "$id" 2> /dev/null || xdotool windowfocus --sync "$id"
}
protection() { varnex filelock status | grep -qx "Protection: $1"; }

logOn() {
    within 30 window '^Varnex - Login$' || fail "no logon dialog for $1"
    focus '^Varnex - Login$' || fail "the logon dialog took no focus"
    xdotool type --delay 20 "$1"
    xdotool key Tab
    xdotool type --delay 20 "$2"
    xdotool key Return
    within 20 bash -c "grep -qx '$1' '$pc/run/session.user'" || fail "$1 was not logged on"
}

# The Start menu's Shut Down... with one of its choices (a letter of the dialog's accelerators).
shutDownMenu() {
    local height
    height=$(xdotool getdisplaygeometry | cut -d' ' -f2)
    xdotool mousemove 30 $((height - 15)) click 1
    within 5 window '^Shut Down Windows$' || { xdotool key u; }
    within 10 window '^Shut Down Windows$' || fail "no Shut Down dialog"
    focus '^Shut Down Windows$' || fail "the Shut Down dialog took no focus"
    if [ -n "$1" ]; then
        xdotool key "alt+$1"
        # A button's accelerator clicks it after the 100 ms its press is shown.
        sleep 0.4
    fi
    shot "shut-down-$1"
    xdotool key Return
}

# The guard's tray menu, once its icon shows, and one of its items (a letter of its accelerators).
trayMenu() {
    within 20 bash -c "'$bin/varnex' --machine '$pc' guard status | grep -q '^Tray: shown'" || fail "no tray icon"
    local width height
    read -r width height < <(xdotool getdisplaygeometry)
    # The guard's icon is the tray's first, left of the clock; a right click opens its menu.
    xdotool mousemove $((width - 64)) $((height - 15)) click 3
    # The menu is the guard's own window, shown at the tray host's request over the bus.
    within 10 bash -c "xdotool search --onlyvisible --classname '^vxguard$' | grep -q ." || fail "no tray menu"
    xdotool key "$1"
}

# Clicks at x y of the window named $1 (coordinates inside it).
clickIn() {
    local id
    id=$(window "$1") || fail "no window $1"
    xdotool mousemove --window "$id" "$2" "$3" click 1
}

# Answers the box named $1 of the program $3 with the key $2 once it has the focus, and waits for
# it to go.
answer() {
    within 20 window "^$1\$" "$3" || fail "no box $1 of $3"
    local id
    id=$(window "^$1\$" "$3")
    focus "^$1\$" "$3"
    xdotool key "$2"
    within 20 bash -c "! xdotool search --onlyvisible --name . | grep -qx $id" || fail "the box $1 of $3 stays"
}

# The process of the program $1 that works on this machine.
machineProcess() {
    local pid
    for pid in $(pgrep -x "$1"); do
        tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qx "VARNEX_MACHINE=$pc" && { echo "$pid"; return 0; }
    done
    return 1
}

# Runs a command as the session's programs run: as the session user where the machine has one,
# with the environment the host gives the desktop.
asSession() {
    if [ -z "$line" ]; then
        "$@"
        return
    fi
    setpriv --reuid="$sessionUser" --regid="$sessionUser" --clear-groups -- env -i PATH=/usr/bin:/bin \
        DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb VARNEX_MACHINE="$pc" HOME=/ \
        XDG_RUNTIME_DIR="$pc/run/session-runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$pc/run/bus/socket" "$@"
}

# Runs a command line as Run... does; the refusal's message box is answered.
run() {
    asSession "$bin/vxshell" --machine "$pc" --run "$1"
}

# --- the day -----------------------------------------------------------------------------------
say "machine start"
"$bin/varnex" --machine "$pc" session > "$work/session.log" 2>&1 &
host=$!
if [ -n "$line" ]; then
    # The commands of the test reach the guard and the desktop on the machine's bus.
    within 20 test -S "$pc/run/bus/socket" || fail "the machine's bus did not start"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$pc/run/bus/socket"
fi
logOn Anna anna-pw
within 20 protection on || fail "Anna's session is not protected"
within 20 window '^Program Manager$' || fail "no desktop for Anna"
if [ -n "$line" ]; then
    desktop=$(machineProcess vxshell) || fail "no desktop process"
    [ "$(stat -c %U "/proc/$desktop")" = "$sessionUser" ] || fail "the desktop runs as $(stat -c %U "/proc/$desktop")"
    guard=$(machineProcess vxguard) || fail "no guard process"
    [ "$(stat -c %U "/proc/$guard")" = root ] || fail "the guard runs as $(stat -c %U "/proc/$guard")"
    asSession "$bin/varnex" --machine "$pc" filelock protect off > "$work/attempt" 2>&1 &&
        fail "the session side switched protection off"
    grep -q "refused" "$work/attempt" || fail "the session side was not told it was refused: $(cat "$work/attempt")"
    protection on || fail "protection went off"
fi
shot 01-anna-desktop

# A refusal's message box, named after the program, is answered with its OK.
answerBox() {
    within 10 window "^$1\$" || fail "no message box $1"
    focus "^$1\$" || fail "the box $1 took no focus"
    xdotool key Return
    within 10 bash -c "! xdotool search --onlyvisible --name '^$1\$'" || fail "the box $1 stays"
}

say "Anna is refused a program that no rule allows, and it is logged"
run 'C:\APPS\PAINT.EXE'
shot 02-anna-refused
answerBox 'PAINT.EXE'
[ ! -e "$marks/PAINT.ran" ] || fail "PAINT.EXE ran for Anna"
within 10 bash -c "'$bin/varnex' --machine '$pc' log show | grep -q 'C:\\\\APPS\\\\PAINT.EXE'" ||
    fail "Anna's refusal is not in the log: $(varnex log show)"

say "Anna logs off through the Start menu"
annasGuard=$(pgrep -f "vxguard" -n || true)
shutDownMenu l
logOnAgain() { within 20 window '^Varnex - Login$'; }
logOnAgain || fail "the logon dialog did not come back after Anna's log-off"
within 10 protection off || fail "Anna's protection outlived her session"
varnex filelock status | grep -q '^View: mounted over C:' || fail "the view left the drives between the sessions"
shot 03-logon-again

say "Ben logs on under his own table and is refused another program"
logOn Ben ben-pw
within 20 protection on || fail "Ben's session is not protected"
within 20 window '^Program Manager$' || fail "no desktop for Ben"
run 'C:\APPS\REPORT.EXE'
answerBox 'REPORT.EXE'
[ ! -e "$marks/REPORT.ran" ] || fail "REPORT.EXE ran for Ben before it was allowed"
within 10 bash -c "'$bin/varnex' --machine '$pc' log show | grep -q 'C:\\\\APPS\\\\REPORT.EXE'" ||
    fail "Ben's refusal is not in the log: $(varnex log show)"
shot 04-ben-refused

say "the administrator opens the log from the tray and allows Ben's program with a double click and Yes"
trayMenu l
within 10 window '^Varnex - Allow access$' || fail "no password prompt for the log"
focus '^Varnex - Allow access$'
xdotool type --delay 20 admin-pw
xdotool key Return
within 10 window '^Logfile' || fail "no log viewer"
shot 05-log-viewer
viewer=$(window '^Logfile')
# The first line of the list, which fills the window's top.
xdotool mousemove --window "$viewer" 120 8 click --repeat 2 --delay 80 1
within 10 window '^Varnex$' || fail "no question after the double click"
shot 06-allow-question
focus '^Varnex$'
xdotool key alt+y
within 10 bash -c "'$bin/varnex' --machine '$pc' allowed list Ben | grep -q 'C:.APPS.REPORT.EXE'" ||
    fail "REPORT.EXE did not join Ben's allowed files: $(varnex allowed list Ben)"
focus '^Logfile' && xdotool key Escape
run 'C:\APPS\REPORT.EXE'
within 10 test -e "$marks/REPORT.ran" || fail "Ben's allowed program did not start"
shot 07-ben-allowed

say "Ben logs off; VXAdmin logs on unprotected and sees a desktop"
shutDownMenu l
logOn VXAdmin admin-pw
within 20 window '^Program Manager$' || fail "no desktop for VXAdmin"
protection off || fail "VXAdmin's logon is protected"
shot 08-vxadmin-desktop

say "VXAdmin makes the crypto disk on the Cryptography page"
# On a machine with a line the session side's start goes to the session host, which starts VXAdmin
# on the privileged side for this unprotected session.
run 'C:\Programme\Varnex\VXADMIN.EXE'
if [ -n "$line" ]; then
    within 20 machineProcess vxadmin || fail "VXAdmin did not start"
    [ "$(stat -c %U "/proc/$(machineProcess vxadmin)")" = root ] || fail "VXAdmin runs on the session side"
fi
answer 'Varnex - Administration' Return vxadmin
within 20 window '^Varnex - Administration for' || fail "no administration window"
admin='^Varnex - Administration for'
clickIn "$admin" 206 16   # the Cryptography tab
clickIn "$admin" 379 143  # "..." beside the container's folder
within 10 window '^Path to' || fail "no folder browser"
clickIn '^Path to' 62 57  # D:
focus '^Path to' && xdotool key Return # OK, its default button
within 10 bash -c "! xdotool search --onlyvisible --name '^Path to'" || fail "the folder browser stays"
clickIn "$admin" 280 171 && xdotool type SAFE
clickIn "$admin" 280 228 && xdotool type disk-pw
clickIn "$admin" 280 256 && xdotool type disk-pw
clickIn "$admin" 95 348   # Create
answer 'Varnex' alt+n vxadmin # the key is not stored on a diskette
within 30 window '^Varnex$' vxadmin || fail "no word of the new disk"
shot 09-crypt-created
answer 'Varnex' Return vxadmin # "The drive was created."
test -s "$pc/D/Varnex.cry" || fail "no container made"
varnex cryptdisk status | grep -q 'No disk is open' || fail "the new disk stays open"

say "Anna opens the crypto disk from the tray under protection, writes to it, and log-off closes it"
shutDownMenu l
logOn Anna anna-pw
within 20 protection on || fail "Anna's session is not protected"
within 20 window '^Program Manager$' || fail "no desktop for Anna"
trayMenu r
within 10 window '^Varnex - Crypto drive$' || fail "no password prompt for the crypto disk"
focus '^Varnex - Crypto drive$'
xdotool type --delay 20 wrong-pw
xdotool key Return
within 10 window '^Varnex$' vxguard && shot 10-wrong-password
answer 'Varnex' Return vxguard # "Password is incorrect!"
varnex cryptdisk status | grep -q 'No disk is open' || fail "a wrong password opened the crypto disk"
trayMenu r
within 10 window '^Varnex - Crypto drive$' || fail "no password prompt for the crypto disk"
focus '^Varnex - Crypto drive$'
xdotool type --delay 20 disk-pw
xdotool key Return
answer 'Varnex' Return vxguard # "The drive was opened."
letter=$(varnex cryptdisk status | sed -n 's/^\([A-Z]\): .*/\1/p')
[ -n "$letter" ] || fail "the crypto disk did not open: $(varnex cryptdisk status)"
asSession sh -c 'echo "a note for the safe" > "$1"' sh "$pc/$letter/NOTE.TXT" || fail "the open disk takes no file"
run "$letter:\\"
within 10 window "^$letter:\\\\\$" || fail "no folder window of the crypto disk $letter:"
shot 11-crypt-open
shutDownMenu l
within 30 window '^Varnex - Login$' || fail "no logon dialog after Anna's second log-off"
within 20 bash -c "'$bin/varnex' --machine '$pc' cryptdisk status | grep -q 'No disk is open'" ||
    fail "log-off left the crypto disk open"
! grep -q "a note for the safe" "$pc/D/Varnex.cry" || fail "the container holds the note in clear"

say "shut down"
focus '^Varnex - Login$'
xdotool key alt+s
within 30 bash -c "! kill -0 $host 2> /dev/null" || fail "the machine did not shut down"
wait "$host" || fail "the session host ended with a failure"
host=
! grep -q " $pc/" /proc/self/mountinfo || fail "shut-down left a mount: $(grep " $pc/" /proc/self/mountinfo)"
! pgrep -f -- "--machine $pc" > /dev/null || fail "shut-down left programs: $(pgrep -a -f -- "--machine $pc")"
shot 12-shut-down
echo "Done: a day at a shared PC went through"
