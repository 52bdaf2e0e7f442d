#!/usr/bin/env python3
# Quorvale - telescope mount control
# Copyright (C) 2026 the Quorvale developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Waits until the LX200 link reports where the mount points, sends a goto from a
# planetarium client to a point a few degrees from there, then waits until the mount
# tracks: the right ascension and declination the LX200 link reports stay the same for
# three seconds (a mount standing still drifts by a second of right ascension each second;
# a slewing one moves). Both links are closed at the end, so that no client costs the
# program CPU afterwards.
#   goto.py LX200_PORT PLANETARIUM_PORT [seconds to wait, default 120]
import socket
import struct
import sys
import time

lx200, planetarium_port = int(sys.argv[1]), int(sys.argv[2])
limit = float(sys.argv[3]) if len(sys.argv) > 3 else 120
for _ in range(300):
    try:
        link = socket.create_connection(("127.0.0.1", lx200))
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("goto.py: no LX200 link")


def ask(command):
    link.sendall(command)
    answer = b""
    while not answer.endswith(b"#"):
        answer += link.recv(64)
    return answer.decode().strip("#")


# Until the telescope thread's first report, the link answers zero.
end = time.monotonic() + limit
while ask(b":GR#") == "00:00:00":
    if time.monotonic() > end:
        sys.exit("goto.py: no position from the telescope")
    time.sleep(0.1)
hours, minutes, seconds = (int(x) for x in ask(b":GR#").split(":"))
dec = ask(b":GD#")
sign = -1 if dec[0] == "-" else 1
dec = dec.lstrip("+-")
ra = hours + minutes / 60 + seconds / 3600 - 0.5
de = sign * (int(dec[0:2]) + int(dec[3:5]) / 60 + int(dec[6:8]) / 3600) + 20
planetarium = socket.create_connection(("127.0.0.1", planetarium_port))
planetarium.sendall(struct.pack("<HHQIi", 20, 0, 0, int(ra / 24 * 2**32) % 2**32, int(de / 90 * 2**30)))
time.sleep(1)
planetarium.close()

end = time.monotonic() + limit
last, since = None, time.monotonic()
while time.monotonic() < end:
    position = (ask(b":GR#"), ask(b":GD#"))
    if position != last:
        last, since = position, time.monotonic()
    elif time.monotonic() - since >= 3:
        link.close()
        sys.exit(0)
    time.sleep(0.25)
sys.exit("goto.py: the mount does not track")
