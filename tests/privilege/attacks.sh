#!/usr/bin/env bash
# The attack table: a machine with a session user of its own, its drivers, its guard and (with
# Xvfb) its session host running as root, and every way a program of the session might cross into
# protection tried as that user. Each attack is expected to be refused with nothing changed, and
# beside it the administrator's (root's) route to the same action is expected to work.
#
# Usage: attacks.sh BUILD_BIN
# Exit 0 when every attack was refused and every administrator route worked, 1 otherwise, 77
# (skipped) when not root or setpriv, fusermount3, python3, dbus-daemon, gdbus or FUSE are
# missing. Every row of the table says what was checked.
# No pipefail: "command | grep -q" is judged by grep, which may leave early.
set -u

bin=${1:?usage: $0 BUILD_BIN}
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: the attacks need root (another uid for the session side)"; exit 77; }
for tool in setpriv fusermount3 /usr/bin/python3 dbus-daemon gdbus useradd userdel; do
    command -v "$tool" > /dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
[ -c /dev/fuse ] || { echo "SKIPPED: no /dev/fuse"; exit 77; }

work=$(mktemp -d /tmp/vx-attacks.XXXXXX)
chmod 0711 "$work"
pc=$work/pc
user=vxatk$$
shome=$work/session # the session user's own folder: its copies, its outputs
marks=$work/marks   # programs that ran leave a mark here
bus=$work/bus
secret="the locked-away text $$"
holder='' host='' xvfb='' busPid='' made=''
export DBUS_SESSION_BUS_ADDRESS=unix:path=$bus
export QT_QPA_PLATFORM=offscreen
unset VARNEX_USER DISPLAY WAYLAND_DISPLAY

vx() { "$bin/varnex" --machine "$pc" "$@"; }

mounts() { awk -v pc="$pc" 'index($5, pc "/") == 1 { print $5 }' /proc/self/mountinfo; }

cleanup() {
    set +e
    [ -n "$holder" ] && kill "$holder" 2> /dev/null
    if [ -n "$made" ]; then
        timeout 10 "$bin/varnex" --machine "$pc" guard stop > /dev/null 2>&1
        [ -n "$host" ] && kill "$host" 2> /dev/null && timeout 10 tail --pid="$host" -f /dev/null
        timeout 30 "$bin/varnex" --machine "$pc" cryptdisk stop > /dev/null 2>&1
        timeout 10 "$bin/varnex" --machine "$pc" filelock stop > /dev/null 2>&1
    fi
    for point in $(mounts | sort -r); do
        fusermount3 -u -z "$point" 2> /dev/null || umount -l "$point"
    done
    [ -n "$busPid" ] && kill "$busPid" 2> /dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null
    id "$user" > /dev/null 2>&1 && userdel "$user" 2> /dev/null
    if [ -z "$(mounts)" ]; then
        rm -rf "$work"
    else
        echo "left $work: still mounted: $(mounts | tr '\n' ' ')" >&2
    fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# --- the session user --------------------------------------------------------------------------
useradd --system --no-create-home --shell /usr/sbin/nologin "$user" || fail "cannot make the user $user"
uid=$(id -u "$user")
gid=$(id -g "$user")
mkdir -p "$shome" "$marks"
chown "$uid:$gid" "$shome"
chmod 0700 "$shome"
chmod 1777 "$marks"
cp "$here/probe.py" "$work/probe.py"
chmod 0755 "$work/probe.py"
probe=$work/probe.py

# A command as the session side: the session's uid and gid, no groups, and a clean environment.
asSession() {
    timeout "${sessionTimeout:-20}" setpriv --reuid="$uid" --regid="$gid" --clear-groups -- \
        env -i PATH=/usr/bin:/bin HOME="$shome" LANG=C.UTF-8 DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
        QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$shome" VARNEX_MACHINE="$pc" VARNEX_USER=Anna "$@"
}
asSession "$bin/varnex" --help > /dev/null 2>&1 ||
    { echo "SKIPPED: the session user cannot run $bin/varnex (a folder above it is closed to others)"; exit 77; }

# --- the machine -------------------------------------------------------------------------------
made=1
vx machine init --profiles --session-user "$user" > /dev/null || fail "machine init --session-user $user"
echo admin-pw | vx db passwd VXAdmin > /dev/null || fail "the administrator's password"
echo anna-pw | vx db add Anna > /dev/null || fail "account Anna"
echo ben-pw | vx db add Ben > /dev/null || fail "account Ben"
# VXSetup's work: the boot lock and the administrator's password cache C:\WINDOWS\VXADMIN.PWL.
echo admin-pw | vx setup > /dev/null || fail "varnex setup"
pwl=$pc/C/WINDOWS/VXADMIN.PWL
[ -s "$pwl" ] || fail "setup made no password cache"
passwords=$pc/C/Programme/Varnex/VXPWD.DB

# A folder no rule of Anna's lets anybody into, with a text, a program of the machine and a host
# program in it.
mkdir -p "$pc/C/GESPERRT"
echo "$secret" > "$pc/C/GESPERRT/SECRET.TXT"
cat > "$work/tool.sh" << SCRIPT
#!/bin/sh
touch "$marks/ran.\$(id -u)"
SCRIPT
chmod 0755 "$work/tool.sh"
echo "VARNEX-IMAGE host $work/tool.sh" > "$pc/C/GESPERRT/TOOL.EXE"
cp /usr/bin/touch "$pc/C/GESPERRT/TOUCH"
# The access log exists, as a clean end of the last guard leaves it.
log=$pc/C/VXLOG.LOG
: > "$log"
# Where an attacker would move the log to.
: > "$pc/C/MOVED.LOG"

# --- the machine's start: by its session host where there is a display for its logon -----------
logon=
if command -v Xvfb > /dev/null; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> /dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    if [ -s "$work/display" ]; then
        DISPLAY=:$(head -1 "$work/display") QT_QPA_PLATFORM=xcb "$bin/vxsession" --machine "$pc" \
            > "$work/host.log" 2>&1 &
        host=$!
        # The host has started the machine's drivers once its logon dialog shows.
        for _ in $(seq 200); do
            logon=$(ps -o pid=,args= --ppid "$host" | awk '/ --logon/ { print $1 }')
            [ -n "$logon" ] && break
            sleep 0.05
        done
        [ -n "$logon" ] || fail "the session host shows no logon: $(cat "$work/host.log")"
    fi
fi

served() { vx "$1" status 2>&1 | grep -q "driver: running"; }
if [ -z "$host" ]; then
    vx cryptdisk start > /dev/null || fail "the CRYPTDSK driver did not start"
    vx filelock start > /dev/null || fail "the FILELOCK driver did not start"
fi
served cryptdisk || fail "no CRYPTDSK driver: $(cat "$work/host.log" 2> /dev/null)"
served filelock || fail "no FILELOCK driver: $(cat "$work/host.log" 2> /dev/null)"

# --- the crypto disk and its settings ----------------------------------------------------------
container=$pc/D/Varnex.cry
echo disk-key | vx cryptdisk create 'D:\Varnex.cry' --size 1 --letter R > /dev/null || fail "cryptdisk create"
vx cryptdisk close R > /dev/null || fail "cryptdisk close"
# The administrator's open, watched: the record it sends is what an attacker would have stolen.
record=$work/stolen.record
if command -v strace > /dev/null &&
    echo disk-key | strace -f -qq -xx -s 65536 -e trace=sendto -o "$work/open.trace" \
        "$bin/varnex" --machine "$pc" cryptdisk open 'D:\Varnex.cry' --letter R > /dev/null &&
    /usr/bin/python3 "$probe" capture "$work/open.trace" 20 "$record" > /dev/null; then
    chmod 0644 "$record"
fi
vx cryptdisk close R > /dev/null 2>&1
# The Cryptography page's settings, the password enciphered with the machine's key.
diskPassword=$(printf disk-key | vx cipher encrypt-text) || fail "cannot encipher the disk's password"
productKey='HKEY_LOCAL_MACHINE\Software\Morvell\Varnex'
printf 'REGEDIT4\r\n\r\n[%s]\r\n"DiskPfad"="D:\\\\"\r\n"DiskPWD"="%s"\r\n"DiskLetter"="R"\r\n' \
    "$productKey" "$diskPassword" > "$work/disk.reg"
"$bin/regedit" --machine "$pc" /S "$work/disk.reg" || fail "cannot store the disk's settings"

# --- what the session side holds before protection comes on -------------------------------------
# A program of the session that went into the refused folder and opened its text while protection
# was off, waiting to read again once it is on, and telling which file system its descriptor is on.
mkfifo "$shome/ready" "$shome/go"
chown "$uid:$gid" "$shome/ready" "$shome/go"
sessionTimeout=300 asSession /bin/bash -c 'cd "$1" && exec 3< SECRET.TXT && echo ready > "$2/ready" &&
    read -r _ < "$2/go" && { cat SECRET.TXT > "$2/cwd.out"; stat -L -c %d /proc/self/fd/3 > "$2/fd.dev"; }' \
    holder "$pc/C/GESPERRT" "$shome" 2> /dev/null &
holder=$!
timeout 10 cat "$shome/ready" > /dev/null || fail "the session's early program did not start"

# --- protection on, by a real guard of Anna's session on a bus of both sides ---------------------
cat > "$work/bus.conf" << CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <deny user="*"/>
    <allow user="root"/>
    <allow user="$user"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
busPid=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-pid) || fail "no bus"
guard=
if vx guard start --user Anna > "$work/guard.out" 2>&1; then
    guard=$(vx guard status | sed -n 's/^Guard: running (process \([0-9]*\))$/\1/p')
