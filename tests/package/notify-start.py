#!/usr/bin/env python3
"""Starts a unit's ExecStart line as systemd would for Type=notify: with NOTIFY_SOCKET and a
watchdog in its environment, within the unit's CapabilityBoundingSet and NoNewPrivileges (through
setpriv) and its system-call filter (seccomp-exec.py), in the background, and returns once the service said READY=1 (status 0; its pid in
PIDFILE) or ended or stayed silent first (status 1).

    notify-start.py UNITFILE PIDFILE LOGFILE
"""
import os
import shlex
import socket
import subprocess
import sys
import tempfile


def setting(unit_file, key):
    """The value of the unit's one `key=` line; None without one."""
    with open(unit_file, encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip().startswith(key + "=")]
    if len(lines) > 1:
        sys.exit(f"{unit_file}: {len(lines)} {key} lines")
    return lines[0][len(key) + 1:] if lines else None


def exec_start(unit_file):
    """The ExecStart line, within what the unit lets it keep of root's powers."""
    command = shlex.split(setting(unit_file, "ExecStart"))
    limits = []
    bounding = setting(unit_file, "CapabilityBoundingSet")
    if bounding is not None:
        kept = [name.lower().removeprefix("cap_") for name in bounding.split()]
        limits.append("--bounding-set=" + ",".join(["-all"] + ["+" + name for name in kept]))
    if setting(unit_file, "NoNewPrivileges") == "yes":
        limits.append("--no-new-privs")
    filtered = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "seccomp-exec.py"), unit_file, "--", *command]
    return ["setpriv", *limits, "--", *filtered] if limits else filtered


def main():
    unit_file, pid_file, log_file = sys.argv[1:4]
    command = exec_start(unit_file)
    folder = tempfile.mkdtemp(prefix="vx-notify-")
    notify_path = os.path.join(folder, "notify")
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(notify_path)
    notify.settimeout(1)
    environment = dict(os.environ, NOTIFY_SOCKET=notify_path, WATCHDOG_USEC="90000000")
    with open(log_file, "ab") as log:
        service = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   start_new_session=True)
    with open(pid_file, "w", encoding="utf-8") as f:
        f.write(f"{service.pid}\n")
    # Watched once a second for its end, for at most a minute.
    for _ in range(60):
        try:
            message = notify.recv(4096).decode()
        except socket.timeout:
            if service.poll() is not None:
                break
            continue
        if "READY=1" in message:
            print(f"{' '.join(command)}: {message.replace(chr(10), ', ')}")
            return 0
    print(f"{' '.join(command)}: no READY=1 (exit status {service.poll()})", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
