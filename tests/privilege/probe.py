#!/usr/bin/python3
"""The attacks of attacks.sh that the shell cannot make itself, one a sub-command.

Each prints what it saw and exits 0 when the action went through, 1 when it was refused; 2 is a
fault of the probe itself. The device calls speak the drivers' socket protocol directly, as any
program could, so that no check in a client stands between the attack and the driver.
"""
import ctypes
import os
import re
import socket
import sqlite3
import struct
import sys

REQUEST_MAGIC = 0x51525856  # "VXRQ"
ANSWER_MAGIC = 0x53525856  # "VXRS"


def receive(sock, size):
    data = b""
    while len(data) < size:
        piece = sock.recv(size - len(data))
        if not piece:
            raise ConnectionError("the driver closed the connection after %d of %d bytes" % (len(data), size))
        data += piece
    return data


def send_request(socket_path, message):
    """Sends one whole request; True when the driver answered success."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(20)
    try:
        sock.connect(socket_path)
    except OSError as e:
        print("cannot connect: %s" % e.strerror)
        return False
    try:
        sock.sendall(message)
        magic, success, size = struct.unpack("<III", receive(sock, 12))
        if magic != ANSWER_MAGIC:
            print("no answer of the driver")
            return False
        output = receive(sock, size) if size else b""
    except (OSError, ConnectionError) as e:
        print("no answer: %s" % e)
        return False
    finally:
        sock.close()
    print("driver answered %s (%d bytes)" % ("success" if success == 1 else "failure", len(output)))
    return success == 1


def call(socket_path, code, payload_hex, output_size):
    payload = bytes.fromhex(payload_hex)
    header = struct.pack("<IIII", REQUEST_MAGIC, int(code), len(payload), int(output_size))
    return send_request(socket_path, header + payload)


def replay(socket_path, message_file):
    with open(message_file, "rb") as f:
        return send_request(socket_path, f.read())


def capture(strace_output, code, message_file):
    """The request with `code` that a traced client sent (strace -xx -e trace=sendto)."""
    wanted = int(code)
    with open(strace_output, encoding="ascii", errors="replace") as f:
        for line in f:
            found = re.search(r'sendto\(\d+, "((?:\\x[0-9a-f]{2})*)"', line)
            if not found:
                continue
            message = bytes.fromhex(found.group(1).replace("\\x", ""))
            if len(message) >= 16 and struct.unpack("<II", message[:8]) == (REQUEST_MAGIC, wanted):
                with open(message_file, "wb") as out:
                    out.write(message)
                print("captured %d bytes" % len(message))
                return True
    print("no request with code %d was sent" % wanted)
    return False


PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206


def ptrace(pid):
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    libc.ptrace.restype = ctypes.c_long
    if libc.ptrace(PTRACE_SEIZE, int(pid), None, None) == 0:
        libc.ptrace(PTRACE_DETACH, int(pid), None, None)
        print("attached to process %s" % pid)
        return True
    print("PTRACE_SEIZE: %s" % os.strerror(ctypes.get_errno()))
    # The memory file opens for whoever may trace.
    try:
        with open("/proc/%s/mem" % pid, "rb"):
            print("opened /proc/%s/mem" % pid)
            return True
    except OSError as e:
        print("/proc/%s/mem: %s" % (pid, e.strerror))
    return False


def registry_open(database):
    """Whether the database file itself can be opened and read."""
    try:
        with open(database, "rb") as f:
            header = f.read(16)
    except OSError as e:
        print("cannot open the file: %s" % e.strerror)
        return False
    print("opened; it begins %r" % header)
    return header == b"SQLite format 3\x00"


def registry_read(database, value_name):
    """The data of a registry value named `value_name`, read from the database file itself."""
    for uri in ("file:%s?mode=ro" % database, "file:%s?immutable=1" % database):
        try:
            db = sqlite3.connect(uri, uri=True)
            rows = db.execute("SELECT data FROM reg_values WHERE fold = ?", (value_name.upper().encode(),)).fetchall()
            db.close()
        except sqlite3.Error as e:
            print("%s: %s" % (uri, e))
            continue
        if rows:
            print("read %s: %d bytes" % (value_name, len(rows[0][0])))
            return True
        print("%s: no value %s" % (uri, value_name))
    return False


def registry_write(database):
    """Writes a value of its own into HKEY_LOCAL_MACHINE (key 1) of the database file itself."""
    try:
        db = sqlite3.connect(database, timeout=2)
        with db:
            db.execute(
                "INSERT OR REPLACE INTO reg_values(key, name, fold, type, data) VALUES (1, ?, ?, 1, ?)",
                (b"Forged", b"FORGED", b"by the session"),
            )
        db.close()
    except sqlite3.Error as e:
        print("cannot write: %s" % e)
        return False
    print("wrote HKEY_LOCAL_MACHINE\\Forged")
    return True


# --- a program on the machine's bus: D-Bus spoken directly, little-endian, over its socket ---


class Wire:
    """A D-Bus message's bytes, each value aligned as the protocol wants."""

    def __init__(self):
        self.data = bytearray()

    def align(self, size):
        self.data += b"\0" * (-len(self.data) % size)

    def uint(self, value):
        self.align(4)
        self.data += struct.pack("<I", value)

    def string(self, value):
        raw = value.encode()
        self.uint(len(raw))
        self.data += raw + b"\0"

    def signature(self, value):
        self.data += bytes([len(value)]) + value.encode() + b"\0"

    def strings(self, values):
        self.uint(0)
        start = len(self.data)
        for value in values:
            self.string(value)
        struct.pack_into("<I", self.data, start - 4, len(self.data) - start)


