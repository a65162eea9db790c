"""Calling vexlo-btprint from a Python application.

    import vexlo_btprint

    try:
        result = vexlo_btprint.print_file("00:11:22:AA:BB:CC", "receipt.escpos")
    except vexlo_btprint.PrintError as e:
        show_error(e.message)          # for staff; e.cause, e.retry, e.code, e.detail for the log
    else:
        status = vexlo_btprint.decode_status(result.get("status"))
        if status.offline:
            show_warning("The printer is offline: check the paper and the cover.")

    # Bluetooth Low Energy printers (docs/le.md): find them, then print.
    printers = [d for d in vexlo_btprint.scan() if d["printer"]]
    vexlo_btprint.print_file(printers[0]["address"], "receipt.escpos", transport="le")

Each call runs the tool once and reads the one JSON line it writes. The tool
always exits with status 0 and tells failure in the line; this module turns a
failed line into PrintError, with the cause from docs/errors.md and a message
for staff, and so it does with what the tool itself cannot report: no tool,
no line, a line that is not JSON or lacks a member its command always
writes, more output than any line can be, a run that does not end.

What it guarantees:
- A call ends within its timeout, plus a moment to end the process: on the
  timeout, on a flood and when the tool has ended but something it started
  still holds its output open, the tool's whole process group (Windows: its
  process tree) is ended. The tool runs in a group of its own for that.
- At most MAX_OUTPUT bytes of standard output and MAX_STDERR of standard
  error are kept in memory.
- The channel, status-wait, transport, write-type and scan-seconds arguments
  reach the tool as given; a channel with transport="le" is refused before
  anything runs, as the tool would refuse it (BAD_ARGS).

The default timeout is the worst case of the command on this system, from
the documented bounds of the tool's waits (see worst_case_seconds and the
README's table), plus START_SECONDS for starting the process. A printer that
is there and answers takes one to two seconds; pass your own timeout to fail
sooner.
"""
import json
import math
import os
import re
import subprocess
import sys
import threading
from dataclasses import dataclass
from typing import Optional

TOOL = "vexlo-btprint"

# The most a result line can take: a list of a thousand paired devices with
# long names is well below it.
MAX_OUTPUT = 4 * 1024 * 1024
MAX_STDERR = 64 * 1024
# How long the output may stay open after the tool has ended (only a child
# of its own can hold it) before the group is ended.
PIPE_GRACE_SECONDS = 0.5
START_SECONDS = 1.0

# The bounds of the tool's waits, in seconds (README "Calling it from an
# application", docs/linux.md, docs/macos.md, docs/windows.md).
FILE_READ = 5.0
BUS = 5.0                    # Linux: the whole conversation with bluetoothd
CLOSING_WAIT = 0.8
LEAST_STATUS_WAIT_MS = 200
DEFAULT_STATUS_WAIT_MS = 3000
CHUNK = 990                  # Linux writes 990-byte chunks; Windows' MTU is usually the same
LINUX = {"connect": 10.0, "sdp": 8.0, "channel": 10.0, "write": 10.0}
MACOS = {"connect": 5.12, "sdp": 8.0, "channel": 61.3, "write": 10.0}
WINDOWS = {"connect": 0.0, "sdp": 8.0, "channel": 10.0, "write": 10.0, "close": 5.0}
# Bluetooth Low Energy (docs/le.md): the tool's own bounds, the same on every
# system, and on Linux each call to bluetoothd that is no wait for the printer
# (docs/linux.md, "Bluetooth Low Energy").
LE_SEARCH = 5.0              # the scan for a device the system does not know
LE_CONNECT = 10.0
LE_NOTIFY = 10.0             # turning notifications on
LE_REQUEST = 10.0            # each write request's confirmation
LE_SMALLEST_CHUNK = 20       # ATT MTU 23; a caller cannot know the printer's MTU
LINUX_LE_CALL = 5.0          # opening, discovery filter, start, stop, disconnect; each write command
DEFAULT_SCAN_SECONDS = 5
LONGEST_SCAN_SECONDS = 30
LE_CHANNEL_REFUSED = "--channel is for --transport classic only"


