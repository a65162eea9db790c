"""The print files of the end-to-end run, made the same way on both sides.

The guest writes them for the tool to send; the host rebuilds them to compare
with what the virtual printer received. Neither holds the status request
0x10 0x04 0x01, so the printer answers only the one the tool appends.
"""

import os
import random

from world import STATUS_REQUEST

ESC_INIT = b"\x1b@"
CUT = b"\x1dV\x00"


def _without_status_request(data):
    # Turning the last byte of each occurrence into 0x02 cannot make a new one.
    return data.replace(STATUS_REQUEST, STATUS_REQUEST[:2] + b"\x02")


def large_receipt():
    """About 6 kB: text lines, then a raster block holding every byte value,
    so the tool has to write it in several chunks and pass bytes unchanged."""
    lines = b"".join(b"line %03d  ITEM %-20s %8.2f\n" % (i, b"x" * (i % 17), i * 1.25)
                     for i in range(80))
    noise = random.Random(61).randbytes(2800)
    raster = bytes(range(256)) + noise
    data = ESC_INIT + lines + b"\x1dv0\x00" + raster + CUT
    return _without_status_request(data)


def huge_receipt():
    """512 KiB, far more than the kernel's socket buffers hold, so a link
    that drops while it is written fails a write rather than after it."""
    return _without_status_request(ESC_INIT + random.Random(62).randbytes(512 * 1024) + CUT)


def le_receipt():
    """20 KiB for the LE prints: text, then every byte value and noise, many
    chunks of any ATT MTU."""
    lines = b"".join(b"LE line %03d  ITEM %-18s %8.2f\n" % (i, b"y" * (i % 13), i * 0.75)
                     for i in range(120))
    body = ESC_INIT + lines + b"\x1dv0\x00" + bytes(range(256))
    body += random.Random(63).randbytes(20 * 1024 - len(body) - len(CUT))
    return _without_status_request(body + CUT)


def small_receipt():
    return ESC_INIT + "E2E 영수증 / small receipt\n".encode() + b"TOTAL 12.50\n" + CUT


FILES = {
    "large": ("receipt-large.bin", large_receipt),
    "small": ("receipt-small.bin", small_receipt),
    "huge": ("receipt-huge.bin", huge_receipt),
}

# The LE world's files (guest/run_le_scenarios.py).
LE_FILES = {
    "le": ("receipt-le.bin", le_receipt),
}


def write_files(files_dir, table):
    """Writes each file of a table (FILES or LE_FILES) into files_dir, readable
    by every user; their paths by key."""
    os.makedirs(files_dir, exist_ok=True)
    paths = {}
    for key, (name, make) in table.items():
        paths[key] = os.path.join(files_dir, name)
        with open(paths[key], "wb") as f:
            f.write(make())
        os.chmod(paths[key], 0o644)
    return paths