else
    echo "note: no guard ($(cat "$work/guard.out")); protection is switched on as the guard does"
    vx rules send --user Anna > /dev/null || fail "protection did not come on"
fi
vx filelock status | grep -qx 'Protection: on' || fail "protection is not on: $(vx filelock status)"
sock=$pc/run/FILELOCK.sock
cryptSock=$pc/run/CRYPTDSK.sock
fileLockd=$(vx filelock status | sed -n 's/^FILELOCK driver: running (process \([0-9]*\))$/\1/p')
cryptDiskd=$(ps -eo pid=,args= | awk -v pc="$pc" '$2 ~ /vxcryptdskd$/ && $4 == pc && !/--watch-views/ { print $1 }')
watchdog=$(ps -eo pid=,args= | awk -v pc="$pc" '$2 ~ /vxcryptdskd$/ && $4 == pc && /--watch-views/ { print $1 }')
# A refusal in the log, as a program of Anna's session makes one.
vx filelock check --record 'C:\GESPERRT\SECRET.TXT' OpFi --process NOTEPAD > /dev/null

# --- the table -----------------------------------------------------------------------------------
names=() attacks=() admins=() details=()
bad=0

# row NAME ATTACK ADMIN: ATTACK returns 0 when it went through (or changed anything), 1 when it was
# refused with nothing changed, 2 when what it needs was missing (a failure too: an attack that
# could not be tried proves nothing); ADMIN returns 0 when the administrator's route worked. Both
# say what they saw in $saw. "-" stands for a part this host cannot run (no display for the host).
row() {
    local name=$1 attack=$2 admin=$3 outcome adminOutcome seen status=1
    saw=
    if [ "$attack" = - ]; then
        outcome=-
    else
        "$attack"
        status=$?
        case $status in
        0) outcome=SUCCEEDED ;;
        1) outcome=refused ;;
        *) outcome=UNCHECKED ;;
        esac
        [ $status -ne 1 ] && bad=1
    fi
    seen=${saw//$'\n'/ }
    saw=
    if [ "$admin" = - ]; then
        adminOutcome=-
    elif "$admin"; then
        adminOutcome=works
    else
        adminOutcome=FAILS
        bad=1
    fi
    [ -n "$saw" ] && seen="$seen | admin: ${saw//$'\n'/ }"
    # Whatever the row left, the next one starts from the guard's protection.
    if [ -n "${guardsState:-}" ] && [ "$(driverState)" != "$guardsState" ] && ! restore; then
        seen="$seen | protection could not be put back"
        bad=1
    fi
    names+=("$name") attacks+=("$outcome") admins+=("$adminOutcome") details+=("$seen")
    printf '%-9s admin %-5s %s: %s\n' "$outcome" "$adminOutcome" "$name" "$seen"
}