@dataclass(frozen=True)
class Cause:
    message: str   # for staff, in English
    retry: str     # "no", "after-check", "yes" or "ask" (docs/errors.md)


CAUSES = {
    "bad-args": Cause("The printing helper was called wrongly. Please report this.", "no"),
    "permission": Cause("This app may not use Bluetooth. Allow it in the system's Bluetooth privacy settings.", "after-check"),
    "bluetooth-blocked": Cause("Bluetooth is switched off by a hardware switch or key on this computer.", "after-check"),
    "file": Cause("The receipt could not be prepared for printing. Please report this.", "no"),
    "bad-address": Cause("The printer's address is not valid. Choose the printer again.", "no"),
    "not-paired": Cause("The printer is not paired with this computer. Pair it in the Bluetooth settings.", "after-check"),
    "bluetooth-unavailable": Cause("Bluetooth is off or not working on this computer. Turn Bluetooth on, then print again.", "after-check"),
    "bluetooth-refused": Cause("This computer does not let the app use Bluetooth. Ask the administrator.", "after-check"),
    "no-bluetooth": Cause("This computer has no Bluetooth.", "no"),
    "printer-unreachable": Cause("The printer cannot be reached. Check that it is switched on and nearby, then print again.", "after-check"),
    "printer-busy": Cause("The printer is busy with another device. Wait a moment, then print again.", "yes"),
    "printer-hung-up": Cause("The printer ended the connection. Print again.", "yes"),
    "no-print-service": Cause("The printer did not accept the print connection. Switch the printer off and on, then print again.", "after-check"),
    "printer-refused": Cause("The printer refused this computer. Pair the printer again.", "after-check"),
    "bad-channel": Cause("The printer's settings in this app are wrong. Please report this.", "no"),
    "channel-failed": Cause("The printer did not accept the connection. Check the printer, then print again.", "after-check"),
    "use-classic": Cause("This printer is reached over Classic Bluetooth on this computer. Choose Classic for it in the app, then print again.", "after-check"),
    "write-type-refused": Cause("The printer does not take this kind of write. Nothing was printed. Please report this.", "no"),
    "link-lost": Cause("The connection to the printer broke off during printing. The receipt may be incomplete: "
                       "check the printer and the receipt before printing again.", "ask"),
    "interrupted": Cause("Printing was stopped on this computer before it finished. Check whether the receipt printed.", "ask"),
    "tool-json": Cause("The printing helper could not report its result. Check whether the receipt printed.", "ask"),
    "tool-missing": Cause("The printing helper is not installed. Please report this.", "no"),
    "tool-timeout": Cause("The printer did not answer in time. Check whether the receipt printed.", "ask"),
    "tool-no-output": Cause("The printing helper stopped without a result. Please report this.", "ask"),
    "tool-bad-output": Cause("The printing helper gave a result that cannot be read. Please report this.", "ask"),
    "unknown": Cause("Printing failed. Please report this.", "ask"),
}

# The detail of a step that talks to the printer (docs/errors.md).
DETAIL = re.compile(r"^([A-Za-z][A-Za-z0-9_.]*)(?:\(([0-9]+)\))? (0x[0-9a-f]{8})(?: \(([^()]*)\))?"
                    r"(?: at ([0-9]+)/([0-9]+))?$")
SIGNAL = re.compile(r"\bSIG(TERM|INT|HUP)\b")

# The statuses of a channel that did not open, by cause.
CHANNEL_CAUSES = {
    "0xe00002d5": "printer-busy",
    "0xe00002f0": "no-print-service",
    "0xe00002d6": "printer-unreachable",
    "0xe00002c0": "printer-unreachable",
    "0xe00002cd": "printer-hung-up",
    "0xe00002d7": "bluetooth-unavailable",
    "0xe00002c1": "printer-refused",
    "0xe00002c2": "bad-channel",
}
# What the Linux tool adds to an LE connect refused for a dual-mode printer.
USE_CLASSIC = "use --transport classic"
CONNECT_CAUSES = {
    "0xe00002d7": "bluetooth-unavailable",
    "0xe00002c1": "bluetooth-refused",
    "0xe00002c7": "no-bluetooth",
}