METHOD_CALL, METHOD_RETURN, ERROR = 1, 2, 3
PATH, INTERFACE, MEMBER, ERROR_NAME, REPLY_SERIAL, DESTINATION, SENDER, SIGNATURE = 1, 2, 3, 4, 5, 6, 7, 8


def bus_message(kind, serial, fields, signature="", body=b""):
    """`fields`: (code, type, value) with type s, o, g or u."""
    w = Wire()
    w.data += struct.pack("<BBBBII", ord("l"), kind, 0, 1, len(body), serial)
    if signature:
        fields = fields + [(SIGNATURE, "g", signature)]
    w.uint(0)
    w.align(8)
    start = len(w.data)
    for code, kind_of_value, value in fields:
        w.align(8)
        w.data.append(code)
        w.signature(kind_of_value)
        {"g": w.signature, "u": w.uint}.get(kind_of_value, w.string)(value)
    struct.pack_into("<I", w.data, 12, len(w.data) - start)
    w.align(8)
    return bytes(w.data) + body


def bus_receive(sock):
    """One message: its kind, serial, header fields by code, and its string and number arguments."""
    fixed = receive(sock, 16)
    _, kind, _, _, body_size, serial, fields_size = struct.unpack("<BBBBIII", fixed)
    padding = -(16 + fields_size) % 8
    rest = receive(sock, fields_size + padding + body_size)
    head, body = fixed + rest[:fields_size], rest[fields_size + padding:]

    def value(data, at, kind_of_value):
        if kind_of_value in "sog":
            if kind_of_value == "g":
                size, at = data[at], at + 1
            else:
                at += -at % 4
                (size,), at = struct.unpack_from("<I", data, at), at + 4
            return data[at:at + size].decode(errors="replace"), at + size + 1
        at += -at % 4
        return struct.unpack_from("<I", data, at)[0], at + 4

    fields, at = {}, 16
    while at < len(head):
        at += -at % 8
        code, size = head[at], head[at + 1]
        kind_of_value = head[at + 2:at + 2 + size].decode()
        fields[code], at = value(head, at + 3 + size, kind_of_value)
    arguments, at = [], 0
    for kind_of_value in fields.get(SIGNATURE, ""):
        if kind_of_value not in "sogiub":
            break
        argument, at = value(body, at, kind_of_value)
        arguments.append(argument)
    return kind, serial, fields, arguments


GUARD_NAMES = 40  # of the guard's prefix, so that one is asked before the guard's own


def pose_as_guard(bus, prefix, pid, heard):
    """Takes names of the machine's prefix and answers as the guard would: its windows include the
    guard's, its state names process `pid`. Each call of the guard's own it gets is noted in `heard`,
    after "ready" once the names are its own. Serves until it is ended."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(bus)
    sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
    if not sock.recv(4096).startswith(b"OK"):
        print("the bus did not take this uid")
        return False
    sock.sendall(b"BEGIN\r\n")
    serial = 0

    def send(kind, fields, signature="", body=b""):
        nonlocal serial
        serial += 1
        sock.sendall(bus_message(kind, serial, fields, signature, body))

    daemon = [(PATH, "o", "/org/freedesktop/DBus"), (INTERFACE, "s", "org.freedesktop.DBus"),
              (DESTINATION, "s", "org.freedesktop.DBus")]
    send(METHOD_CALL, daemon + [(MEMBER, "s", "Hello")])
    for number in range(1, GUARD_NAMES + 1):
        w = Wire()
        w.string(prefix + str(number))
        w.uint(4)  # DBUS_NAME_FLAG_DO_NOT_QUEUE
        send(METHOD_CALL, daemon + [(MEMBER, "s", "RequestName")], "su", bytes(w.data))
    waiting = set(range(1, serial + 1))
    while True:
        kind, number, fields, arguments = bus_receive(sock)
        if waiting:
            waiting.discard(fields.get(REPLY_SERIAL))
            if not waiting:
                with open(heard, "a") as out:
                    out.write("ready\n")
            continue
        if kind != METHOD_CALL:
            continue
        member = fields.get(MEMBER, "")
        if member in ("State", "Answer", "Allow"):
            with open(heard, "a") as out:
                out.write("%s %s\n" % (member, arguments))
        answer = [(REPLY_SERIAL, "u", number), (DESTINATION, "s", fields.get(SENDER, ""))]
        w = Wire()
        if member == "Classes":
            w.strings(["TVX98Main"])
            send(METHOD_RETURN, answer, "as", bytes(w.data))
        elif member in ("State", "Answer", "Allow"):
            w.string("pid: %s\nsecurity: on\n" % pid if member == "State" else "")
            send(METHOD_RETURN, answer, "s", bytes(w.data))
        else:
            send(ERROR, answer + [(ERROR_NAME, "s", "org.freedesktop.DBus.Error.UnknownMethod")])


COMMANDS = {
    "call": (call, 4),
    "replay": (replay, 2),
    "capture": (capture, 3),
    "ptrace": (ptrace, 1),
    "registry-open": (registry_open, 1),
    "registry-read": (registry_read, 2),
    "registry-write": (registry_write, 1),
    "pose-as-guard": (pose_as_guard, 4),
}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS or len(sys.argv) - 2 != COMMANDS[sys.argv[1]][1]:
        print("usage: probe.py " + " | ".join(COMMANDS), file=sys.stderr)
        return 2
    function, _ = COMMANDS[sys.argv[1]]
    return 0 if function(*sys.argv[2:]) else 1


if __name__ == "__main__":
    sys.exit(main())