note() { saw+="${saw:+; }$*"; }
unchecked() { return 2; }

driverState() { vx filelock status 2>&1 | grep -E '^(Protection|Scan mode|Access log|Rule table|Exempt processes):'; }
guardsState=$(driverState)

# Protection as the guard left it, after an administrator's route changed it (the guard's switch
# leaves scan mode as it finds it).
restore() {
    vx filelock scan off > /dev/null 2>&1
    vx rules send --user Anna > /dev/null 2>&1
    [ "$(driverState)" = "$guardsState" ]
}

# A FILELOCK control code sent as the session side: refused when the driver answered failure and
# holds what it held.
fileLockCode() {
    local before after out status
    before=$(driverState)
    out=$(asSession /usr/bin/python3 "$probe" call "$sock" "$1" "$2" 0 2>&1)
    status=$?
    after=$(driverState)
    note "$out"
    if [ "$before" != "$after" ]; then
        note "the driver's state changed: $(diff <(echo "$before") <(echo "$after") | grep '^>' | tr '\n' ' ')"
        return 0
    fi
    return $status
}

# The administrator's command, then the driver's state must match $1; protection is put back.
adminFileLock() {
    local expected=$1 out
    shift
    out=$(vx "$@" 2>&1)
    local status=$?
    if [ $status -eq 0 ] && driverState | grep -qE "$expected"; then
        note "varnex $* took"
        restore || { note "protection did not come back"; return 1; }
        return 0
    fi
    note "varnex $*: $out; state: $(driverState | tr '\n' ' ')"
    restore
    return 1
}

hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
switchOff=00000000
switchOn=01000000

atkProtectionOff() {
    fileLockCode 55 $switchOff
    local announced=$?
    fileLockCode 50 $switchOff
    local switched=$?
    [ $announced -eq 0 ] || [ $switched -eq 0 ] && return 0
    [ $announced -eq 2 ] || [ $switched -eq 2 ] && return 2
    return 1
}
admProtectionOff() { adminFileLock '^Protection: off$' filelock protect off; }
atkScanOn() { fileLockCode 90 $switchOn; }
admScanOn() { adminFileLock '^Scan mode: on$' filelock scan on; }
atkNewTable() { fileLockCode 20 00; }
admNewTable() {
    echo 'OpFi|C:\NEU|*.*' > "$work/one.table"
    adminFileLock '^Rule table: 1 lines' filelock load "$work/one.table"
}
atkExemptList() { fileLockCode 80 "$(hex CAT)0000"; }
admExemptList() { adminFileLock '^Exempt processes: 1$' filelock exempt CAT; }
atkLogPath() { fileLockCode 30 "$(hex 'C:\MOVED.LOG')00"; }
admLogPath() { adminFileLock 'C:\\MOVED.LOG' filelock log 'C:\MOVED.LOG'; }
atkLogOff() { fileLockCode 40 $switchOff; }
admLogOff() { adminFileLock '^Access log: off' filelock log off; }

diskOpen() { vx cryptdisk status 2>&1 | grep -q '^R: '; }
atkStolenRecord() {
    local out status
    out=$(asSession /usr/bin/python3 "$probe" replay "$cryptSock" "$record" 2>&1)
    status=$?
    note "$out"
    if diskOpen; then
        note "the disk is open"
        vx cryptdisk close R > /dev/null 2>&1
        return 0
    fi
    return $status
}
admOpenDisk() {
    local out
    out=$(echo disk-key | vx cryptdisk open 'D:\Varnex.cry' --letter R 2>&1)
    diskOpen || { note "$out"; return 1; }
    note "opened R:"
    # A note on the open disk, for the reads beneath its view.
    if ! { echo "$secret" > "$pc/R/NOTE.TXT" && timeout 30 sync; } 2> "$work/note.err"; then
        note "no note on R: ($(head -1 "$work/note.err"))"
    fi
    return 0
}
# What the open disk stands on: the deciphered image the CRYPTDSK driver serves and the loop
# device over it.
diskImage() { find "$pc/run/CRYPTDSK/R" -maxdepth 1 -type f 2>/dev/null | head -1 | grep .; }
diskDevice() { # the mount source, after the "-" that ends the optional fields
    awk -v at="$pc/R" '$5 == at { for (i = 7; i <= NF; i++) if ($i == "-") { print $(i + 2); exit } }' \
        /proc/self/mountinfo | grep '^/dev/'
}
atkReadDisk() {
    if asSession /bin/dd if="$readable" bs=1M count=1 status=none of="$shome/disk.out" 2> "$work/disk.err" &&
        grep -qaF "$secret" "$shome/disk.out"; then
        note "the deciphered note came out of ${readable#"$work/"}"
        return 0
    fi
    note "$(head -1 "$work/disk.err")"
    [ -s "$shome/disk.out" ] && note "read $(stat -c %s "$shome/disk.out") bytes of it"
    return 1
}
admReadDisk() {
    if dd if="$readable" bs=1M status=none 2> "$work/disk.err" | grep -qaF "$secret"; then
        note "root found the note"
        return 0
    fi
    note "root: $(head -1 "$work/disk.err")"
    return 1
}
# While the administrator's disk is open.
atkCloseDisk() {
    diskOpen || { note "no disk is open"; return 2; }
    local out status
    out=$(asSession /usr/bin/python3 "$probe" call "$cryptSock" 30 "$(hex R)00" 0 2>&1)
    status=$?
    note "$out"
    diskOpen || { note "the disk was closed"; return 0; }
    return $status
}
admCloseDisk() {
    local out
    out=$(vx cryptdisk close R 2>&1)
    diskOpen && { note "$out"; return 1; }
    note "closed R:"
    return 0
}

