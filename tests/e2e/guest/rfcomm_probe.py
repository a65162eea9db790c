#!/usr/bin/python3
"""Our own minimal RFCOMM client: proves the VM's stack without the tool.

rfcomm_probe.py --channel N FILE connects from A to B on channel N, sends the
file and the status request, waits up to 5 s for one byte and prints one JSON
line: {"ok": true, "bytes": N, "status": S} or {"ok": false, "error": TEXT}.
"""

import json
import select
import socket
import sys

import world


def main():
    channel = int(sys.argv[2])
    with open(sys.argv[3], "rb") as f:
        data = f.read()
    result = {"ok": False}
    sock = socket.socket(socket.AF_BLUETOOTH, socket.SOCK_STREAM, socket.BTPROTO_RFCOMM)
    try:
        sock.bind((world.ADDRESS_A, 0))
        sock.settimeout(15)
        sock.connect((world.ADDRESS_B, channel))
        sock.sendall(data + world.STATUS_REQUEST)
        ready, _, _ = select.select([sock], [], [], 5)
        answer = sock.recv(16) if ready else b""
        result = {"ok": True, "bytes": len(data)}
        if answer:
            result["status"] = answer[0]
        sock.shutdown(socket.SHUT_RDWR)
    except OSError as error:
        result["error"] = "%s: %s" % (type(error).__name__, error)
    finally:
        sock.close()
    print(json.dumps(result, sort_keys=True, separators=(",", ":")))


if __name__ == "__main__":
    main()
