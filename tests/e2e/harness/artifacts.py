"""What the guest recorded for one scenario, and the checks that many
scenarios share: the one-line JSON result, exact bytes, what the printer
received, and what A's HCI trace shows."""

import json
import os
import re

import world


class Artifacts:
    """What the guest recorded for one scenario; with suffix ".second", for
    the second of two runs at the same moment."""

    def __init__(self, folder, suffix=""):
        self.folder = folder
        self.present = os.path.isfile(os.path.join(folder, "run%s.json" % suffix))
        self.run = self._json("run%s.json" % suffix) or {}
        self.facts = self._json("facts.json") or {}
        self.stdout = self._bytes("stdout" + suffix) or b""
        self.received = self._bytes("received" + suffix)
        self.printer = self._json("received%s.json" % suffix)
        self.calls = self._bytes("calls.txt" + suffix)
        self.hci = self._bytes("hci0.txt")
        self.runner_error = (self._bytes("runner-error.txt") or b"").decode("utf-8", "replace").strip()

    def _bytes(self, name):
        try:
            with open(os.path.join(self.folder, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def _json(self, name):
        data = self._bytes(name)
        try:
            return json.loads(data) if data is not None else None
        except ValueError:
            return None


def _sorted_keys_hook(problems):
    def hook(pairs):
        keys = [k for k, _ in pairs]
        if keys != sorted(keys):
            problems.append("keys not in ascending order: %s" % keys)
        if len(set(keys)) != len(keys):
            problems.append("duplicate keys: %s" % keys)
        return dict(pairs)
    return hook


def result_line(art, problems):
    """The one JSON object on stdout, after the checks every run must pass."""
    if art.run.get("timed_out"):
        problems.append("did not finish within the runner's limit")
    if art.run.get("exit_status") != 0:
        problems.append("exit status %r, not 0" % art.run.get("exit_status"))
    if not art.stdout.endswith(b"\n") or art.stdout.count(b"\n") != 1:
        problems.append("stdout is not exactly one line: %r" % art.stdout[:300])
        return None
    try:
        obj = json.loads(art.stdout.decode("utf-8"), object_pairs_hook=_sorted_keys_hook(problems))
    except (UnicodeDecodeError, ValueError) as error:
        problems.append("stdout is not JSON (%s): %r" % (error, art.stdout[:300]))
        return None
    if not isinstance(obj, dict):
        problems.append("stdout is not a JSON object")
        return None
    return obj


def expect(problems, condition, message):
    if not condition:
        problems.append(message)


def expect_bytes(problems, art, line):
    expected = line.encode("utf-8") + b"\n"
    expect(problems, art.stdout == expected, "stdout is %r, not %r"
           % (art.stdout[:300].decode("utf-8", "replace"), expected.decode("utf-8")))


def expect_no_connection(problems, art):
    expect(problems, art.received is None, "the printer got a connection it should not have")


def expect_received(problems, art, data):
    if art.received is None:
        problems.append("the printer got no connection")
        return
    want = data + world.STATUS_REQUEST
    if art.received != want:
        first = next((i for i, (a, b) in enumerate(zip(art.received, want)) if a != b),
                     min(len(art.received), len(want)))
        problems.append("the printer received %d bytes, not the %d of the file and the status "
                        "request; first difference at byte %d" % (len(art.received), len(want), first))
    if art.printer is not None:
        expect(problems, art.printer.get("status_requests") == 1,
               "the printer saw %r status requests, not 1" % art.printer.get("status_requests"))


def expect_link_dropped(problems, art):
    expect(problems, art.facts.get("link_dropped") is True,
           "the link to the printer stayed up after the tool had exited")


def sent_by_a(hci_text, marker):
    """How many frames that A sent carry a decoded line containing marker,
    in btmon's text: a frame starts at an unindented "<" (sent) or ">"."""
    count, sending = 0, False
    for line in hci_text.decode("utf-8", "replace").splitlines():
        if line[:1] in ("<", ">"):
            sending = line.startswith("< ACL Data TX")
        elif sending and marker in line:
            count += 1
    return count


def sdp_requests_from_a(problems, art):
    """SDP requests A sent during the run, or None when the monitor missed it."""
    if art.hci is None or not sent_by_a(art.hci, "RFCOMM: Set Async Balance Mode"):
        problems.append("premise: the HCI monitor did not see the run (hci0.txt)")
        return None
    return sum(sent_by_a(art.hci, "SDP: Service %s Request" % kind)
               for kind in ("Search", "Attribute", "Search Attribute"))


def quiet_line(art):
    """The result object without judging it, for notes."""
    try:
        return json.loads(art.stdout)
    except ValueError:
        return None


# strace lines: "PID socket(AF_BLUETOOTH, SOCK_STREAM|..., BTPROTO_RFCOMM) = 5",
# with blanks before the "=" as strace aligns them.
_SOCKET = re.compile(r"^(\d+) +socket\(AF_BLUETOOTH, [^)]*\) += (\d+)")
# A connect that began: it succeeded, or is under way on a non-blocking socket.
_CONNECT = re.compile(r"^(\d+) +connect\((\d+), .*\) += (?:0$|-1 EINPROGRESS)")
_SHUTDOWN = re.compile(r"^(\d+) +shutdown\((\d+), ")
_CLOSE = re.compile(r"^(\d+) +close\((\d+)\) += ")


def bluetooth_sockets(calls_text):
    """[{"pid", "fd", "connected", "shut", "closed"}] of every Bluetooth
    socket in the trace, in the order they were opened."""
    sockets = []
    open_now = {}
    for line in calls_text.decode("utf-8", "replace").splitlines():
        if (m := _SOCKET.match(line)):
            entry = {"pid": int(m[1]), "fd": int(m[2]), "connected": False, "shut": False, "closed": False}
            sockets.append(entry)
            open_now[(entry["pid"], entry["fd"])] = entry
            continue
        for pattern, field in ((_CONNECT, "connected"), (_SHUTDOWN, "shut"), (_CLOSE, "closed")):
            m = pattern.match(line)
            if m and (int(m[1]), int(m[2])) in open_now:
                open_now[(int(m[1]), int(m[2]))][field] = True
                if field == "closed":
                    del open_now[(int(m[1]), int(m[2]))]
    return sockets


def expect_sockets_closed(problems, art):
    """Every Bluetooth socket the command opened was closed before it
    exited, and every one it connected was shut down first: a connection
    that bluetoothd or the kernel still holds would keep the link up."""
    if art.calls is None:
        problems.append("premise: no trace of the command's calls (calls.txt)")
        return
    sockets = bluetooth_sockets(art.calls)
    expect(problems, any(s["connected"] for s in sockets), "the trace shows no Bluetooth connection at all")
    for s in sockets:
        if not s["closed"]:
            problems.append("Bluetooth socket %d of process %d was left open" % (s["fd"], s["pid"]))
        elif s["connected"] and not s["shut"]:
            problems.append("Bluetooth socket %d of process %d was closed without a shutdown" % (s["fd"], s["pid"]))


def timed_runs(out_dir, name, missing, answered):
    """(problems, seconds by program) of the alternated timed runs the guest
    recorded in out_dir/name: each run must exit 0 with an ok line that
    answered(run, line) accepts. The figure is reported, never asserted;
    only the runs' results are."""
    try:
        with open(os.path.join(out_dir, name), encoding="utf-8") as f:
            runs = json.load(f)["runs"]
    except (OSError, ValueError, KeyError):
        return [missing], {"tool": [], "raw": []}
    problems = []
    seconds = {"tool": [], "raw": []}
    for run in runs:
        try:
            obj = json.loads(run["stdout"])
        except ValueError:
            obj = None
        expect(problems, run["exit_status"] == 0 and isinstance(obj, dict) and obj.get("ok") is True
               and answered(run, obj), "%s run: %r" % (run["program"], run["stdout"][:200]))
        seconds[run["program"]].append(run["seconds"])
    return problems, seconds


def btvirt_ended(out_dir):
    """The line the guest wrote when the virtual controllers' process died,
    or None."""
    try:
        with open(os.path.join(out_dir, "btvirt.log"), encoding="utf-8", errors="replace") as f:
            ended = [line.strip() for line in f if line.startswith("btvirt ended")]
    except OSError:
        ended = []
    return ended[0] if ended else None