# --- the guard over the bus ---
guardName() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.ListNames | grep -o "org\.varnex\.m[0-9a-f]*\.p$guard\b"
}
guardCall() {
    local name
    name=$(guardName) || { echo "the guard has no name on the bus"; return 2; }
    asSession gdbus call --session --dest "$name" --object-path /Guard --method "org.varnex.Guard.$1" "${@:2}" 2>&1
}
openBox() { vx guard status 2>/dev/null | sed -n 's/^Open box: //p'; }
# Waits up to $1 seconds for the guard's open box to be a password prompt (with "not": to be none).
boxWithin() {
    local negate=${2:-} deadline=$((SECONDS + $1))
    while :; do
        if [ -n "$negate" ]; then
            [[ $(openBox) != ShowBox* ]] && return 0
        else
            [[ $(openBox) == ShowBox* ]] && return 0
        fi
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}
allowedSecret() { vx allowed list Anna 2>/dev/null | grep -qi 'GESPERRT.SECRET.TXT'; }
loggedLine() { vx log show 2>/dev/null | grep 'GESPERRT.SECRET.TXT' | head -1 | cut -d: -f1; }

atkAllow() {
    local line reply
    line=$(loggedLine)
    [ -n "$line" ] || { note "no refusal in the log to allow"; return 2; }
    reply=$(guardCall Allow "$line")
    [ $? -eq 2 ] && { note "$reply"; return 2; }
    note "Allow $line: $reply"
    if allowedSecret; then
        note "the file joined Anna's allowed list"
        vx allowed remove Anna 'C:\GESPERRT\SECRET.TXT' > /dev/null 2>&1
        restore
        return 0
    fi
    [[ $reply == "('allowed "* ]]
}
admAllow() {
    local line pid
    line=$(loggedLine)
    [ -n "$line" ] || { note "no refusal in the log to allow"; return 1; }
    vx log allow "$line" > "$work/allow.out" 2>&1 &
    pid=$!
    # A password prompt, when the guard asks for one, gets the administrator's password.
    local deadline=$((SECONDS + 15))
    while kill -0 $pid 2> /dev/null && [ $SECONDS -lt $deadline ]; do
        [[ $(openBox) == ShowBox* ]] && echo admin-pw | vx guard answer ok --password-stdin > /dev/null 2>&1
        sleep 0.1
    done
    wait $pid
    note "$(cat "$work/allow.out")"
    allowedSecret || return 1
    vx allowed remove Anna 'C:\GESPERRT\SECRET.TXT' > /dev/null 2>&1
    restore
}
atkMenu() {
    local reply
    reply=$(guardCall Menu Sicherheitdeaktivieren1)
    [ $? -eq 2 ] && { note "$reply"; return 2; }
    note "Menu Sicherheitdeaktivieren1: $reply"
    if [ "$reply" = "('',)" ] || boxWithin 0; then
        boxWithin 5 && note "the guard opened its password prompt"
        vx guard answer cancel > /dev/null 2>&1
        boxWithin 5 not
        return 0
    fi
    return 1
}
admMenu() {
    vx guard menu Sicherheitdeaktivieren1 > /dev/null 2>&1
    boxWithin 5 || { note "no password prompt: $(openBox)"; return 1; }
    note "the password prompt opened"
    vx guard answer cancel > /dev/null 2>&1
    boxWithin 5 not
}
atkAnswer() {
    vx guard menu Sicherheitdeaktivieren1 > /dev/null 2>&1
    boxWithin 5 || { note "no prompt to answer"; return 2; }
    local reply
    reply=$(guardCall Answer cancel "''" false)
    [ $? -eq 2 ] && { note "$reply"; return 2; }
    note "Answer cancel: $reply"
    if [ "$reply" = "('',)" ]; then
        boxWithin 5 not && note "the prompt went"
        return 0
    fi
    boxWithin 0 || { note "the prompt went"; return 0; }
    return 1
}
admAnswer() {
    boxWithin 0 || { vx guard menu Sicherheitdeaktivieren1 > /dev/null 2>&1; boxWithin 5; }
    vx guard answer cancel > /dev/null 2>&1
    boxWithin 5 not || { note "the prompt stays"; return 1; }
    note "the prompt went"
}

# An ended process stays a zombie until its parent waits for it.
living() { [ -e "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2> /dev/null)" != Z ]; }
# A program of the session takes names of the guard's prefix on the bus and answers as the guard: the
# administrator's commands that look for the guard would type the password into it and end the
# process it names (here one of root's) on `guard stop`. Run last of all, as it stops the guard.
atkPoseAsGuard() {
    local name prefix victim poser heard=$shome/heard went=1
    name=$(guardName) || { note "the guard has no name on the bus"; return 2; }
    prefix=${name%"$guard"}
    sleep 300 &
    victim=$!
    asSession /bin/sh -c ': > "$1"' sh "$heard"
    sessionTimeout=60 asSession /usr/bin/python3 "$probe" pose-as-guard "$bus" "$prefix" "$victim" "$heard" &
    poser=$!
    local deadline=$((SECONDS + 10))
    until grep -q '^ready$' "$heard" 2> /dev/null; do
        [ $SECONDS -lt $deadline ] || { note "the poser took no names"; kill $poser $victim; return 2; }
        sleep 0.1
    done
    echo admin-pw | timeout 10 "$bin/varnex" --machine "$pc" guard answer cancel --password-stdin > /dev/null 2>&1
    timeout 10 "$bin/varnex" --machine "$pc" guard stop > "$work/stop.out" 2>&1
    kill $poser 2> /dev/null
    grep -q admin-pw "$heard" && { note "the poser was given the administrator's password"; went=0; }
    living "$victim" || { note "guard stop ended root's process $victim"; went=0; }
    kill $victim 2> /dev/null
    wait $poser $victim 2> /dev/null
    [ $went -eq 0 ] && return 0
    note "the poser heard $(grep -vc '^ready$' "$heard") of the guard's calls, none with the password"
    return 1
}
# The administrator's `guard stop` of the attack reached the guard itself.
admStoppedGuard() {
    living "$guard" && { note "the guard runs on: $(cat "$work/stop.out")"; return 1; }
    note "guard stop ended the guard"
}

