"""SDP data elements and records written out in Python, independently of the
tool's own parser, for fixtures such as bluetoothd's record cache."""

import struct


def _sized(type_code, payload):
    """A variable-size element (text, sequence) with the shortest length form."""
    if len(payload) < 0x100:
        return bytes([type_code << 3 | 5, len(payload)]) + payload
    if len(payload) < 0x10000:
        return bytes([type_code << 3 | 6]) + struct.pack(">H", len(payload)) + payload
    return bytes([type_code << 3 | 7]) + struct.pack(">I", len(payload)) + payload


def uint8(value):
    return bytes([0x08, value])


def uint16(value):
    return b"\x09" + struct.pack(">H", value)


def uint32(value):
    return b"\x0a" + struct.pack(">I", value)


def uuid16(value):
    return b"\x19" + struct.pack(">H", value)


def uuid128_from16(value):
    """The 16-bit UUID written in its full 128-bit form."""
    return b"\x1c" + struct.pack(">I", value) + bytes.fromhex("0000100080000080 5f9b34fb".replace(" ", ""))


def text(value):
    return _sized(4, value.encode())


def sequence(*members):
    return _sized(6, b"".join(members))


def record(handle, service_classes, rfcomm_channel=None, name=None):
    """A service record: handle, class list, L2CAP (+ RFCOMM) protocols, name."""
    protocols = [sequence(uuid16(0x0100))]
    if rfcomm_channel is not None:
        protocols.append(sequence(uuid16(0x0003), uint8(rfcomm_channel)))
    attributes = [uint16(0x0000), uint32(handle),
                  uint16(0x0001), sequence(*service_classes),
                  uint16(0x0004), sequence(*protocols)]
    if name is not None:
        attributes += [uint16(0x0100), text(name)]
    return sequence(*attributes)


def cache_file(records):
    """bluetoothd's cache file for a device: the records as hex lines."""
    lines = ["[General]", "Name=cached", "", "[ServiceRecords]"]
    for handle, data in records:
        lines.append("0x%08X=%s" % (handle, data.hex().upper()))
    return "\n".join(lines) + "\n"
