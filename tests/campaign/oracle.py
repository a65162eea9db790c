"""What a run must answer where the answer follows from the command line,
the world and the file alone: auth, list, and every check of print before
the connection. Written from the tool's documented behaviour, not its code.
"""

USAGE = "usage: vexlo-btprint auth | list | print <address> <file> [--channel N] [--status-wait ms]"
PRINT_USAGE = "print <address> <file> [--channel N] [--status-wait ms]"
IMAGING_MAJOR = 6
PRINTER_MINOR_BIT = 0x20


def text(raw):
    """Bytes as the result shows them: UTF-8, each ill-formed part one U+FFFD."""
    return raw.decode("utf-8", "replace")


def permission_name(authorization):
    return {0: "notDetermined", 1: "restricted", 2: "denied", 3: "allowed"}.get(authorization, "unknown")


def pretty(address):
    return (address or "").replace("-", ":").upper()


def _digits(address):
    return "".join(c for c in address if c not in "-:").lower()


def _well_formed(address):
    if len(address) != 17 or address[2] not in "-:":
        return False
    return all((c == address[2]) if i % 3 == 2 else c in "0123456789abcdefABCDEF" for i, c in enumerate(address))


def _record_channel(record):
    """A record's channel when its lookup succeeds, else None."""
    return record["channel"] if record["status"] == 0 else None


def spp_channel(world, device):
    record = device.get("sppRecord")
    if not world.get("sppUuid", True) or record is None:
        return 0
    return _record_channel(record) or 0


def any_channel(device):
    services = device.get("services")
    if services is None or any(entry == "notARecord" for entry in services):
        return 0
    for record in services:
        channel = _record_channel(record)
        if channel is not None:
            return channel
    return 0


def list_result(world):
    entries = []
    paired = world["devices"] if world.get("pairedList", True) else []
    for device in paired:
        if "notADevice" in device or not device.get("paired", True):
            continue
        spp = spp_channel(world, device)
        printer = device.get("classMajor") == IMAGING_MAJOR and bool(device.get("classMinor", 0) & PRINTER_MINOR_BIT)
        if spp == 0 and not printer:
            continue
        entries.append({"address": pretty(device.get("address")), "channel": spp or any_channel(device),
                        "connected": device.get("connected", False), "name": device.get("name") or "",
                        "printer": printer})
    return {"authorization": permission_name(world["authorization"]), "devices": entries, "ok": True}


def failure(code, detail, **extras):
    return {"ok": False, "error": code, "detail": detail, **extras}


def find_device(world, typed):
    """(device or None for an unknown one, its address) for a typed address,
    or False when the text is no address at all."""
    normalized = text(typed).replace(":", "-").lower()
    if not _well_formed(normalized):
        return False
    for device in world["devices"]:
        if "notADevice" not in device and device.get("address") and _digits(device["address"]) == _digits(normalized):
            return device, device["address"]
    return None, normalized


def expected(args, world, file_data):
    """The whole result when it is decided before any connection, or None
    when the run goes on to the print job. file_data is None when the file
    cannot be read."""
    if not args:
        return failure("BAD_ARGS", USAGE)
    command = args[0]
    if command == b"auth":
        return {"authorization": permission_name(world["authorization"]), "ok": True}
    if command == b"list":
        return list_result(world)
    if command != b"print":
        return failure("BAD_ARGS", "unknown command " + text(command))
    if len(args) < 3:
        return failure("BAD_ARGS", PRINT_USAGE)
    permission = permission_name(world["authorization"])
    if permission in ("denied", "restricted"):
        return failure("BT_PERMISSION_DENIED", "블루투스 권한 " + permission, authorization=permission)
    if not file_data:
        return failure("BT_FILE", "전표 파일을 읽지 못함: " + text(args[2]))
    found = find_device(world, args[1])
    if found is False:
        return failure("BT_BAD_ADDRESS", text(args[1]))
    device, address = found
    if device is None or not device.get("paired", True):
        name = (device or {}).get("name") or ""
        return failure("BT_NOT_PAIRED", text(args[1]) + " 는 이 맥에 짝지어져(페어링) 있지 않음",
                       name=name, address=pretty(address))
    return None


def target_of(args, world):
    """The world device a print run reaches, or None."""
    found = find_device(world, args[1]) if len(args) >= 3 else False
    return found[0] if found else None