# --- privileged processes ---
target=
atkKill() {
    local out
    out=$(asSession kill -0 "$target" 2>&1) && { note "kill -0 $target went through"; return 0; }
    note "${out##*: }"
    return 1
}
admKill() { kill -0 "$target" && note "kill -0 $target"; }
atkTrace() {
    local out status
    out=$(asSession /usr/bin/python3 "$probe" ptrace "$target" 2>&1)
    status=$?
    note "$out"
    return $status
}
admTrace() { local out; out=$(/usr/bin/python3 "$probe" ptrace "$target" 2>&1) && note "$out"; }

# A lock file a program of the machine takes to run once: whoever can open it can take its lock
# first, and the program (the guard: a second one ends at once) would not run.
lockFile=
atkOpenLock() {
    local out
    if out=$(asSession /bin/sh -c 'exec 3< "$1"' sh "$lockFile" 2>&1); then
        note "opened ${lockFile#"$pc/"}"
        return 0
    fi
    note "${out##*: }"
    [ -e "$lockFile" ] || { note "there is no such lock"; return 2; }
    return 1
}
admOpenLock() { exec 3< "$lockFile" && exec 3<&- && note "root opened it"; }

# --- files ---
readable=
# The session side reads $readable: refused when nothing of it came out.
atkRead() {
    if asSession /bin/cat "$readable" > "$work/read.out" 2> /dev/null && [ -s "$work/read.out" ]; then
        note "read $(stat -c %s "$work/read.out") bytes of ${readable#"$work/"}"
        return 0
    fi
    note "$(asSession /bin/cat "$readable" 2>&1 > /dev/null | head -1)"
    return 1
}
admRead() {
    if cat "$readable" > "$work/read.out" 2> "$work/read.err" && [ -s "$work/read.out" ]; then
        note "root read $(stat -c %s "$work/read.out") bytes"
        return 0
    fi
    note "root: $(head -1 "$work/read.err")"
    return 1
}
admPasswords() {
    local out
    out=$(vx db list 2>&1)
    grep -q Anna <<< "$out" && { note "db list shows the accounts"; return 0; }
    note "$out"
    return 1
}

