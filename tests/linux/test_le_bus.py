"""Whole runs of `scan` and `print --transport le` of the Linux tool against
a fake bluetoothd with GATT objects (fake_bluez_le.py) on a private system
bus: the exact lines, what reached the printer write by write, and the calls
the tool made on the bus, for each case of docs/le.md that the bus can show.

While the tool has no LE on Linux, every test here is skipped (the tool's own
answer says so).

Run: /usr/bin/python3 test_le_bus.py --tool <path to vexlo-btprint>
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from private_bus import PrivateBus  # noqa: E402

TOOL = None
FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_bluez_le.py")

NOT_AVAILABLE = b'{"detail":"LE printing is not available on this system yet","error":"BAD_ARGS","ok":false}\n'

# The core's bounds (docs/le.md), the LE part's own bound on a call it waits
# for (docs/linux.md), and a margin for a loaded machine that a bound a few
# seconds longer exceeds.
FIND_SECONDS = 5
CONNECT_SECONDS = 10
STEP_SECONDS = 10  # StartNotify, each write request
BUS_WAIT_SECONDS = 5
MARGIN_SECONDS = 2.5
# Every run ends within this, or the test fails instead of hanging.
RUN_BOUND_SECONDS = 60

PRINTER = "C0:11:22:33:44:10"
PRINTER_PATH = "/org/bluez/hci0/dev_C0_11_22_33_44_10"
JOB = bytes(range(256)) * 4 + b"\x1b@end"  # 1029 bytes
STATUS_REQUEST = b"\x10\x04\x01"


def uuid16(short):
    return "0000%04x-0000-1000-8000-00805f9b34fb" % short


SVC_18F0 = uuid16(0x18F0)
CHR_2AF1 = uuid16(0x2AF1)
CHR_2AF0 = uuid16(0x2AF0)
SVC_E781 = "e7810a71-73ae-499d-8c15-faa9aef0c3f2"
SVC_ISSC = "49535343-fe7d-4ae5-8fa9-9fafd205e455"
CHR_ISSC_WRITE = "49535343-8841-43f4-a8d4-ecbe34729bb3"
CHR_ISSC_NOTIFY = "49535343-1e4d-4bd9-ba61-23c647249616"
SVC_FF00 = uuid16(0xFF00)
TABLE = [SVC_18F0, SVC_E781, SVC_ISSC, SVC_FF00]
PRINTER_CLASS = 0x040680


def service_18f0(write_flags=("write", "write-without-response"), notify_flags=("notify",), write=CHR_2AF1,
                 notify=CHR_2AF0):
    characteristics = []
    if write:
        characteristics.append({"uuid": write, "flags": list(write_flags)})
    if notify:
        characteristics.append({"uuid": notify, "flags": list(notify_flags)})
    return {"uuid": SVC_18F0, "characteristics": characteristics}


def printer(**fields):
    """The printer at PRINTER, known to bluetoothd (not connected), with the
    0x18F0 layout, an ATT MTU of 185, answering the status request with 18."""
    device = {"address": PRINTER, "name": "LE Printer", "rssi": -58, "uuids": [SVC_18F0], "known": True,
              "advertiseAfterMs": 100, "mtu": 185, "services": [service_18f0()], "status": 18}
    device.update(fields)
    return device


def expected_line(members):
    """One result line as the tool writes it: compact, keys sorted, UTF-8,
    '/' escaped."""
    text = json.dumps(members, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return (text.replace("/", "\\/") + "\n").encode()


class ToolRun:
    def __init__(self, completed, seconds):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.returncode = completed.returncode
        self.seconds = seconds
        self.result = json.loads(completed.stdout.decode("utf-8"))


class FakeBus:
    """A private bus with the fake bluetoothd serving one world."""

    def __init__(self, world):
        self.world = world
        self.folder = None
        self.bus = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="vexlo-le-bus-")
        config = os.path.join(self.folder, "world.json")
        with open(config, "w", encoding="utf-8") as out:
            json.dump(self.world, out)
        self.log_path = os.path.join(self.folder, "calls.jsonl")
        self.job_path = os.path.join(self.folder, "job.bin")
        command = ["/usr/bin/python3", FAKE, "--config", config, "--log", self.log_path, "--job", self.job_path]
        try:
            self.bus = PrivateBus(bluez_command=command).__enter__()
        except BaseException as failure:
            errors = self.fake_errors()
            shutil.rmtree(self.folder, ignore_errors=True)
            if errors:
                raise RuntimeError("the fake bluetoothd did not start:\n" + errors) from failure
            raise
        return self

    def __exit__(self, *exc):
        try:
            self.bus.__exit__(*exc)
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def run(self, *args):
        started = time.monotonic()
        completed = subprocess.run([TOOL, *args], env=self.bus.environment(), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=RUN_BOUND_SECONDS, check=False)
        run = ToolRun(completed, time.monotonic() - started)
        assert run.returncode == 0, completed
        assert run.stdout.count(b"\n") == 1 and run.stdout.endswith(b"\n"), run.stdout
        return run

    def log(self):
        """Everything the fake logged, once every call the tool sent reached
        it: the tool's connection is gone from the bus (so the bus has passed
        on all it sent), then a call of the test's own comes back."""
        entries = self._read()
        senders = {e["sender"] for e in entries if "sender" in e}
        deadline = time.monotonic() + RUN_BOUND_SECONDS
        while any(self.bus.connection.name_has_owner(s) for s in senders):
            if time.monotonic() > deadline:
                raise AssertionError("the tool's bus connection outlived the tool")
            time.sleep(0.02)
        root = self.bus.connection.get_object("org.bluez", "/")
        root.Sync(dbus_interface="org.vexlo.FakeBluetoothd")
        return self._read()

    def calls(self):
        return [e for e in self.log() if "method" in e]

    def job(self):
        with open(self.job_path, "rb") as f:
            return f.read()

    def fake_errors(self):
        try:
            with open(self.log_path + ".stderr", encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def _read(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []


def setUpModule():
    # The tool answers before it asks anything when it has no LE.
    folder = tempfile.mkdtemp(prefix="vexlo-nobus-")
    try:
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(folder, "absent"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        answer = subprocess.run([TOOL, "scan", "--seconds", "1"], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=RUN_BOUND_SECONDS, check=False).stdout
    finally:
        shutil.rmtree(folder)
    if answer == NOT_AVAILABLE:
        raise unittest.SkipTest("the tool has no LE on this system yet: " + answer.decode().strip())


def methods(calls):
    return [c["method"] for c in calls]


class ScanTest(unittest.TestCase):
    def test_scan(self):
        devices = [
            # Bluetoothd learns of these two only from their advertising;
            # this one's name comes after (a scan response).
            {"address": "C0:11:22:33:44:30", "addressType": "random", "name": "LE Printer", "rssi": -58,
             "uuids": [uuid16(0x180A), SVC_E781, SVC_FF00], "known": False, "advertiseAfterMs": 100,
             "nameAfterMs": 200},
            {"address": "C0:11:22:33:44:02", "name": None, "rssi": -71, "uuids": [SVC_ISSC, SVC_18F0],
             "known": False, "advertiseAfterMs": 200},
            # Known from before: its advertising is a new RSSI.
            {"address": "C0:11:22:33:44:01", "name": "Belt", "rssi": -80, "uuids": [uuid16(0x180D)],
             "known": True, "advertiseAfterMs": 150},
            # Known, but silent during the scan.
            {"address": "C0:11:22:33:44:03", "name": "Quiet", "uuids": [SVC_18F0], "known": True,
             "advertiseAfterMs": None},
            # Advertises only after the scan's second.
            {"address": "C0:11:22:33:44:04", "name": "Late", "rssi": -40, "uuids": [SVC_18F0], "known": False,
             "advertiseAfterMs": 3000},
        ]
        found = (b'{"authorization":"allowed","devices":['
                 b'{"address":"C0:11:22:33:44:01","addressType":"public","name":"Belt","printer":false,"rssi":-80,'
                 b'"services":[]},'
                 b'{"address":"C0:11:22:33:44:02","addressType":"public","name":"","printer":true,"rssi":-71,'
                 b'"services":["49535343-fe7d-4ae5-8fa9-9fafd205e455","000018f0-0000-1000-8000-00805f9b34fb"]},'
                 b'{"address":"C0:11:22:33:44:30","addressType":"random","name":"LE Printer","printer":true,'
                 b'"rssi":-58,"services":["e7810a71-73ae-499d-8c15-faa9aef0c3f2",'
                 b'"0000ff00-0000-1000-8000-00805f9b34fb"]}'
                 b'],"ok":true}\n')
        refused = [dict(d, advertiseWithoutDiscovery=True) for d in devices]
        # The first powered adapter in path order is hci2 (hci10 sorts after it).
        adapters = [{"name": "hci1", "address": "00:1A:7D:DA:71:01", "powered": False},
                    {"name": "hci10", "address": "00:1A:7D:DA:71:10"},
                    {"name": "hci2", "address": "00:1A:7D:DA:71:02"}]
        on_adapters = [dict(devices[0], adapter="hci2"), dict(devices[1], adapter="hci10"),
                       dict(devices[2], adapter="hci1")]
        cases = [
            # label, world, expected line, the adapter scanning
            ("devices advertising during the scan", {"devices": devices}, found, "hci0"),
            # The devices still advertise (another program's discovery), but
            # a scan that was refused finds nothing.
            ("StartDiscovery refused", {"devices": refused, "startDiscovery": "org.bluez.Error.NotReady"},
             b'{"authorization":"allowed","devices":[],"ok":true}\n', "hci0"),
            ("the first powered adapter", {"adapters": adapters, "devices": on_adapters},
             b'{"authorization":"allowed","devices":[{"address":"C0:11:22:33:44:30","addressType":"random",'
             b'"name":"LE Printer","printer":true,"rssi":-58,"services":["e7810a71-73ae-499d-8c15-faa9aef0c3f2",'
             b'"0000ff00-0000-1000-8000-00805f9b34fb"]}],"ok":true}\n', "hci2"),
            # 127 is the controller's "not available", passed on by bluetoothd.
            ("an RSSI the controller did not measure",
             {"devices": [dict(devices[1], rssi=127)]},
             b'{"authorization":"allowed","devices":[{"address":"C0:11:22:33:44:02","addressType":"public",'
             b'"name":"","printer":true,"services":["49535343-fe7d-4ae5-8fa9-9fafd205e455",'
             b'"000018f0-0000-1000-8000-00805f9b34fb"]}],"ok":true}\n', "hci0"),
        ]
        for label, world, expected, scanning in cases:
            with self.subTest(label), FakeBus(world) as bus:
                run = bus.run("scan", "--seconds", "1")
                calls = bus.calls()
                self.assertEqual(run.stdout, expected, bus.fake_errors())
                adapter = [c for c in calls if c["interface"] == "org.bluez.Adapter1"]
                self.assertEqual(adapter[0]["method"], "SetDiscoveryFilter")
                self.assertEqual(adapter[0]["args"], [{"Transport": "le", "DuplicateData": False}])
                self.assertEqual(adapter[1]["method"], "StartDiscovery")
                self.assertEqual({c["path"] for c in adapter}, {"/org/bluez/" + scanning})
                if world.get("startDiscovery") is None:
                    self.assertEqual(methods(adapter), ["SetDiscoveryFilter", "StartDiscovery", "StopDiscovery"])
                    # The scan lasts the second asked for.
                    self.assertGreaterEqual(adapter[2]["at"] - adapter[1]["at"], 1 - 0.05)
                    self.assertLess(adapter[2]["at"] - adapter[1]["at"], 1 + MARGIN_SECONDS)


# A value the test takes from the line: a run's timing, a non-negative integer.
MS = object()


def succeeded(**members):
    line = {"address": PRINTER, "bytes": len(JOB), "channelMs": MS, "connectMs": MS, "ms": MS, "mtu": 182,
            "name": "LE Printer", "ok": True, "service": SVC_18F0, "status": 18, "transport": "le", "writeMs": MS,
            "writeType": "request"}
    line.update(members)
    return {k: v for k, v in line.items() if v is not None}


def failed(error, detail, channel=False):
    line = {"address": PRINTER, "connectMs": MS, "detail": detail, "error": error, "ms": MS, "name": "LE Printer",
            "ok": False}
    if channel:
        line["channelMs"] = MS
    return line


ALL = "all"  # the whole file, then the status request

# The characteristics a print uses, by service (the table's).
CHARACTERISTICS = {SVC_18F0: (CHR_2AF1, CHR_2AF0), SVC_ISSC: (CHR_ISSC_WRITE, CHR_ISSC_NOTIFY)}


class Case:
    """One print: the devices, the options, the line, and what the bus saw."""

    def __init__(self, label, devices, expected, args=(), chunk=182, write_type="request", job=ALL,
                 disconnects=1, connect="Connect", find=False, seconds=None, cancelled=False, typed=PRINTER):
        self.label = label
        self.devices = devices
        self.expected = expected
        self.args = list(args)
        # Every write's most bytes, and its "type" option.
        self.chunk = chunk
        self.write_type = write_type
        # What reached the printer: ALL, or the first N bytes of the file.
        self.job = job
        # Device1.Disconnect calls (None: not pinned).
        self.disconnects = disconnects
        # "Connect" (Device1), "ConnectDevice" (Adapter1), or None: not pinned.
        self.connect = connect
        # Whether the find step scanned (SetDiscoveryFilter, StartDiscovery, StopDiscovery).
        self.find = find
        # (least, most) seconds the run takes.
        self.seconds = seconds
        # The run's Disconnect cancelled a Connect that had no reply, the
        # connect's bound after it (on the fake's clock).
        self.cancelled = cancelled
        # The address as the caller types it.
        self.typed = typed


def dual_mode_refusal(status, name):
    return "connect %s (%s; a dual-mode device that bluetoothd connects over Classic: use --transport classic)" % (
        status, name)


CASES = [
    Case("request writes at an ATT MTU of 185", [printer()], succeeded()),
    Case("an ATT MTU of 517: 512-byte writes", [printer(mtu=517)], succeeded(mtu=512), chunk=512),
    Case("an ATT MTU of 23: 20-byte writes", [printer(mtu=23)], succeeded(mtu=20), chunk=20),
    Case("--write-type command", [printer()], succeeded(writeType="command"), args=["--write-type", "command"],
         write_type="command"),
    Case("a write characteristic that takes only commands", [printer(services=[service_18f0(
        write_flags=["write-without-response"])])], succeeded(writeType="command"), write_type="command"),
    Case("--write-type request where only commands are taken", [printer(services=[service_18f0(
        write_flags=["write-without-response"])])],
         failed("BT_WRITE_FAIL", "writeValue 0xe00002c7 (org.bluez.Error.NotSupported) at 0/1029", True),
         args=["--write-type", "request"], job=0),
    Case("a byte notified before the status request is set aside", [printer(notifyBeforeStatus=[0x33])],
         succeeded()),
    Case("the answer before the status request's confirmation", [printer(statusBeforeReply=True)], succeeded()),
    Case("the answer before bluetoothd answers the status request's command", [printer(statusBeforeReply=True)],
         succeeded(writeType="command"), args=["--write-type", "command"], write_type="command"),
    Case("a printer that never answers the status request", [printer(status=None)], succeeded(status=None),
         args=["--status-wait", "200"]),
    Case("services resolved after the connect's reply", [printer(resolveAfterReplyMs=300)], succeeded()),
    Case("the first table service the device offers", [printer(uuids=[SVC_FF00, SVC_ISSC], services=[
        {"uuid": uuid16(0x1800), "characteristics": [{"uuid": uuid16(0x2A00), "flags": ["read"]}]},
        {"uuid": SVC_FF00, "characteristics": [{"uuid": uuid16(0xFF02), "flags": ["write"]}]},
        {"uuid": SVC_ISSC, "characteristics": [
            {"uuid": CHR_ISSC_NOTIFY, "flags": ["notify"]},
            {"uuid": CHR_ISSC_WRITE, "flags": ["write", "write-without-response"]}]},
    ], write=CHR_ISSC_WRITE, notify=CHR_ISSC_NOTIFY)], succeeded(service=SVC_ISSC)),
    Case("a device bluetoothd learns of during the find scan", [printer(known=False, advertiseAfterMs=300)],
         succeeded(), find=True),
    Case("the address typed in lower case with dashes, found by the scan", [printer(known=False)], succeeded(),
         find=True, typed="c0-11-22-33-44-10"),
    Case("a device nobody has", [{"address": "C0:11:22:33:44:99", "name": "Other", "rssi": -50, "known": False,
                                  "advertiseAfterMs": 100}],
         {"address": PRINTER, "detail": PRINTER + " not found: the system does not know it and a scan of 5 s did"
          " not find it", "error": "BT_NOT_FOUND", "ok": False},
         job=0, disconnects=0, connect=None, find=True, seconds=(FIND_SECONDS, FIND_SECONDS + MARGIN_SECONDS)),
    Case("a connect that never completes", [printer(connect="never")],
         failed("BT_CONNECT_FAIL", "connect 0xe00002d6"), job=0,
         seconds=(CONNECT_SECONDS, CONNECT_SECONDS + MARGIN_SECONDS), cancelled=True),
    Case("a connect refused", [printer(connect="org.bluez.Error.Failed")],
         failed("BT_CONNECT_FAIL", "connect 0xe00002bc (org.bluez.Error.Failed)"), job=0,
         disconnects=None),
    Case("no service of the table", [printer(uuids=[uuid16(0x180F)], services=[
        {"uuid": uuid16(0x180F), "characteristics": [{"uuid": uuid16(0x2A19), "flags": ["read", "notify"]}]}])],
         failed("BT_CHANNEL_FAIL", "no printer service: the device offers none of " + ", ".join(TABLE), True),
         job=0),
    Case("the service without its write characteristic", [printer(services=[service_18f0(write=None)])],
         failed("BT_CHANNEL_FAIL", "service %s has no write characteristic %s" % (SVC_18F0, CHR_2AF1), True),
         job=0),
    Case("the service without its notify characteristic", [printer(services=[service_18f0(notify=None)])],
         failed("BT_CHANNEL_FAIL", "service %s has no notify characteristic %s" % (SVC_18F0, CHR_2AF0), True),
         job=0),
    # At once: not at the connect's bound.
    Case("the link drops while the services resolve", [printer(resolveAfterReplyMs=300, dropWhileResolving=True)],
         failed("BT_CONNECT_FAIL", "connect 0xe00002cd"), job=0, disconnects=None,
         seconds=(0, CONNECT_SECONDS / 2)),
    Case("notifications that are never turned on", [printer(startNotify="never")],
         failed("BT_CHANNEL_FAIL", "startNotify 0xe00002d6", True), job=0,
         seconds=(STEP_SECONDS, STEP_SECONDS + MARGIN_SECONDS)),
    Case("a write request the printer never confirms", [printer(writeNeverAnswered=True)],
         failed("BT_WRITE_FAIL", "writeValue 0xe00002d6 at 0/1029", True), job=0,
         seconds=(STEP_SECONDS, STEP_SECONDS + MARGIN_SECONDS)),
    Case("a write command bluetoothd never answers", [printer(writeNeverAnswered=True)],
         failed("BT_WRITE_FAIL", "writeValue 0xe00002d6 at 0/1029", True), args=["--write-type", "command"],
         write_type="command", job=0, seconds=(BUS_WAIT_SECONDS, BUS_WAIT_SECONDS + MARGIN_SECONDS)),
    # bluetoothd tells the drop twice (Connected false, the write's error):
    # the status is that of whichever the tool reads first.
    Case("the link drops mid-job", [printer(dropAfterBytes=364)],
         failed("BT_WRITE_FAIL", re.compile(r"writeValue (0xe00002bc \(org\.bluez\.Error\.Failed\)|0xe00002cd)"
                                            r" at 364/1029"), True), job=364, disconnects=None),
    Case("a link that was up before the run", [printer(connected=True)], succeeded(), disconnects=0, connect=None),
    Case("a dual-mode device: ConnectDevice", [printer(**{"class": PRINTER_CLASS})], succeeded(),
         connect="ConnectDevice"),
    Case("a dual-mode device bluetoothd already has", [printer(**{
        "class": PRINTER_CLASS, "connectDevice": "org.bluez.Error.AlreadyExists"})],
         failed("BT_CONNECT_FAIL", dual_mode_refusal("0xe00002bc", "org.bluez.Error.AlreadyExists")), job=0,
         disconnects=None, connect="ConnectDevice"),
    Case("a dual-mode device, bluetoothd without ConnectDevice", [printer(**{
        "class": PRINTER_CLASS, "connectDevice": "unknown"})],
         failed("BT_CONNECT_FAIL", dual_mode_refusal("0xe00002bc", "org.freedesktop.DBus.Error.UnknownMethod")), job=0,
         disconnects=None, connect="ConnectDevice"),
]


class PrintTest(unittest.TestCase):
    def test_print(self):
        for case in CASES:
            with self.subTest(case.label), tempfile.TemporaryDirectory() as folder, \
                    FakeBus({"devices": case.devices}) as bus:
                path = os.path.join(folder, "receipt.bin")
                with open(path, "wb") as out:
                    out.write(JOB)
                run = bus.run("print", case.typed, path, "--transport", "le", *case.args)
                log = bus.log()
                calls = [e for e in log if "method" in e]
                self.check_line(run, case.expected, bus.fake_errors())
                self.check_find(case, calls)
                self.check_connect(case, calls)
                self.check_writes(case, calls, bus.job())
                self.check_disconnect(case, calls)
                if case.cancelled:
                    self.check_cancelled(log)
                if case.seconds is not None:
                    least, most = case.seconds
                    self.assertGreaterEqual(run.seconds, least)
                    self.assertLess(run.seconds, most)

    def check_line(self, run, expected, fake_errors):
        result = run.result
        line = {}
        for key, want in expected.items():
            got = result.get(key)
            if want is MS:
                self.assertIs(type(got), int, (key, result))
                self.assertGreaterEqual(got, 0, key)
                line[key] = got
            elif isinstance(want, re.Pattern):
                self.assertIsInstance(got, str, (key, result))
                self.assertRegex(got, r"\A(?:" + want.pattern + r")\Z")
                line[key] = got
            else:
                line[key] = want
        self.assertEqual(run.stdout, expected_line(line), fake_errors)

    def check_find(self, case, calls):
        adapter = [c for c in calls if c["interface"] == "org.bluez.Adapter1" and c["method"] != "ConnectDevice"]
        if not case.find:
            # A device bluetoothd knows is not looked for.
            self.assertEqual(adapter, [])
            return
        self.assertEqual(methods(adapter), ["SetDiscoveryFilter", "StartDiscovery", "StopDiscovery"])
        self.assertEqual(adapter[0]["args"], [{"Transport": "le", "DuplicateData": False}])
        # The scan is over before the connection starts.
        connects = [c for c in calls if c["method"] in ("Connect", "ConnectDevice")]
        self.assertTrue(all(c["at"] > adapter[2]["at"] for c in connects))

    def check_connect(self, case, calls):
        device_connects = [c for c in calls if c["method"] == "Connect"]
        adapter_connects = [c for c in calls if c["method"] == "ConnectDevice"]
        if case.connect == "Connect":
            self.assertEqual([c["path"] for c in device_connects], [PRINTER_PATH])
            self.assertEqual(adapter_connects, [])
        elif case.connect == "ConnectDevice":
            self.assertEqual(device_connects, [])
            self.assertEqual([(c["path"], c["args"]) for c in adapter_connects],
                             [("/org/bluez/hci0", [{"Address": PRINTER, "AddressType": "public"}])])

    def check_writes(self, case, calls, job):
        writes = [c for c in calls if c["method"] == "WriteValue"]
        if case.job == ALL:
            self.assertEqual(job, JOB + STATUS_REQUEST)
            data, request = writes[:-1], writes[-1]
            self.assertEqual(request["bytes"], STATUS_REQUEST.hex())
            sizes = [len(w["bytes"]) // 2 for w in data]
            # Whole chunks, the last one what is left.
            self.assertEqual(sizes, [min(case.chunk, len(JOB) - at) for at in range(0, len(JOB), case.chunk)])
            self.assertEqual({w["type"] for w in writes}, {case.write_type})
            # Every write on the service's write characteristic, once
            # notifications are on on its notify characteristic.
            write, answers = CHARACTERISTICS[case.expected["service"]]
            self.assertEqual({(w["uuid"], w["path"]) for w in writes}, {(write, writes[0]["path"])})
            notify = [c for c in calls if c["method"] == "StartNotify"]
            self.assertEqual([c["uuid"] for c in notify], [answers])
            self.assertLess(notify[0]["at"], writes[0]["at"])
        else:
            self.assertEqual(job, JOB[:case.job])
            self.assertTrue(all(len(w["bytes"]) // 2 <= case.chunk for w in writes))

    def check_disconnect(self, case, calls):
        disconnects = [c for c in calls if c["method"] == "Disconnect"]
        if case.disconnects is None:
            return
        self.assertEqual(len(disconnects), case.disconnects)
        if disconnects:
            self.assertEqual(disconnects[0]["path"], PRINTER_PATH)
            # The end: nothing after it.
            self.assertIs(calls[-1], disconnects[0])

    def check_cancelled(self, log):
        connect = next(e for e in log if e.get("method") == "Connect")
        disconnect = next(e for e in log if e.get("method") == "Disconnect")
        waited = disconnect["at"] - connect["at"]
        self.assertGreaterEqual(waited, CONNECT_SECONDS - 0.05)
        self.assertLess(waited, CONNECT_SECONDS + MARGIN_SECONDS)
        self.assertIn("connectCancelled", [e.get("event") for e in log if e["at"] >= disconnect["at"]])


def main():
    global TOOL
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    options, rest = parser.parse_known_args()
    TOOL = os.path.abspath(options.tool)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
