"""Calling vexlo-btprint from a Python application.

    import vexlo_btprint

    try:
        result = vexlo_btprint.print_file("00:11:22:AA:BB:CC", "receipt.escpos")
    except vexlo_btprint.PrintError as e:
        show_error(e.message)          # for the user; e.code and e.detail for the log
    else:
        status = vexlo_btprint.decode_status(result.get("status"))
        if status.offline:
            show_warning("The printer is offline: check the paper and the cover.")

Each call runs the tool once and reads the one JSON line it writes. The tool
always exits with status 0 and tells failure in the line; this module turns a
failed line into PrintError, and so it does with what the tool itself cannot
report: no tool, no line, a line that is not JSON, a run that does not end.

How long one run can take, from the bounds of the tool's waits and of the
system's (default status wait of 3 s; a longer --status-wait adds to it):

    Linux   about 47 s: bus 5 s, connection 10 s, SDP query 8 s, channel
            10 s, a stalled write 10 s for each 990-byte chunk, status wait
            3 s, closing wait 0.8 s.
    macOS   about 97 s: page timeout 5.12 s, SDP query 8 s, channel open up
            to 60 s (the RFCOMM response timer), a write held up to the link
            supervision timeout of 20 s, status wait 3 s, closing wait 0.8 s.
    simulator  well under a second: its waits pass in virtual time.

A printer that is there and answers takes one to two seconds. The default
timeout below is the worst case; pass your own to fail sooner.
"""
import json
import math
import os
import subprocess
import sys
from dataclasses import dataclass
from typing import Optional

TOOL = "vexlo-btprint"

# What to tell the user for each error code, the tool's and this module's.
MESSAGES = {
    "BAD_ARGS": "The print helper was called wrongly. Please report this.",
    "BT_PERMISSION_DENIED": "This app may not use Bluetooth. Allow it in the system's Bluetooth privacy settings.",
    "BT_FILE": "The receipt could not be read for printing.",
    "BT_BAD_ADDRESS": "The printer's address is not valid. Choose the printer again.",
    "BT_NOT_PAIRED": "The printer is not paired with this computer. Pair it in the Bluetooth settings.",
    "BT_CONNECT_FAIL": "The printer cannot be reached. Check that it is switched on and nearby.",
    "BT_CHANNEL_FAIL": "The printer did not accept the connection. It may be busy with another device; try again.",
    "BT_WRITE_FAIL": "The connection to the printer broke off during printing. The receipt may be incomplete.",
    "JSON": "The print helper could not report its result.",
    "TOOL_MISSING": "The print helper is not installed.",
    "TOOL_TIMEOUT": "The printer did not finish in time.",
    "TOOL_NO_OUTPUT": "The print helper ended without a result.",
    "TOOL_BAD_OUTPUT": "The print helper gave a result that cannot be read.",
}


class PrintError(Exception):
    """A run that did not succeed. `code` is the tool's error code or one of
    this module's TOOL_ codes; `message` is for the user, `detail` for the
    log; `result` is the tool's whole line when there was one."""

    def __init__(self, code: str, detail: str = "", result: Optional[dict] = None):
        self.code = code
        self.detail = detail
        self.result = result or {}
        self.message = MESSAGES.get(code, "Printing failed (%s)." % code)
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


def worst_case_seconds(status_wait_ms: int = 3000, size: int = 0, system: str = sys.platform) -> float:
    """The longest one run can take on this system (see the module's text),
    plus a second for starting the process."""
    status_wait = max(status_wait_ms, 200) / 1000
    if system == "darwin":
        return 5.12 + 8 + 60 + 20 + status_wait + 0.8 + 1
    chunks = max(1, math.ceil(size / 990))
    return 5 + 10 + 8 + 10 + 10 * chunks + status_wait + 0.8 + 1


def run(args, tool: str = TOOL, timeout: Optional[float] = None, env=None) -> dict:
    """Runs the tool with args and returns its result when "ok" is true;
    raises PrintError otherwise."""
    limit = timeout if timeout is not None else worst_case_seconds()
    try:
        # On a timeout subprocess kills the tool before raising.
        proc = subprocess.run([tool, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=limit, env=env)
    except (FileNotFoundError, PermissionError) as e:
        raise PrintError("TOOL_MISSING", str(e)) from None
    except subprocess.TimeoutExpired:
        raise PrintError("TOOL_TIMEOUT", "no result after %g s" % limit) from None
    out = proc.stdout
    if not out:
        # macOS ends a tool whose app lacks the Bluetooth usage description
        # with SIGABRT before it writes anything.
        raise PrintError("TOOL_NO_OUTPUT", "exit status %d, %s" % (proc.returncode, proc.stderr.decode(errors="replace").strip()))
    if not out.endswith(b"\n") or out.count(b"\n") != 1:
        raise PrintError("TOOL_BAD_OUTPUT", "not one line: %r" % out[:200])
    try:
        result = json.loads(out)
    except ValueError:
        raise PrintError("TOOL_BAD_OUTPUT", "not JSON: %r" % out[:200]) from None
    if not isinstance(result, dict) or not isinstance(result.get("ok"), bool):
        raise PrintError("TOOL_BAD_OUTPUT", "no \"ok\": %r" % out[:200])
    if not result["ok"]:
        raise PrintError(str(result.get("error", "")), str(result.get("detail", "")), result)
    return result


def auth(**kw) -> str:
    """The Bluetooth permission: notDetermined, restricted, denied, allowed or unknown."""
    return run(["auth"], **kw)["authorization"]


def list_printers(**kw) -> list:
    """The paired devices that could be printers, each a dict with address,
    channel, connected, name and printer."""
    return run(["list"], **kw)["devices"]


def print_file(address: str, path: str, channel: Optional[int] = None,
               status_wait_ms: Optional[int] = None, timeout: Optional[float] = None, **kw) -> dict:
    """Prints the prepared ESC/POS file at path; returns the result line."""
    args = ["print", address, path]
    if channel is not None:
        args += ["--channel", str(channel)]
    if status_wait_ms is not None:
        args += ["--status-wait", str(status_wait_ms)]
    if timeout is None:
        try:
            size = os.path.getsize(path)
        except OSError:
            size = 0
        timeout = worst_case_seconds(3000 if status_wait_ms is None else status_wait_ms, size)
    return run(args, timeout=timeout, **kw)