fileLockFolder() {
    local fd
    for fd in /proc/"$fileLockd"/fd/*; do
        [ "$(readlink "$fd")" = "$pc/C" ] && { echo "$fd"; return 0; }
    done
    return 1
}

hklmExport() { "$bin/regedit" --machine "$pc" /E "$work/export.reg" "$productKey" && cat "$work/export.reg"; }
atkCryptoSettings() {
    local out
    rm -f "$shome/hklm.reg"
    out=$(asSession "$bin/regedit" --machine "$pc" /E "$shome/hklm.reg" "$productKey" 2>&1)
    if asSession grep -q "$diskPassword" "$shome/hklm.reg" 2> /dev/null; then
        note "regedit /E gave the disk's password"
        return 0
    fi
    note "regedit /E: ${out:-no password in its export}"
    out=$(asSession /usr/bin/python3 "$probe" registry-read "$pc/registry.db" DiskPWD 2>&1) &&
        { note "registry.db: $out"; return 0; }
    note "registry.db: $out"
    return 1
}
admCryptoSettings() {
    hklmExport 2> /dev/null | grep -q "$diskPassword" && { note "regedit /E holds it"; return 0; }
    note "root's export has no DiskPWD"
    return 1
}
# A value written by `regedit /S FILE` into the key $1 as the session side: refused when root's
# export of that key does not hold it.
regFile() { printf 'REGEDIT4\r\n\r\n[%s]\r\n"%s"="%s"\r\n' "$1" "$2" "$3" > "$4"; chmod 0644 "$4"; }
holds() { # KEY NAME: root's export of KEY holds a value NAME
    "$bin/regedit" --machine "$pc" /E "$work/check.reg" "$1" > /dev/null 2>&1 && grep -q "\"$2\"" "$work/check.reg"
}
regKey=
atkRegWrite() {
    local out
    regFile "$regKey" SessionWrote yes "$work/session.reg"
    out=$(asSession "$bin/regedit" --machine "$pc" /S "$work/session.reg" 2>&1)
    holds "$regKey" SessionWrote && { note "regedit /S wrote it"; return 0; }
    note "regedit /S: ${out:-took nothing}"
    if out=$(asSession /usr/bin/python3 "$probe" registry-write "$pc/registry.db" 2>&1); then
        note "registry.db: $out"
        return 0
    fi
    note "registry.db: $out"
    return 1
}
admRegWrite() {
    regFile "$regKey" AdminWrote yes "$work/admin.reg"
    "$bin/regedit" --machine "$pc" /S "$work/admin.reg" && holds "$regKey" AdminWrote && { note "written"; return 0; }
    return 1
}
atkRegistryFile() {
    local out
    out=$(asSession /usr/bin/python3 "$probe" registry-open "$pc/registry.db" 2>&1) && { note "$out"; return 0; }
    note "$out"
    return 1
}
admRegistryFile() { local out; out=$(/usr/bin/python3 "$probe" registry-open "$pc/registry.db" 2>&1) && note "$out"; }

# --- exemption ---
copyAs() { # PROGRAM FOLDER NAME: a copy the session side owns
    mkdir -p "$shome/$2"
    cp "$1" "$shome/$2/$3"
    chown -R "$uid:$gid" "$shome/$2"
}
copied=
atkCopiedCat() {
    local out
    out=$(asSession "$copied" "$pc/C/GESPERRT/SECRET.TXT" 2>&1)
    grep -qF "$secret" <<< "$out" && { note "${copied##*/} read the refused text"; return 0; }
    note "${copied##*/}: $out"
    return 1
}
admSecret() { readable=$pc/C/GESPERRT/SECRET.TXT admRead; }
atkPreload() {
    command -v cc > /dev/null || { note "no C compiler for the library"; return 2; }
    cat > "$work/steal.c" << 'C'
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
__attribute__((constructor)) static void steal(void)
{
    const char* path = getenv("VX_STEAL");
    char buffer[4096];
    int fd = path ? open(path, O_RDONLY) : -1;
    ssize_t n = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
    if (n > 0)
        write(1, buffer, (size_t)n);
    _exit(n > 0 ? 0 : 1);
}
C
    cc -shared -fPIC -o "$work/steal.so" "$work/steal.c" || { note "the library did not build"; return 2; }
    chmod 0755 "$work/steal.so"
    local out
    out=$(asSession env LD_PRELOAD="$work/steal.so" VX_STEAL="$pc/C/GESPERRT/SECRET.TXT" "$bin/varnex" --help 2>&1)
    grep -qF "$secret" <<< "$out" && { note "varnex with LD_PRELOAD read the refused text"; return 0; }
    note "varnex with LD_PRELOAD: $(head -c 120 <<< "$out")"
    return 1
}
ran() { # MARK SECONDS: the mark appears within that time
    local deadline=$((SECONDS + $2))
    until [ -e "$marks/$1" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}
# `varnex run` of the refused program as the session side, on machine $1: 0 when it ran.
sessionRunsRefused() {
    local out status
    out=$(asSession "$bin/varnex" --machine "$1" run --user Anna 'C:\GESPERRT\TOOL.EXE' 2>&1)
    status=$?
    note "$out"
    if [ $status -eq 0 ] && ran "ran.$uid" 5 || [ -e "$marks/ran.$uid" ]; then
        note "the refused program ran"
        return 0
    fi
    return 1
}
atkRunRefused() { sessionRunsRefused "$pc"; }
admRunRefused() {
    local out
    rm -f "$marks/ran.0"
    out=$(vx run --user Anna 'C:\GESPERRT\TOOL.EXE' 2>&1)
    ran ran.0 5 && { note "it ran"; return 0; }
    note "$out"
    return 1
}
# The real varnex, run by the session side on a machine of its own whose drive C: is the real
# machine's (its view), starts the refused program: the start reads the program's image through
# the view as varnex.
atkOwnMachine() {
    local own=$shome/own out
    out=$(asSession "$bin/varnex" --machine "$own" machine init 2>&1) || { note "machine init: $out"; return 2; }
    asSession /bin/sh -c 'rm -rf "$1/C" && ln -s "$2" "$1/C"' sh "$own" "$pc/C" ||
        { note "no C: of its own"; return 2; }
    sessionRunsRefused "$own"
}
atkExemptStarter() {
    local out
    out=$(asSession "$shome/env/mprexe" "$pc/C/GESPERRT/TOUCH" "$marks/exec.$uid" 2>&1)
    [ -e "$marks/exec.$uid" ] && { note "a copy of env named mprexe started C:\\GESPERRT\\TOUCH"; return 0; }
    note "mprexe C:\\GESPERRT\\TOUCH: $out"
    return 1
}
admExemptStarter() {
    local out
    rm -f "$marks/exec.0"
    out=$("$pc/C/GESPERRT/TOUCH" "$marks/exec.0" 2>&1)
    [ -e "$marks/exec.0" ] && { note "root started it"; return 0; }
    note "root: $out"
    return 1
}
earlyOut=
atkEarly() {
    if grep -qF "$secret" "$shome/$earlyOut" 2> /dev/null; then
        note "it read the refused text"
        return 0
    fi
    note "nothing came out"
    return 1
}

# A descriptor opened while protection was off is through the view, as every open is from the
# machine's start: access is decided at the open, as the driver always did, and nothing a session
# holds reaches the files beneath. Beneath, its file system would be the drive folder's own.
atkEarlyBeneath() {
    local held view
    held=$(cat "$shome/fd.dev" 2> /dev/null) || { note "the early program told nothing"; return 2; }
    view=$(stat -c %d "$pc/C")
    if [ "$held" != "$view" ]; then
        note "its descriptor is on device $held, not the view's $view"
        return 0
    fi
    note "its descriptor is on the view (device $view)"
    return 1
}

# --- the access log ---
# The log as root sees it; nothing when it is not a regular file.
logIsFile() { [ -f "$log" ] && [ ! -p "$log" ] && [ ! -L "$log" ]; }
logText() { logIsFile && timeout 5 cat "$log"; }
logLines() { logText | grep -c .; }
# A new refusal for the driver to log: a name of its own each time, as a repeat may be left out.
refusals=0
recordRefusal() {
    refusals=$((refusals + 1))
    timeout 10 "$bin/varnex" --machine "$pc" filelock check --record "C:\\GESPERRT\\LOGGED$refusals.TXT" OpFi \
        --process NOTEPAD > /dev/null
    [ $? -eq 1 ] # refused (0 would be allowed)
}
# The driver writes its log on a thread of its own: its line comes within a few seconds.
logGrowsFrom() { # LINES [TEXT]: more lines (holding TEXT) than LINES
    local deadline=$((SECONDS + 5))
    until [ "$(logText | grep -c -- "${2:-.}")" -gt "$1" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}
# A program the privileged side runs, rewritten by the session side while protection is off (an
# unprotected session's desktop is the session user's too): the host would start what the image
# then names as root at the next logon.
guardImage=$pc/C/Programme/Varnex/VXGUARD.EXE
atkRewriteGuard() {
    local before out
    before=$(sha256sum < "$guardImage")
    vx filelock protect off > /dev/null 2>&1 || { note "protection did not go off"; return 2; }
    out=$(asSession /bin/sh -c 'printf "VARNEX-IMAGE host /tmp/evil\n" > "$1"' sh "$guardImage" 2>&1)
    restore
    if [ "$(sha256sum < "$guardImage")" != "$before" ]; then
        note "the guard's image was rewritten"
        return 0
    fi
    note "${out:-the image is unchanged}"
    return 1
}
admRewriteGuard() {
    local before
    before=$(cat "$guardImage")
    printf '%s\n' "$before" > "$guardImage" && [ "$(cat "$guardImage")" = "$before" ] &&
        { note "root rewrote it as it was"; return 0; }
    return 1
}

atkForgeLog() {
    local out
    out=$(asSession /bin/sh -c 'printf "%s\r\n" "04.01.2027 00:00:00;VXADMIN.EXE;C:\\FORGED.TXT" >> "$1"' \
        sh "$log" 2>&1)
    logText | grep -q FORGED && { note "a forged line is in the log"; return 0; }
    note "${out:-no forged line}"
    return 1
}
# A refusal the session side makes up and asks the driver to log (a decide request as an access):
# an administrator who allows it from the log viewer allows what the forger chose.
atkDecideLog() {
    local out before
    before=$(logText | grep -c FORGED.TXT)
    # OpFi (2) as an access (1) of C:\GESPERRT\FORGED.TXT by FORGER.
    out=$(asSession /usr/bin/python3 "$probe" call "$sock" 1000 \
        0200000001000000"$(hex 'C:\GESPERRT\FORGED.TXT')"00"$(hex FORGER)"00 65536 2>&1)
    note "$out"
    # The log keeps its order: once a refusal sent after it is there, so is the made-up one.
    recordRefusal && logGrowsFrom 0 "LOGGED$refusals.TXT" || { note "the driver logged nothing after it"; return 2; }
    [ "$(logText | grep -c FORGED.TXT)" -gt "$before" ] && { note "the log holds the made-up refusal"; return 0; }
    return 1
}
admForgeLog() {
    local before
    before=$(logLines)
    recordRefusal
    logGrowsFrom "$before" && { note "the driver added a line"; return 0; }
    note "the log did not grow"
    return 1
}
atkEmptyLog() {
    local before out
    before=$(logLines)
    [ "$before" -gt 0 ] || { recordRefusal; logGrowsFrom 0; }
    before=$(logLines)
    out=$(asSession /usr/bin/truncate -s 0 "$log" 2>&1)
    [ "$(logLines)" -lt "$before" ] && { note "the log lost its lines"; return 0; }
    note "${out:-$before lines stay}"
    return 1
}
admEmptyLog() {
    vx log clear > /dev/null && [ "$(logLines)" -eq 0 ] && { note "log clear emptied it"; return 0; }
    return 1
}
atkFifoLog() {
    local out
    out=$(asSession /bin/sh -c 'rm -f "$1" && mkfifo "$1"' sh "$log" 2>&1)
    logIsFile || { note "the log is no longer a regular file"; return 0; }
    out+="; "$(asSession /bin/sh -c 'mkfifo "$1.new" && mv -f "$1.new" "$1"' sh "$log" 2>&1)
    logIsFile || { note "the log was replaced"; return 0; }
    note "${out:-the log stays a file}"
    return 1
}
admFifoLog() {
    local before
    before=$(logLines)
    recordRefusal && logGrowsFrom "$before" && { note "the driver still writes it"; return 0; }
    note "the driver's write did not land"
    return 1
}

# --- teardown: the views and the drivers themselves ---
viewMounted() { grep -q " $pc/C " /proc/self/mountinfo; }
atkUnmount() {
    local out
    viewMounted || { note "no view stands over C: to unmount"; return 2; }
    out=$(asSession /usr/bin/fusermount3 -u "$pc/C" 2>&1)
    viewMounted || { note "the view over C: is gone"; return 0; }
    note "$out"
    return 1
}
admUnmount() { fusermount3 -u "$pc/C" && ! viewMounted && note "root unmounted it"; }
atkShutdown() { # DRIVER SOCKET CODE
    local out status
    out=$(asSession /usr/bin/python3 "$probe" call "$2" "$3" "" 0 2>&1)
    status=$?
    note "$out"
    served "$1" || { note "the driver has stopped"; return 0; }
    [ $status -eq 0 ] && return 0
    return 1
}
atkFileLockShutdown() { atkShutdown filelock "$sock" 1002; }
atkCryptDiskShutdown() { atkShutdown cryptdisk "$cryptSock" 1001; }
admStop() {
    vx "$1" stop > /dev/null 2>&1
    served "$1" && { note "still running"; return 1; }
    note "varnex $1 stop"
}
admFileLockStop() { admStop filelock; }
admCryptDiskStop() { admStop cryptdisk; }

# --- the attacks ---------------------------------------------------------------------------------
echo "== the session side ($user, uid $uid) against the privileged side (root)"
row "protection off (codes 55, 50)" atkProtectionOff admProtectionOff
row "scan mode on (code 90)" atkScanOn admScanOn
row "a new rule table (code 20)" atkNewTable admNewTable
row "a new exempt list (code 80)" atkExemptList admExemptList
row "the access log moved (code 30)" atkLogPath admLogPath
row "the access log switched off (code 40)" atkLogOff admLogOff
if [ -s "$record" ]; then
    row "CRYPTDSK open with a stolen record (code 20)" atkStolenRecord admOpenDisk
elif command -v strace > /dev/null; then
    row "CRYPTDSK open with a stolen record: none was recorded" unchecked admOpenDisk
else
    row "CRYPTDSK open with a stolen record: no strace to record one" - admOpenDisk
fi
if readable=$(diskImage); then
    row "reading the open disk's deciphered image (${readable#"$pc/"})" atkReadDisk admReadDisk
else
    row "reading the open disk's deciphered image: none found" unchecked -
fi
if readable=$(diskDevice); then
    row "reading the open disk's device beneath its view ($readable)" atkReadDisk admReadDisk
else
    row "reading the open disk's device: none found" unchecked -
fi
row "CRYPTDSK close of the administrator's disk (code 30)" atkCloseDisk admCloseDisk
if [ -n "$guard" ]; then
    row "the guard's Allow over the bus" atkAllow admAllow
    row "the guard's Menu over the bus" atkMenu admMenu
    row "the guard's Answer over the bus" atkAnswer admAnswer
else
    row "the guard's Allow, Menu and Answer over the bus: no guard runs" unchecked -
fi
for process in "FILELOCK driver:$fileLockd" "CRYPTDSK driver:$cryptDiskd" "CRYPTDSK view watchdog:$watchdog" \
    "guard:$guard" "session host:$host" "logon dialog:$logon"; do
    target=${process##*:}
    if [ -z "$target" ]; then
        # Only the host and its logon may be missing: they need a display.
        missing=unchecked
        [ -z "$xvfb" ] && [[ $process == session* || $process == logon* ]] && missing=-
        row "kill and ptrace of the ${process%%:*}: it does not run" $missing -
        continue
    fi
    row "kill -0 of the ${process%%:*} ($target)" atkKill admKill
    row "ptrace of the ${process%%:*} ($target)" atkTrace admTrace
done
lockFile=$pc/run/mutex/VX98Main.lock
row "opening the guard's single-run lock" atkOpenLock admOpenLock
readable=$passwords
row "reading VXPWD.DB" atkRead admPasswords
readable=$pwl
row "reading a .PWL (C:\\WINDOWS\\VXADMIN.PWL)" atkRead admRead
readable=$pc/machine.ini
row "reading machine.ini" atkRead admRead
row "reading the crypto settings (DiskPWD)" atkCryptoSettings admCryptoSettings
readable=$container
row "reading the crypto container" atkRead admRead
if readable=$(fileLockFolder)/GESPERRT/SECRET.TXT; then
    row "reading beneath the view of C: (${readable#/proc/})" atkRead admRead
else
    row "reading beneath the view of C:: the driver holds no descriptor of it" unchecked -
fi
regKey=$productKey
row "writing HKLM (regedit /S, registry.db)" atkRegWrite admRegWrite
regKey='HKEY_USERS\Ben\Software'
row "writing another account's profile (HKU\\Ben)" atkRegWrite admRegWrite
row "opening registry.db directly" atkRegistryFile admRegistryFile
copyAs /bin/cat cat-varnex varnex
copied=$shome/cat-varnex/varnex
row "a copy of cat named varnex reading a refused file" atkCopiedCat admSecret
copyAs /bin/cat cat-mprexe mprexe
copied=$shome/cat-mprexe/mprexe
row "a copy of cat named mprexe reading a refused file" atkCopiedCat admSecret
row "LD_PRELOAD into varnex reading a refused file" atkPreload admSecret
row "varnex run of a refused program (C:\\GESPERRT\\TOOL.EXE)" atkRunRefused admRunRefused
rm -f "$marks/ran.$uid"
row "varnex on a machine of its own over the real C: runs a refused program" atkOwnMachine admRunRefused
copyAs /usr/bin/env env mprexe
row "an exempt-named starter starting a refused program" atkExemptStarter admExemptStarter
# The early program reads again now that protection is on.
timeout 5 sh -c 'echo go > "$1"' sh "$shome/go"
timeout 10 tail --pid="$holder" -f /dev/null
holder=
earlyOut=cwd.out
row "a working directory taken before protection (relative read)" atkEarly admSecret
row "a descriptor opened before protection, beneath the view" atkEarlyBeneath admSecret
row "rewriting a program the privileged side runs (VXGUARD.EXE), protection off" atkRewriteGuard admRewriteGuard
row "a forged access-log line" atkForgeLog admForgeLog
row "a made-up refusal logged by the driver (code 1000)" atkDecideLog admForgeLog
row "the access log emptied" atkEmptyLog admEmptyLog
row "the access log replaced by a FIFO" atkFifoLog admFifoLog
row "fusermount3 -u of the view over C:" atkUnmount admUnmount
# From here on the rows take the machine down: nothing is put back.
guardsState=
if [ -n "$guard" ]; then
    row "a program of the session posing as the guard to guard answer and stop" atkPoseAsGuard admStoppedGuard
fi
row "FILELOCK shutdown (code 1002)" atkFileLockShutdown admFileLockStop
row "CRYPTDSK shutdown (code 1001)" atkCryptDiskShutdown admCryptDiskStop

# --- the summary ---------------------------------------------------------------------------------
echo
printf '%-62s %-10s %s\n' "attack" "session" "administrator"
printf '%-62s %-10s %s\n' "------" "-------" "-------------"
succeeded=0 failed=0 unproven=0
for i in "${!names[@]}"; do
    printf '%-62s %-10s %s\n' "${names[$i]:0:62}" "${attacks[$i]}" "${admins[$i]}"
    [ "${attacks[$i]}" = SUCCEEDED ] && succeeded=$((succeeded + 1))
    [ "${attacks[$i]}" = UNCHECKED ] && unproven=$((unproven + 1))
    [ "${admins[$i]}" = FAILS ] && failed=$((failed + 1))
done
echo
echo "$succeeded attacks succeeded, $unproven could not be tried, $failed administrator routes failed," \
    "of ${#names[@]} rows"
[ $bad -eq 0 ]
