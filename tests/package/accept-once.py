#!/usr/bin/env python3
"""Stands in for a socket unit with Accept=yes: listens where the .socket unit says, with its owner,
group and mode, accepts one connection and runs the template service's ExecStart on it (standard
input and output the connection), and exits with that service's exit status.

    accept-once.py SOCKETUNIT SERVICEUNIT LOGFILE
"""
import grp
import os
import shlex
import socket
import subprocess
import sys


def settings(unit_file):
    values = {}
    with open(unit_file, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if "=" in line and not line.startswith(("#", "[")):
                key, value = line.split("=", 1)
                values[key] = value
    return values


def main():
    socket_unit, service_unit, log_file = sys.argv[1:4]
    listen = settings(socket_unit)
    path = listen["ListenStream"]
    os.makedirs(os.path.dirname(path), mode=int(listen.get("DirectoryMode", "0755"), 8), exist_ok=True)
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chown(path, 0, grp.getgrnam(listen["SocketGroup"]).gr_gid)
    os.chmod(path, int(listen["SocketMode"], 8))
    server.listen(1)
    print("listening", flush=True)
    connection, _ = server.accept()
    server.close()
    os.unlink(path)
    command = shlex.split(settings(service_unit)["ExecStart"])
    with open(log_file, "ab") as log:
        status = subprocess.call(command, stdin=connection, stdout=connection, stderr=log)
    connection.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
