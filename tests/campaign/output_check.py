"""Checks on what one run wrote to standard output: one line, one compact
JSON object, keys in byte order at every level, and the envelope of its
result."""

import json


class Fault(Exception):
    """A broken promise of the tool, with what was seen."""


def expect(condition, message):
    if not condition:
        raise Fault(message)


# Extras each error code carries beside "ok", "error" and "detail".
ERROR_EXTRAS = {
    "BAD_ARGS": {},
    "BT_PERMISSION_DENIED": {"authorization": str},
    "BT_FILE": {},
    "BT_BAD_ADDRESS": {},
    "BT_NOT_PAIRED": {"name": str, "address": str},
    "BT_CONNECT_FAIL": {"connectMs": int, "name": str, "address": str, "ms": int},
    "BT_CHANNEL_FAIL": {"connectMs": int, "channelMs": int, "channel": int, "name": str, "address": str, "ms": int},
    "BT_WRITE_FAIL": {"connectMs": int, "channelMs": int, "channel": int, "name": str, "address": str, "ms": int},
}
AUTH_MEMBERS = {"ok": bool, "authorization": str}
LIST_MEMBERS = {"ok": bool, "authorization": str, "devices": list}
LIST_ENTRY_MEMBERS = {"address": str, "channel": int, "connected": bool, "name": str, "printer": bool}
PRINT_MEMBERS = {"ok": bool, "ms": int, "connectMs": int, "channelMs": int, "writeMs": int, "channel": int,
                 "mtu": int, "bytes": int, "name": str, "address": str}
PERMISSION_NAMES = {"notDetermined", "restricted", "denied", "allowed", "unknown"}


def _ordered_object(pairs):
    keys = [key for key, _ in pairs]
    encoded = [key.encode("utf-8") for key in keys]
    expect(len(set(keys)) == len(keys), "duplicate key in %r" % keys)
    expect(encoded == sorted(encoded), "keys not in byte order: %r" % keys)
    return dict(pairs)


def _check_tokens(text):
    """Compact, and every solidus inside a string written behind a backslash."""
    in_string = False
    i = 0
    while i < len(text):
        c = text[i]
        if in_string:
            if c == "\\":
                i += 2
                continue
            if c == '"':
                in_string = False
            expect(c != "/", "a solidus is not escaped")
        else:
            expect(c not in " \t\r\n", "blank between tokens")
            in_string = c == '"'
        i += 1


def read_line(stdout):
    """The result object of a run's standard output."""
    expect(stdout.endswith(b"\n"), "output does not end in a newline")
    expect(stdout.count(b"\n") == 1, "output is not exactly one line")
    try:
        text = stdout[:-1].decode("utf-8", "strict")
    except UnicodeDecodeError as error:
        raise Fault("output is not UTF-8: %s" % error) from None
    expect(text != '{"ok":false,"error":"JSON"}', "the result could not be serialised")
    _check_tokens(text)
    try:
        result = json.loads(text, object_pairs_hook=_ordered_object)
    except ValueError as error:
        raise Fault("output is not JSON: %s" % error) from None
    expect(isinstance(result, dict), "output is not an object")
    return result


def _members(value, allowed, what, optional=()):
    keys = set(value)
    expect(set(allowed) <= keys, "%s lacks %s" % (what, sorted(set(allowed) - keys)))
    expect(keys <= set(allowed) | set(optional), "%s has stray %s" % (what, sorted(keys - set(allowed) - set(optional))))
    for key, kind in allowed.items():
        # bool is an int in Python: keep them apart.
        ok = isinstance(value[key], kind) and (kind is bool or not isinstance(value[key], bool))
        expect(ok, "%s member %r is %r, not %s" % (what, key, value[key], kind.__name__))


def check_envelope(result, command):
    """The members the result must have, whatever the world was."""
    expect(isinstance(result.get("ok"), bool), '"ok" is not a boolean')
    if not result["ok"]:
        code = result.get("error")
        expect(code in ERROR_EXTRAS, "unknown error code %r" % code)
        expected = {"ok": bool, "error": str, "detail": str, **ERROR_EXTRAS[code]}
        _members(result, expected, code)
        if code == "BT_PERMISSION_DENIED":
            expect(result["authorization"] in ("denied", "restricted"), "denied with %r" % result["authorization"])
        return
    expect(command in (b"auth", b"list", b"print"), "success for command %r" % command)
    if command == b"auth":
        _members(result, AUTH_MEMBERS, "auth")
        expect(result["authorization"] in PERMISSION_NAMES, "odd permission name")
    elif command == b"list":
        _members(result, LIST_MEMBERS, "list")
        expect(result["authorization"] in PERMISSION_NAMES, "odd permission name")
        for entry in result["devices"]:
            expect(isinstance(entry, dict), "a device entry is not an object")
            _members(entry, LIST_ENTRY_MEMBERS, "device entry")
            expect(0 <= entry["channel"] <= 255, "channel out of range")
    else:
        _members(result, PRINT_MEMBERS, "print", optional={"status"})
        if "status" in result:
            status = result["status"]
            expect(isinstance(status, int) and not isinstance(status, bool) and 0 <= status <= 255, "odd status")
        expect(1 <= result["mtu"] <= 65535, "mtu out of range")
        expect(1 <= result["channel"] <= 255, "channel out of range")
