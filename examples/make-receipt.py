#!/usr/bin/env python3
"""Writes receipt.escpos: a small ESC/POS receipt (header, a few lines, a cut)."""
import pathlib

ESC, GS = b"\x1b", b"\x1d"

receipt = b"".join([
    ESC + b"@",                    # initialise the printer
    ESC + b"a\x01",                # centre
    ESC + b"E\x01", b"VEXLO CAFE\n", ESC + b"E\x00",
    b"12 Harbour Road\n",
    ESC + b"a\x00",                # left
    b"--------------------------------\n",
    b"Americano             4,500\n",
    b"Croissant             3,200\n",
    b"Orange juice          5,000\n",
    b"--------------------------------\n",
    ESC + b"E\x01", b"TOTAL                12,700\n", ESC + b"E\x00",
    b"Card ****1234\n",
    b"\n",
    ESC + b"a\x01", b"Thank you\n", ESC + b"a\x00",
    ESC + b"d\x04",                # feed four lines
    GS + b"V\x42\x00",             # feed to the cutter and cut
])

pathlib.Path(__file__).with_name("receipt.escpos").write_bytes(receipt)