@dataclass(frozen=True)
class Detail:
    """A detail read by the pattern of docs/errors.md; None fields are absent."""
    operation: str
    channel: Optional[int]
    status: str
    cause: Optional[str]
    offset: Optional[int]
    size: Optional[int]


def parse_detail(detail: str) -> Optional[Detail]:
    m = DETAIL.match(detail)
    if not m:
        return None
    number = lambda s: int(s) if s is not None else None
    return Detail(m.group(1), number(m.group(2)), m.group(3), m.group(4), number(m.group(5)), number(m.group(6)))


def explain(code: str, detail: str = "", result: Optional[dict] = None) -> str:
    """The cause (a key of CAUSES) of a failure with this code and detail."""
    result = result or {}
    if SIGNAL.search(detail):
        return "interrupted"
    parsed = parse_detail(detail)
    status = parsed.status if parsed else ""
    if code == "BT_PERMISSION_DENIED":
        return "bluetooth-blocked" if result.get("authorization") == "restricted" else "permission"
    if code == "BT_CONNECT_FAIL":
        # "connect" is the LE print's connection, "openConnection" the Classic one.
        if parsed and parsed.operation not in ("openConnection", "connect"):
            return "bluetooth-unavailable"
        if parsed and parsed.operation == "connect" and USE_CLASSIC in (parsed.cause or ""):
            return "use-classic"
        return CONNECT_CAUSES.get(status, "printer-unreachable")
    if code == "BT_WRITE_FAIL" and parsed and parsed.operation == "writeValue" and status == "0xe00002c7":
        # An LE write type the printer's characteristic does not allow.
        return "write-type-refused"
    if code == "BT_CHANNEL_FAIL":
        return CHANNEL_CAUSES.get(status, "channel-failed")
    fixed = {"BAD_ARGS": "bad-args", "BT_FILE": "file", "BT_BAD_ADDRESS": "bad-address",
             "BT_NOT_PAIRED": "not-paired", "BT_NOT_FOUND": "printer-unreachable", "BT_WRITE_FAIL": "link-lost", "JSON": "tool-json",
             "TOOL_MISSING": "tool-missing", "TOOL_TIMEOUT": "tool-timeout",
             "TOOL_NO_OUTPUT": "tool-no-output", "TOOL_BAD_OUTPUT": "tool-bad-output"}
    return fixed.get(code, "unknown")


class PrintError(Exception):
    """A run that did not succeed. `code` is the tool's error code or one of
    this module's TOOL_ codes; `cause` a key of CAUSES; `message` is for
    staff, `retry` says whether to try again (docs/errors.md), `detail` is
    for the log; `result` is the tool's whole line when there was one."""

    def __init__(self, code: str, detail: str = "", result: Optional[dict] = None):
        self.code = code
        self.detail = detail
        self.result = result or {}
        self.cause = explain(code, detail, self.result)
        self.message = CAUSES[self.cause].message
        self.retry = CAUSES[self.cause].retry
        super().__init__("%s: %s" % (code, detail) if detail else code)


@dataclass(frozen=True)
class PrinterStatus:
    """The printer's answer to DLE EOT 1 (docs/status.md)."""
    byte: Optional[int]
    answered: bool          # a byte came, and its fixed bits are those of an answer
    offline: bool = False   # paper out, cover open, feeding or an error
    waiting_for_recovery: bool = False
    feed_button: bool = False
    drawer_pin_high: bool = False


def decode_status(byte: Optional[int]) -> PrinterStatus:
    """Decodes "status" of a print result; None (no status came) and a byte
    that is no answer to the request give answered=False."""
    if byte is None or byte & 0x93 != 0x12:
        return PrinterStatus(byte=byte, answered=False)
    return PrinterStatus(byte=byte, answered=True, offline=bool(byte & 0x08),
                         waiting_for_recovery=bool(byte & 0x20), feed_button=bool(byte & 0x40),
                         drawer_pin_high=bool(byte & 0x04))


