#!/usr/bin/python3
"""Runs a command under the system-call filter a unit's SystemCallFilter, SystemCallErrorNumber and
RestrictAddressFamilies= lines describe, as systemd sets it up right before it starts the unit's
program: calls outside the filter fail with the error number, sockets of other families with
EAFNOSUPPORT. Needs no new privileges set (setpriv --no-new-privs) or CAP_SYS_ADMIN.

    seccomp-exec.py UNITFILE -- COMMAND...
"""
import errno
import os
import socket
import subprocess
import sys

import seccomp


def values(unit_file, key):
    with open(unit_file, encoding="utf-8") as f:
        return [line.strip()[len(key) + 1:] for line in f if line.strip().startswith(key + "=")]


def expand(names, seen=None):
    """The system calls of `names`, groups (@system-service) taken apart as systemd-analyze lists them."""
    seen = set() if seen is None else seen
    calls = set()
    for name in names:
        if not name.startswith("@"):
            calls.add(name)
            continue
        if name in seen:
            continue
        seen.add(name)
        listing = subprocess.run(["systemd-analyze", "syscall-filter", name], capture_output=True, text=True,
                                 check=True).stdout.splitlines()[1:]
        members = [line.strip() for line in listing if line.strip() and not line.strip().startswith("#")]
        calls |= expand(members, seen)
    return calls


def main():
    unit_file = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    names = " ".join(values(unit_file, "SystemCallFilter")).split()
    error = values(unit_file, "SystemCallErrorNumber")
    if not names:
        os.execvp(command[0], command)
    refusal = seccomp.ERRNO(getattr(errno, error[0])) if error else seccomp.KILL_PROCESS
    families = " ".join(values(unit_file, "RestrictAddressFamilies")).split()
    rules = seccomp.SyscallFilter(defaction=refusal)
    for call in sorted(expand(names)):
        if call == "socket" and families:
            continue
        try:
            rules.add_rule(seccomp.ALLOW, call)
        except (RuntimeError, ValueError, OSError):
            pass  # a call this architecture has not got
    for family in families:
        rules.add_rule(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, getattr(socket, family)))
    rules.load()
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