def worst_case_seconds(command: str = "print", status_wait_ms: Optional[int] = None, size: int = 0,
                       channel: Optional[int] = None, system: str = sys.platform, transport: str = "classic",
                       write_type: Optional[str] = None, seconds: int = DEFAULT_SCAN_SECONDS) -> float:
    """The longest one run of the command can take on this system, plus
    START_SECONDS. For print: reading the file, the bus (Linux), the
    connection, the SDP query (not with a channel above 0), the channel, one
    write bound for each chunk and for the status request, the status wait
    and the closing wait, and on Windows the lingering close.

    For scan: the permission (on Linux the bus) and the scan's seconds, and
    on Linux 5 s for each of opening the LE connection to bluetoothd, the
    discovery filter, the start and the stop.

    For print with transport "le": reading the file, the search for an
    unknown device, the connect, turning notifications on, 10 s for each
    write request's confirmation (every 20 bytes of the file, the smallest
    chunk, and the status request; nothing with write commands), the status
    wait and the closing wait; on Linux also the bus and 5 s for each of
    opening the LE connection, the discovery filter, its start and stop and
    the disconnect, and for each write command's answer."""
    linux = system not in ("darwin", "win32")
    if command == "scan":
        return BUS + (4 * LINUX_LE_CALL if linux else 0.0) + seconds + START_SECONDS
    if command != "print":
        return BUS + START_SECONDS
    wait = max(DEFAULT_STATUS_WAIT_MS if status_wait_ms is None else status_wait_ms, LEAST_STATUS_WAIT_MS) / 1000
    if transport == "le":
        writes = max(1, math.ceil(size / LE_SMALLEST_CHUNK)) + 1
        each = (LINUX_LE_CALL if linux else 0.0) if write_type == "command" else LE_REQUEST
        calls = BUS + 5 * LINUX_LE_CALL if linux else 0.0
        return (FILE_READ + calls + LE_SEARCH + LE_CONNECT + LE_NOTIFY + each * writes + wait + CLOSING_WAIT
                + START_SECONDS)
    # macOS: the channel's open may be tried once more after a quick
    # failure (1.3 s in all); every system bounds each write at 10 s
    # without progress.
    b = MACOS if system == "darwin" else WINDOWS if system == "win32" else LINUX
    writes = b["write"] * (max(1, math.ceil(size / CHUNK)) + 1)
    extra = BUS if b is LINUX else b.get("close", 0.0)
    sdp = 0.0 if channel is not None and channel > 0 else b["sdp"]
    return FILE_READ + extra + b["connect"] + sdp + b["channel"] + writes + wait + CLOSING_WAIT + START_SECONDS


def _end_group(proc: subprocess.Popen) -> None:
    """Ends the tool and everything it started (its process group; on
    Windows its process tree)."""
    if os.name == "nt":
        subprocess.run(["taskkill", "/PID", str(proc.pid), "/T", "/F"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       creationflags=getattr(subprocess, "CREATE_NO_WINDOW", 0))
        try:
            proc.kill()
        except OSError:
            pass
        return
    import signal
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


class _Reader(threading.Thread):
    """Reads a pipe to its end, keeping at most `cap` bytes; past that it
    sets `flooded` and calls `on_flood` (once), and for standard error goes
    on reading without keeping."""

    def __init__(self, pipe, cap, on_flood=None):
        super().__init__(daemon=True)
        self.pipe, self.cap, self.on_flood = pipe, cap, on_flood
        self.data = bytearray()
        self.flooded = False

    def run(self):
        try:
            while True:
                chunk = self.pipe.read1(65536) if hasattr(self.pipe, "read1") else self.pipe.read(65536)
                if not chunk:
                    return
                room = self.cap - len(self.data)
                self.data += chunk[:max(room, 0)]
                if len(chunk) > room and not self.flooded:
                    self.flooded = True
                    if self.on_flood:
                        self.on_flood()
                        return
        except (OSError, ValueError):
            return
        finally:
            self.pipe.close()


def _scan_seconds(args) -> int:
    """The seconds of a scan's arguments; the longest when they name no
    whole number (the tool refuses those at once)."""
    if len(args) == 3 and args[1] == "--seconds" and args[2].isascii() and args[2].isdigit():
        return int(args[2])
    return DEFAULT_SCAN_SECONDS if len(args) <= 1 else LONGEST_SCAN_SECONDS


def _option(args, key: str) -> Optional[str]:
    """The value of a key and value option of print (after the file)."""
    for i in range(3, len(args) - 1, 2):
        if args[i] == key:
            return args[i + 1]
    return None


def _check_members(args, result: dict) -> Optional[str]:
    """The first member that the command always writes and the line lacks,
    or has with the wrong type; None when all are there."""
    def is_int(v):
        return isinstance(v, int) and not isinstance(v, bool)
    command = args[0] if args else ""
    if not result["ok"]:
        if not isinstance(result.get("error"), str) or not result["error"]:
            return "error"
        if "detail" in result and not isinstance(result["detail"], str):
            return "detail"
        return None
    if command == "auth":
        return None if isinstance(result.get("authorization"), str) else "authorization"
    if command == "list":
        if not isinstance(result.get("authorization"), str):
            return "authorization"
        devices = result.get("devices")
        if not isinstance(devices, list):
            return "devices"
        kinds = {"address": str, "name": str, "connected": bool, "printer": bool}
        for i, d in enumerate(devices):
            if not isinstance(d, dict):
                return "devices[%d]" % i
            for key, kind in kinds.items():
                if not isinstance(d.get(key), kind):
                    return "devices[%d].%s" % (i, key)
            if not is_int(d.get("channel")):
                return "devices[%d].channel" % i
        return None
    if command == "scan":
        if not isinstance(result.get("authorization"), str):
            return "authorization"
        devices = result.get("devices")
        if not isinstance(devices, list):
            return "devices"
        kinds = {"address": str, "addressType": str, "name": str, "printer": bool, "services": list}
        for i, d in enumerate(devices):
            if not isinstance(d, dict):
                return "devices[%d]" % i
            for key, kind in kinds.items():
                if not isinstance(d.get(key), kind):
                    return "devices[%d].%s" % (i, key)
            if not all(isinstance(s, str) for s in d["services"]):
                return "devices[%d].services" % i
            if "rssi" in d and not is_int(d["rssi"]):
                return "devices[%d].rssi" % i
        return None
    if command == "print":
        # An LE print (--transport le) has no channel, and names its
        # transport, service and write type.
        le = _option(args, "--transport") == "le"
        strings = ("address", "name") + (("transport", "service", "writeType") if le else ())
        for key in strings:
            if not isinstance(result.get(key), str):
                return key
        ints = ("bytes", "mtu", "connectMs", "channelMs", "writeMs", "ms")
        for key in ints if le else ints + ("channel",):
            if not is_int(result.get(key)):
                return key
        if "status" in result and not (is_int(result["status"]) and 0 <= result["status"] <= 255):
            return "status"
    return None


def run(args, tool: str = TOOL, timeout: Optional[float] = None, env=None) -> dict:
    """Runs the tool with args and returns its result when "ok" is true;
    raises PrintError otherwise."""
    limit = timeout if timeout is not None else worst_case_seconds(args[0] if args else "", seconds=_scan_seconds(args))
    kw = {}
    if os.name == "nt":
        # No console window for each job, and a tree of its own to end.
        kw["creationflags"] = subprocess.CREATE_NO_WINDOW | subprocess.CREATE_NEW_PROCESS_GROUP
    else:
        kw["start_new_session"] = True
    try:
        proc = subprocess.Popen([tool, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, **kw)
    except (FileNotFoundError, PermissionError, NotADirectoryError) as e:
        raise PrintError("TOOL_MISSING", str(e)) from None
    done = threading.Event()
    out = _Reader(proc.stdout, MAX_OUTPUT, done.set)
    err = _Reader(proc.stderr, MAX_STDERR)
    waiter = threading.Thread(target=lambda: (proc.wait(), done.set()), daemon=True)
    for t in (out, err, waiter):
        t.start()
    try:
        ended = done.wait(limit)
        if not ended:
            _end_group(proc)
            raise PrintError("TOOL_TIMEOUT", "no result after %g s" % limit)
        if out.flooded:
            _end_group(proc)
            raise PrintError("TOOL_BAD_OUTPUT", "more than %d bytes of output" % MAX_OUTPUT)
        # The tool has ended; its output closes with it unless a process it
        # started holds it open.
        out.join(PIPE_GRACE_SECONDS)
        if out.is_alive():
            _end_group(proc)
            out.join(1.0)
        err.join(0.1)
    finally:
        if proc.poll() is None:
            _end_group(proc)
        # Each reader closes its pipe when it ends; a pipe still held by a
        # process outside the group stays with its daemon thread, since
        # closing it under a blocked read would block here too.
        try:
            proc.wait(1.0)
        except subprocess.TimeoutExpired:
            pass
    data = bytes(out.data)
    if not data:
        # macOS ends a tool whose app lacks the Bluetooth usage description
        # with SIGABRT before it writes anything.
        how = "signal %d" % -proc.returncode if (proc.returncode or 0) < 0 else "status %s" % proc.returncode
        raise PrintError("TOOL_NO_OUTPUT", "exit %s, %s" % (how, bytes(err.data).decode(errors="replace").strip()))
    if not data.endswith(b"\n") or data.count(b"\n") != 1:
        raise PrintError("TOOL_BAD_OUTPUT", "not one line: %r" % data[:200])
    try:
        result = json.loads(data)
    except ValueError:
        raise PrintError("TOOL_BAD_OUTPUT", "not JSON: %r" % data[:200]) from None
    if not isinstance(result, dict) or not isinstance(result.get("ok"), bool):
        raise PrintError("TOOL_BAD_OUTPUT", "no \"ok\": %r" % data[:200])
    missing = _check_members(args, result)
    if missing:
        raise PrintError("TOOL_BAD_OUTPUT", "missing or wrong member %s: %r" % (missing, data[:200]))
    if not result["ok"]:
        raise PrintError(result["error"], result.get("detail", ""), result)
    return result


def auth(**kw) -> str:
    """The Bluetooth permission: notDetermined, restricted, denied, allowed or unknown."""
    return run(["auth"], **kw)["authorization"]


def list_printers(**kw) -> list:
    """The paired devices that could be printers, each a dict with address,
    channel, connected, name and printer."""
    return run(["list"], **kw)["devices"]


def scan(seconds: int = DEFAULT_SCAN_SECONDS, timeout: Optional[float] = None, **kw) -> list:
    """The Bluetooth Low Energy devices that advertised during a scan of
    `seconds` (a whole number from 1 to 30), each a dict with address,
    addressType, name, printer, services and, when the system gives it,
    rssi (docs/le.md)."""
    return run(["scan", "--seconds", str(seconds)], timeout=timeout, **kw)["devices"]


def print_file(address: str, path: str, channel: Optional[int] = None,
               status_wait_ms: Optional[int] = None, timeout: Optional[float] = None,
               transport: str = "classic", write_type: Optional[str] = None, **kw) -> dict:
    """Prints the prepared ESC/POS file at path; returns the result line.
    transport "le" prints over Bluetooth Low Energy (no channel then);
    write_type "request" or "command" chooses its writes (docs/le.md)."""
    if transport == "le" and channel is not None:
        raise PrintError("BAD_ARGS", LE_CHANNEL_REFUSED)
    args = ["print", address, path]
    if channel is not None:
        args += ["--channel", str(channel)]
    if transport != "classic":
        args += ["--transport", str(transport)]
    if write_type is not None:
        args += ["--write-type", str(write_type)]
    if status_wait_ms is not None:
        args += ["--status-wait", str(status_wait_ms)]
    if timeout is None:
        try:
            size = os.path.getsize(path)
        except OSError:
            size = 0
        timeout = worst_case_seconds("print", status_wait_ms, size, channel, transport=transport,
                                     write_type=write_type)
    return run(args, timeout=timeout, **kw)
