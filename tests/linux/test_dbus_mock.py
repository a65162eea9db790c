"""Whole runs of vexlo-btprint on the Linux backend against a private system
bus with a mock bluetoothd: `list`, `auth` and the `print` checks before any
connection, through the tool's real D-Bus client; and buses that misbehave.

Run: /usr/bin/python3 test_dbus_mock.py --tool <path to vexlo-btprint>
"""

import argparse
import errno
import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dbus  # noqa: E402
import sdp_bytes  # noqa: E402
from private_bus import DENY_BLUEZ, PrivateBus  # noqa: E402
import wire_bus  # noqa: E402

TOOL = None
AVAILABILITY_PROBE = None

# The Linux tool names this machine "이 컴퓨터에" (this computer), not the Mac.
NOT_PAIRED_SUFFIX = " 는 이 컴퓨터에 짝지어져(페어링) 있지 않음"
PRINTER_CLASS = 0x040680      # Imaging, minor bits with Printer
PLAIN_PRINTER_CLASS = 0x000680
SCANNER_CLASS = 0x000640      # Imaging, minor bit Scanner only
PHONE_CLASS = 0x5A020C

# dbusmock's AddAdapter gives hci0 and hci1 these addresses.
HCI0_ADDRESS = "00:01:02:03:04:05"


def kernel_has_bluetooth():
    try:
        probe = socket.socket(31, socket.SOCK_SEQPACKET, 0)  # AF_BLUETOOTH, L2CAP
    except OSError as error:
        return error.errno != errno.EAFNOSUPPORT
    probe.close()
    return True


# Runs what follows as the unprivileged user "nobody".
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def nobody_can_run(path):
    """Whether "nobody" may execute the file (the build tree may sit in a
    folder closed to other users)."""
    check = subprocess.run([*NOBODY, "sh", "-c", 'test -x "$0"', path], stdin=subprocess.DEVNULL,
                           capture_output=True, check=False)
    return check.returncode == 0


def expected_line(members):
    """One result line as the tool must write it: compact, keys sorted, UTF-8."""
    text = json.dumps(members, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    assert "/" not in text, "the tool escapes '/'; write such a line out by hand"
    return (text + "\n").encode()


class ToolRun:
    def __init__(self, completed):
        self.stdout = completed.stdout
        self.returncode = completed.returncode
        self.result = json.loads(completed.stdout.decode("utf-8"))


def run_tool(env, *args, wrapper=()):
    completed = subprocess.run([*wrapper, TOOL, *args], env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=120, check=False)
    run = ToolRun(completed)
    assert run.returncode == 0, completed
    assert run.stdout.count(b"\n") == 1 and run.stdout.endswith(b"\n"), run.stdout
    return run


class PrintFile:
    """A small print file that exists for one test."""

    def __enter__(self):
        handle, self.path = tempfile.mkstemp(prefix="vexlo-receipt-")
        with os.fdopen(handle, "wb") as out:
            out.write(b"\x1b@hello\n\x1dV\x00")
        return self.path

    def __exit__(self, *exc):
        os.unlink(self.path)
        return False


class ListTest(unittest.TestCase):
    def test_lists_paired_printers_by_object_path(self):
        with PrivateBus() as bus:
            bus.add_adapter("hci0")
            bus.add_adapter("hci1")
            # Added out of path order on purpose.
            bus.add_device("hci1", "00:11:22:33:44:55", "Kitchen", PLAIN_PRINTER_CLASS, paired=True)
            bus.add_device("hci0", "66:22:7D:A1:B2:C3", "영수증 프린터", PRINTER_CLASS, paired=True, connected=True)
            bus.add_device("hci0", "10:00:00:00:00:01", "Phone", PHONE_CLASS, paired=True)
            bus.add_device("hci0", "10:00:00:00:00:02", "Scanner", SCANNER_CLASS, paired=True)
            bus.add_device("hci0", "10:00:00:00:00:03", "Stranger", PRINTER_CLASS, paired=False)
            bus.clear_calls()
            run = run_tool(bus.environment(), "list")
            # The devices and the permission come from one answer.
            self.assertEqual(bus.managed_objects_calls(), 1)
        # Without readable records (a fresh machine's cache is empty) the
        # printers are listed with channel 0 and nothing else is listed.
        self.assertEqual(run.stdout, expected_line({
            "authorization": "allowed",
            "devices": [
                {"address": "66:22:7D:A1:B2:C3", "channel": 0, "connected": True,
                 "name": "영수증 프린터", "printer": True},
                {"address": "00:11:22:33:44:55", "channel": 0, "connected": False,
                 "name": "Kitchen", "printer": True},
            ],
            "ok": True,
        }))

    def test_channels_come_from_the_record_cache_when_it_is_readable(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("setpriv") is None:
            self.skipTest("needs root, unshare and setpriv to lay out a private record cache")
        spp = sdp_bytes.uuid16(0x1101)
        spp_long = sdp_bytes.uuid128_from16(0x1101)
        other = sdp_bytes.uuid16(0x1200)
        caches = {
            # A printer whose SPP record (channel 2) comes after another
            # record with an RFCOMM channel (7): SPP wins.
            "66:22:7D:A1:B2:C3": [(0x10000, sdp_bytes.record(0x10000, [other], rfcomm_channel=7)),
                                  (0x10001, sdp_bytes.record(0x10001, [spp], rfcomm_channel=2, name="SPP"))],
            # Not a printer, but its SPP record (128-bit form) lists it.
            "10:00:00:00:00:01": [(0x10000, sdp_bytes.record(0x10000, [spp_long], rfcomm_channel=5))],
            # A printer with no SPP record: the first record with a channel.
            "10:00:00:00:00:02": [(0x10000, sdp_bytes.record(0x10000, [other])),
                                  (0x10001, b"\x35\x03\x09\x00"),  # broken: left out
                                  (0x10002, sdp_bytes.record(0x10002, [other], rfcomm_channel=4))],
        }
        storage = tempfile.mkdtemp(prefix="vexlo-storage-")
        try:
            folder = os.path.join(storage, HCI0_ADDRESS, "cache")
            os.makedirs(folder)
            for address, records in caches.items():
                path = os.path.join(folder, address)
                with open(path, "w", encoding="ascii") as out:
                    out.write(sdp_bytes.cache_file(records))
                os.chmod(path, 0o600)
            with PrivateBus() as bus:
                bus.add_adapter("hci0")
                bus.add_device("hci0", "66:22:7D:A1:B2:C3", "Counter", PRINTER_CLASS, paired=True)
                bus.add_device("hci0", "10:00:00:00:00:01", "Phone", PHONE_CLASS, paired=True)
                bus.add_device("hci0", "10:00:00:00:00:02", "Bar", PLAIN_PRINTER_CLASS, paired=True)
                # bluetoothd's storage is replaced, for the tool's run only, by
                # a tmpfs holding the fixture (root-only, as bluetoothd leaves it).
                layout = ("set -e; if [ -d /var/lib/bluetooth ]; then mount -t tmpfs tmpfs /var/lib/bluetooth;"
                          " else mount -t tmpfs tmpfs /var/lib; mkdir /var/lib/bluetooth; fi;"
                          " cp -R \"$0\"/. /var/lib/bluetooth/; chmod -R go-rwx /var/lib/bluetooth;"
                          " exec \"$@\"")
                wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c", layout, storage]
                as_root = run_tool(bus.environment(), "list", wrapper=wrapper)
                as_nobody = None
                if nobody_can_run(TOOL):
                    as_nobody = run_tool(bus.environment(), "list", wrapper=wrapper + NOBODY)
        finally:
            shutil.rmtree(storage)
        self.assertEqual(as_root.result["devices"], [
            {"address": "10:00:00:00:00:01", "channel": 5, "connected": False, "name": "Phone", "printer": False},
            {"address": "10:00:00:00:00:02", "channel": 4, "connected": False, "name": "Bar", "printer": True},
            {"address": "66:22:7D:A1:B2:C3", "channel": 2, "connected": False, "name": "Counter", "printer": True},
        ])
        with self.subTest("without root"):
            if as_nobody is None:
                self.skipTest("the unprivileged user cannot run the tool from where it was built")
            # The cache cannot be read: printers only, channel 0.
            self.assertEqual(as_nobody.result["devices"], [
                {"address": "10:00:00:00:00:02", "channel": 0, "connected": False, "name": "Bar", "printer": True},
                {"address": "66:22:7D:A1:B2:C3", "channel": 0, "connected": False, "name": "Counter",
                 "printer": True},
            ])


    def test_what_is_no_regular_file_in_the_cache_is_passed_over(self):
        """A FIFO under a device's name would hold a blocking open for ever;
        a link is not followed; neither costs the other devices their
        channels."""
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to lay out a private record cache")
        spp = sdp_bytes.uuid16(0x1101)
        storage = tempfile.mkdtemp(prefix="vexlo-storage-")
        try:
            folder = os.path.join(storage, HCI0_ADDRESS, "cache")
            os.makedirs(folder)
            good = sdp_bytes.cache_file([(0x10000, sdp_bytes.record(0x10000, [spp], rfcomm_channel=2))])
            with open(os.path.join(folder, "66:22:7D:A1:B2:C3"), "w", encoding="ascii") as out:
                out.write(good)
            os.mkfifo(os.path.join(folder, "10:00:00:00:00:01"))
            with open(os.path.join(folder, "beside"), "w", encoding="ascii") as out:
                out.write(sdp_bytes.cache_file([(0x10000, sdp_bytes.record(0x10000, [spp], rfcomm_channel=6))]))
            os.symlink("beside", os.path.join(folder, "10:00:00:00:00:02"))
            with PrivateBus() as bus:
                bus.add_adapter("hci0")
                bus.add_device("hci0", "66:22:7D:A1:B2:C3", "Counter", PRINTER_CLASS, paired=True)
                bus.add_device("hci0", "10:00:00:00:00:01", "Fifo", PRINTER_CLASS, paired=True)
                bus.add_device("hci0", "10:00:00:00:00:02", "Link", PRINTER_CLASS, paired=True)
                # The storage replaced for the tool's run only; cp keeps the
                # FIFO and the link as they are.
                layout = ("set -e; if [ -d /var/lib/bluetooth ]; then mount -t tmpfs tmpfs /var/lib/bluetooth;"
                          " else mount -t tmpfs tmpfs /var/lib; mkdir /var/lib/bluetooth; fi;"
                          " cp -a \"$0\"/. /var/lib/bluetooth/; exec \"$@\"")
                wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c", layout, storage]
                started = time.monotonic()
                run = run_tool(bus.environment(), "list", wrapper=wrapper)
                took = time.monotonic() - started
        finally:
            shutil.rmtree(storage)
        self.assertEqual(run.result["devices"], [
            {"address": "10:00:00:00:00:01", "channel": 0, "connected": False, "name": "Fifo", "printer": True},
            {"address": "10:00:00:00:00:02", "channel": 0, "connected": False, "name": "Link", "printer": True},
            {"address": "66:22:7D:A1:B2:C3", "channel": 2, "connected": False, "name": "Counter", "printer": True},
        ])
        self.assertLess(took, HANG_BOUND_SECONDS)


class AuthTest(unittest.TestCase):
    def test_authorization_follows_what_the_bus_shows(self):
        # Without an adapter the kernel decides: with Bluetooth in it,
        # bluetoothd may still find one; without, it never will.
        no_adapter = "notDetermined" if kernel_has_bluetooth() else "unknown"
        cases = [
            ("bluetoothd with an adapter", {}, ["hci0"], "allowed"),
            ("bluetoothd without an adapter", {}, [], no_adapter),
            ("no bluetoothd on the bus", {"with_bluez": False}, [], "unknown"),
            ("a policy that denies org.bluez", {"policy_extra": DENY_BLUEZ}, [], "denied"),
        ]
        for label, bus_options, adapters, expected in cases:
            with self.subTest(label), PrivateBus(**bus_options) as bus:
                for adapter in adapters:
                    bus.add_adapter(adapter)
                run = run_tool(bus.environment(), "auth")
                self.assertEqual(run.stdout, expected_line({"authorization": expected, "ok": True}))

    def test_a_bluetoothd_that_could_be_started_is_not_started(self):
        expected = "notDetermined" if kernel_has_bluetooth() else "unknown"
        with PrivateBus(with_bluez=False, activatable_bluez=True) as bus:
            authorized = run_tool(bus.environment(), "auth")
            listed = run_tool(bus.environment(), "list")
            started = os.path.exists(bus.activation_marker())
        self.assertEqual(authorized.stdout, expected_line({"authorization": expected, "ok": True}))
        self.assertEqual(listed.stdout, expected_line({"authorization": expected, "devices": [], "ok": True}))
        self.assertFalse(started, "the tool asked the bus to start bluetoothd")

    def test_no_system_bus_at_all_is_unknown(self):
        folder = tempfile.mkdtemp(prefix="vexlo-nobus-")
        try:
            env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(folder, "absent"))
            self.assertEqual(run_tool(env, "auth").stdout, b'{"authorization":"unknown","ok":true}\n')
            self.assertEqual(run_tool(env, "list").stdout,
                             b'{"authorization":"unknown","devices":[],"ok":true}\n')
        finally:
            shutil.rmtree(folder)

    def test_denied_bus_still_lists_but_refuses_to_print(self):
        with PrivateBus(policy_extra=DENY_BLUEZ) as bus, PrintFile() as path:
            listed = run_tool(bus.environment(), "list")
            printed = run_tool(bus.environment(), "print", "66:22:7D:A1:B2:C3", path)
        self.assertEqual(listed.stdout, b'{"authorization":"denied","devices":[],"ok":true}\n')
        self.assertEqual(printed.stdout, expected_line({
            "authorization": "denied", "detail": "블루투스 권한 denied",
            "error": "BT_PERMISSION_DENIED", "ok": False}))


class PrintPreflightTest(unittest.TestCase):
    def test_address_lookup(self):
        with PrivateBus() as bus, PrintFile() as path:
            bus.add_adapter("hci0")
            bus.add_device("hci0", "66:22:7D:A1:B2:C3", "Counter", PRINTER_CLASS, paired=False)
            cases = [
                # typed address -> expected members
                ("aa:bb:cc:dd:ee:01", {"error": "BT_NOT_PAIRED", "name": "", "address": "AA:BB:CC:DD:EE:01",
                                       "detail": "aa:bb:cc:dd:ee:01" + NOT_PAIRED_SUFFIX}),
                ("66:22:7D:A1:B2:C3", {"error": "BT_NOT_PAIRED", "name": "Counter", "address": "66:22:7D:A1:B2:C3",
                                       "detail": "66:22:7D:A1:B2:C3" + NOT_PAIRED_SUFFIX}),
                ("66-22-7d-a1-b2-c3", {"error": "BT_NOT_PAIRED", "name": "Counter", "address": "66:22:7D:A1:B2:C3",
                                       "detail": "66-22-7d-a1-b2-c3" + NOT_PAIRED_SUFFIX}),
                ("66:22:7D:A1:B2", {"error": "BT_BAD_ADDRESS", "detail": "66:22:7D:A1:B2"}),
                ("66:22:7D:A1:B2:C3:", {"error": "BT_BAD_ADDRESS", "detail": "66:22:7D:A1:B2:C3:"}),
                ("66:22:7D:A1:B2:G3", {"error": "BT_BAD_ADDRESS", "detail": "66:22:7D:A1:B2:G3"}),
                ("66.22.7D.A1.B2.C3", {"error": "BT_BAD_ADDRESS", "detail": "66.22.7D.A1.B2.C3"}),
                # What looks like an object path is only an address text.
                ("dev_66_22_7D_A1_B", {"error": "BT_BAD_ADDRESS", "detail": "dev_66_22_7D_A1_B"}),
            ]
            for typed, members in cases:
                with self.subTest(typed):
                    bus.clear_calls()
                    run = run_tool(bus.environment(), "print", typed, path)
                    self.assertEqual(run.stdout, expected_line(dict(members, ok=False)))
                    self.assertEqual(bus.managed_objects_calls(), 1)

    def test_without_usable_bluetooth_a_print_fails_at_the_connection(self):
        # Bluetooth unavailable is no pairing problem: BT_CONNECT_FAIL with
        # connectMs 0 and the cause, whatever the address, never
        # BT_NOT_PAIRED (staff would re-pair a printer that is fine).
        cases = [
            # label, bus options, adapters (name, powered), name, detail
            ("no bluetoothd on the bus", {"with_bluez": False}, [], "",
             "GetManagedObjects 0xe00002c0 (org.freedesktop.DBus.Error.NameHasNoOwner)"),
            ("bluetoothd without an adapter", {}, [], "", "GetManagedObjects 0xe00002c0 (no org.bluez.Adapter1)"),
            ("the adapter powered off", {}, [("hci0", False)], "Counter", "Adapter1.Powered 0xe00002d7 (false)"),
            # The pairing lives on the printer's adapter: another one that is
            # on cannot reach the printer.
            ("the printer's adapter off, another on", {}, [("hci0", False), ("hci1", True, False)], "Counter",
             "Adapter1.Powered 0xe00002d7 (false)"),
        ]
        for label, bus_options, adapters, name, detail in cases:
            with self.subTest(label), PrivateBus(**bus_options) as bus, PrintFile() as path:
                for adapter_name, powered, *holds in adapters:
                    adapter_path = bus.add_adapter(adapter_name)
                    if not holds or holds[0]:
                        bus.add_device(adapter_name, "66:22:7D:A1:B2:C3", "Counter", PRINTER_CLASS, paired=True)
                    if not powered:
                        adapter = bus.connection.get_object("org.bluez", adapter_path)
                        adapter.UpdateProperties("org.bluez.Adapter1", {"Powered": dbus.Boolean(False)},
                                                 dbus_interface="org.freedesktop.DBus.Mock")
                run = run_tool(bus.environment(), "print", "66:22:7d:a1:b2:c3", path)
                # "ms" is the machine's: whole milliseconds since the run
                # began, taken from the line itself; every other byte is fixed.
                ms = run.result.get("ms")
                self.assertIsInstance(ms, int)
                self.assertEqual(run.stdout, expected_line({
                    "address": "66:22:7D:A1:B2:C3", "connectMs": 0, "detail": detail,
                    "error": "BT_CONNECT_FAIL", "ms": ms, "name": name, "ok": False}))

    def test_paired_device_goes_on_to_the_connection(self):
        if kernel_has_bluetooth():
            self.skipTest("with Bluetooth in the kernel the connection is the end-to-end test's")
        with PrivateBus() as bus, PrintFile() as path:
            bus.add_adapter("hci0")
            bus.add_device("hci0", "66:22:7D:A1:B2:C3", "Counter", PRINTER_CLASS, paired=True)
            run = run_tool(bus.environment(), "print", "66:22:7d:a1:b2:c3", path)
        # No Bluetooth sockets in this kernel: EAFNOSUPPORT, reported through
        # the errno table as 0xe00002c7.
        result = run.result
        self.assertEqual(sorted(result), ["address", "connectMs", "detail", "error", "ms", "name", "ok"])
        self.assertEqual((result["error"], result["detail"], result["name"], result["address"], result["ok"]),
                         ("BT_CONNECT_FAIL", "openConnection 0xe00002c7", "Counter", "66:22:7D:A1:B2:C3", False))
        self.assertIsInstance(result["connectMs"], int)
        self.assertIsInstance(result["ms"], int)


# The tool's one bound on its whole conversation with the bus (docs/linux.md),
# and a margin for a loaded machine that a longer bound (9 s, say) exceeds.
BUS_WAIT_SECONDS = 5
HANG_BOUND_SECONDS = BUS_WAIT_SECONDS + 3


class HostileBluetoothdTest(unittest.TestCase):
    def test_one_odd_name_hides_nothing_else(self):
        # U+FFFE is a noncharacter: D-Bus allows it in a string, and a reader
        # that refused it once dropped the whole answer.
        with PrivateBus() as bus, PrintFile() as path:
            bus.add_adapter("hci0")
            bus.add_device("hci0", "66:22:7D:A1:B2:C3", "Counter", PRINTER_CLASS, paired=True)
            bus.add_device("hci0", "10:00:00:00:00:09", "Odd \ufffe name", PRINTER_CLASS, paired=False)
            bus.add_device("hci0", "10:00:00:00:00:0A", "Paired \ufffe too", PRINTER_CLASS, paired=True)
            listed = run_tool(bus.environment(), "list")
            authorized = run_tool(bus.environment(), "auth")
            printed = run_tool(bus.environment(), "print", "66:22:7D:A1:B2:C3", path)
        self.assertEqual(listed.stdout, expected_line({
            "authorization": "allowed",
            "devices": [
                {"address": "10:00:00:00:00:0A", "channel": 0, "connected": False, "name": "Paired \ufffe too",
                 "printer": True},
                {"address": "66:22:7D:A1:B2:C3", "channel": 0, "connected": False, "name": "Counter",
                 "printer": True},
            ],
            "ok": True,
        }))
        self.assertEqual(authorized.stdout, expected_line({"authorization": "allowed", "ok": True}))
        # The printer is found paired: what follows is the connection.
        self.assertNotEqual(printed.result.get("error"), "BT_NOT_PAIRED", printed.result)
        self.assertEqual(printed.result["name"], "Counter")


class StalledBus:
    """A Unix socket where a system bus should be, that never answers: it
    either never accepts (a stopped dbus-daemon's backlog) or accepts and
    reads but never writes."""

    def __init__(self, accepts):
        self.accepts = accepts
        self.folder = None
        self.listener = None
        self.peers = []
        self.thread = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="vexlo-stalled-")
        self.path = os.path.join(self.folder, "system_bus_socket")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(64)
        if self.accepts:
            self.thread = threading.Thread(target=self._accept, daemon=True)
            self.thread.start()
        return self

    def _accept(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            self.peers.append(peer)

    def environment(self):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + self.path)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def __exit__(self, *exc):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        for peer in self.peers:
            peer.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


class StalledBusTest(unittest.TestCase):
    def test_a_bus_that_never_answers_costs_one_bounded_wait(self):
        not_paired = {"address": "66:22:7D:A1:B2:C3", "detail": "66:22:7D:A1:B2:C3" + NOT_PAIRED_SUFFIX,
                      "error": "BT_NOT_PAIRED", "name": "", "ok": False}
        commands = [
            (["auth"], {"authorization": "unknown", "ok": True}),
            (["list"], {"authorization": "unknown", "devices": [], "ok": True}),
            (["print", "66:22:7D:A1:B2:C3"], not_paired),
        ]
        # Every command on both buses at once: each waits out its bus alone.
        with StalledBus(False) as silent, StalledBus(True) as mute, PrintFile() as path:
            started = time.monotonic()
            runs = []
            for bus in (silent, mute):
                for args, expected in commands:
                    argv = [TOOL, *args] + ([path] if args[0] == "print" else [])
                    runs.append((bus is mute, args, expected, subprocess.Popen(
                        argv, env=bus.environment(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)))
            outputs = []
            for _, _, _, run in runs:
                try:
                    outputs.append(run.communicate(timeout=HANG_BOUND_SECONDS * 2)[0])
                except subprocess.TimeoutExpired:
                    run.kill()
                    outputs.append(run.communicate()[0])
            took = time.monotonic() - started
        for (accepts, args, expected, run), stdout in zip(runs, outputs):
            with self.subTest(accepts=accepts, command=args[0]):
                self.assertEqual(run.returncode, 0)
                self.assertEqual(stdout, expected_line(expected))
        self.assertLess(took, HANG_BOUND_SECONDS)
        self.assertGreaterEqual(took, BUS_WAIT_SECONDS - 0.5)


def run_limited(env, address_space, *args):
    """One run with its address space limited (ulimit -v) in the child."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # a tool that aborts leaves no core file
    started = time.monotonic()
    completed = subprocess.run([TOOL, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=120, check=False, preexec_fn=limit)
    return completed, time.monotonic() - started


def adapter_answer(call, serial, address=HCI0_ADDRESS, powered=True):
    body = wire_bus.marshal_body("a{sv}", [wire_bus.adapter_properties(address, powered)])
    return wire_bus.method_return(serial, call.serial, "a{sv}", body)


class StalledBusSignalTest(unittest.TestCase):
    """A stop signal while the bus keeps the tool waiting: the run ends at
    once with what it has, as when the bus gives no answer, instead of
    waiting out the conversation's 5 s."""

    # The signal comes this long after the start, well inside the bus wait.
    SIGNAL_AFTER_SECONDS = 0.5

    def test_sigterm_ends_the_bus_wait_with_the_line(self):
        commands = [
            (["auth"], lambda path: {"authorization": "unknown", "ok": True}),
            (["list"], lambda path: {"authorization": "unknown", "devices": [], "ok": True}),
            # The permission is asked first; the signal that ends that wait
            # comes before the connection, so it is the file step's.
            (["print", "66:22:7D:A1:B2:C3"],
             lambda path: {"detail": "전표 파일을 읽지 못함: " + path + " (stopped by SIGTERM)",
                           "error": "BT_FILE", "ok": False}),
        ]
        with StalledBus(False) as silent, StalledBus(True) as mute, PrintFile() as path:
            for bus in (silent, mute):
                for args, expected in commands:
                    with self.subTest(accepts=bus is mute, command=args[0]):
                        argv = [TOOL, *args] + ([path] if args[0] == "print" else [])
                        started = time.monotonic()
                        run = subprocess.Popen(argv, env=bus.environment(), stdin=subprocess.DEVNULL,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                        time.sleep(self.SIGNAL_AFTER_SECONDS)
                        run.terminate()
                        try:
                            stdout, stderr = run.communicate(timeout=HANG_BOUND_SECONDS * 2)
                        except subprocess.TimeoutExpired:
                            run.kill()
                            stdout, stderr = run.communicate()
                        took = time.monotonic() - started
                        self.assertEqual(run.returncode, 0, stderr)
                        line = json.dumps(expected(path), sort_keys=True, separators=(",", ":"),
                                          ensure_ascii=False).replace("/", "\\/")
                        self.assertEqual(stdout, (line + "\n").encode())
                        # A run that waited the bus out takes the whole 5 s.
                        self.assertLess(took, BUS_WAIT_SECONDS - 1)


class HostileAnswerTest(unittest.TestCase):
    """Answers written byte for byte on a bus of the test's own: huge ones
    under a memory limit, and ones that name more than any machine has."""

    def test_an_answer_that_cannot_be_held_is_no_answer(self):
        if os.environ.get("VEXLO_TOOL_SANITIZED") == "1":
            self.skipTest("a sanitized tool cannot start in a limited address space")
        # GetManagedObjects: 16.7 MB, legal, a thousand devices with long names.
        objects = {"/org/bluez/hci0": {"org.bluez.Adapter1": wire_bus.adapter_properties(HCI0_ADDRESS)}}
        for i in range(1000):
            address = "10:00:00:00:%02X:%02X" % (i >> 8, i & 255)
            objects["/org/bluez/hci0/dev_" + address.replace(":", "_")] = {"org.bluez.Device1": dict(
                wire_bus.device_properties(address, "P" + "x" * 16_450), Adapter=("o", "/org/bluez/hci0"))}
        managed = wire_bus.marshal_body("a{oa{sa{sv}}}", [objects])
        self.assertGreater(len(managed), 16_700_000)
        # Introspect: 32 MB naming hci0 over and over.
        xml = "<node>" + '<node name="hci0"/>' * (32_000_000 // 19) + "</node>"
        introspected = wire_bus.marshal_body("s", [xml])

        def handler(call, serial):
            if call.member == "GetManagedObjects":
                return wire_bus.method_return(serial, call.serial, "a{oa{sa{sv}}}", managed)
            if call.member == "Introspect":
                return wire_bus.method_return(serial, call.serial, "s", introspected)
            if call.member == "GetAll":
                return adapter_answer(call, serial)
            return wire_bus.error_reply(serial, call.serial, "org.freedesktop.DBus.Error.UnknownMethod")

        # Where the backend holds the answers, every limit must end in its
        # line. (list above 45 MB reaches the core's listing, whose own
        # failed allocations are the core's to catch.)
        # A print holds its file (64 MiB, sparse) and the answer together:
        # from too little for the file to enough for both.
        rows = ([("auth", limit) for limit in range(20, 85, 5)] + [("list", limit) for limit in range(20, 50, 5)] +
                [("print", limit) for limit in range(60, 140, 4)])
        with wire_bus.WireBus(handler) as bus, tempfile.TemporaryDirectory() as folder:
            print_file = os.path.join(folder, "large.bin")
            with open(print_file, "wb") as f:
                f.truncate(64 << 20)
            for command, megabytes in rows:
                with self.subTest(command=command, limit_mb=megabytes):
                    args = [command] + (["66:22:7D:A1:B2:C3", print_file] if command == "print" else [])
                    completed, took = run_limited(bus.environment(), megabytes << 20, *args)
                    self.assertEqual(completed.returncode, 0, completed.stderr[-300:])
                    self.assertTrue(completed.stdout.endswith(b"\n"), completed.stdout[-100:])
                    self.assertEqual(completed.stdout.count(b"\n"), 1)
                    result = json.loads(completed.stdout.decode("utf-8"))
                    if command == "print":
                        # No memory for the file, no memory for the answer
                        # (no such device), or on to the connection.
                        self.assertIn(result["error"], ("BT_FILE", "BT_NOT_PAIRED", "BT_CONNECT_FAIL"), result)
                    else:
                        self.assertIn(result["authorization"], ("allowed", "unknown"), result)
                    self.assertLess(took, HANG_BOUND_SECONDS)

    def test_adapters_taken_from_one_introspect_answer_are_bounded(self):
        # A million children, each a well-formed adapter name.
        xml = "<node>" + "".join('<node name="hci%d"/>' % i for i in range(1_000_000)) + "</node>"
        introspected = wire_bus.marshal_body("s", [xml])

        def handler(call, serial):
            if call.member == "Introspect":
                return wire_bus.method_return(serial, call.serial, "s", introspected)
            if call.member == "GetAll":
                return adapter_answer(call, serial)
            return wire_bus.error_reply(serial, call.serial, "org.freedesktop.DBus.Error.UnknownMethod")

        with wire_bus.WireBus(handler) as bus:
            started = time.monotonic()
            run = run_tool(bus.environment(), "auth")
            took = time.monotonic() - started
            asked = [call.path for call in bus.calls if call.member == "GetAll"]
        self.assertEqual(run.stdout, b'{"authorization":"allowed","ok":true}\n')
        # The first 64, in the answer's order (docs/linux.md).
        self.assertEqual(asked, ["/org/bluez/hci%d" % i for i in range(64)])
        self.assertLess(took, HANG_BOUND_SECONDS)

    def test_auth_asks_introspect_then_one_getall_per_adapter(self):
        def handler(call, serial):
            if call.member == "Introspect":
                return wire_bus.introspect_answer(serial, call.serial, ["hci0", "hci1"])
            if call.member == "GetAll":
                return adapter_answer(call, serial)
            return wire_bus.error_reply(serial, call.serial, "org.freedesktop.DBus.Error.UnknownMethod")

        with wire_bus.WireBus(handler) as bus:
            run = run_tool(bus.environment(), "auth")
            asked = [(c.destination, c.path, c.interface, c.member) for c in bus.calls]
        self.assertEqual(run.stdout, b'{"authorization":"allowed","ok":true}\n')
        self.assertEqual(asked, [
            ("org.bluez", "/org/bluez", "org.freedesktop.DBus.Introspectable", "Introspect"),
            ("org.bluez", "/org/bluez/hci0", "org.freedesktop.DBus.Properties", "GetAll"),
            ("org.bluez", "/org/bluez/hci1", "org.freedesktop.DBus.Properties", "GetAll"),
        ])


def simple_bluetoothd(call, serial):
    """A bluetoothd with one adapter that is on, as the wire bus plays it."""
    if call.member == "Introspect":
        return wire_bus.introspect_answer(serial, call.serial, ["hci0"])
    if call.member == "GetAll":
        return adapter_answer(call, serial)
    return wire_bus.error_reply(serial, call.serial, "org.freedesktop.DBus.Error.UnknownMethod")


class FullBacklog:
    """A Unix socket whose listener never accepts and whose backlog the test
    has filled: a connect to it says EAGAIN, as a stuck dbus-daemon's would."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="vexlo-backlog-")
        self.path = os.path.join(self.folder, "full")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(0)
        self.clients = []
        while True:
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.setblocking(False)
            if client.connect_ex(self.path) != 0:
                client.close()
                break
            self.clients.append(client)
        return self

    def __exit__(self, *exc):
        for client in self.clients:
            client.close()
        self.listener.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


class BusAddressTest(unittest.TestCase):
    def test_a_full_backlog_does_not_hold_the_next_address(self):
        with FullBacklog() as full, wire_bus.WireBus(simple_bluetoothd) as bus:
            cases = [
                # label, DBUS_SYSTEM_BUS_ADDRESS, expected line, least and most seconds
                ("the full one first", "unix:path=%s;unix:path=%s" % (full.path, bus.path),
                 b'{"authorization":"allowed","ok":true}\n', 0, BUS_WAIT_SECONDS - 2),
                # Alone, it is waited on for the bus's whole deadline, and no longer.
                ("the full one alone", "unix:path=" + full.path,
                 b'{"authorization":"unknown","ok":true}\n', BUS_WAIT_SECONDS - 0.5, HANG_BOUND_SECONDS),
                ("a missing one first", "unix:path=%s;unix:path=%s" % (full.path + "-missing", bus.path),
                 b'{"authorization":"allowed","ok":true}\n', 0, BUS_WAIT_SECONDS - 2),
                # An escaped NUL would cut the path short, to the full one's.
                ("an escaped NUL", "unix:path=%s%%00x;unix:path=%s" % (bus.path, bus.path + "-missing"),
                 b'{"authorization":"unknown","ok":true}\n', 0, BUS_WAIT_SECONDS - 2),
            ]
            for label, address, expected, least, most in cases:
                with self.subTest(label):
                    env = dict(bus.environment(), DBUS_SYSTEM_BUS_ADDRESS=address)
                    started = time.monotonic()
                    run = run_tool(env, "auth")
                    took = time.monotonic() - started
                    self.assertEqual(run.stdout, expected)
                    self.assertGreaterEqual(took, least)
                    self.assertLess(took, most)

    def test_without_the_variable_the_tool_asks_the_usual_system_bus(self):
        if shutil.which("strace") is None:
            self.skipTest("needs strace to see where the tool connects")
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "connects")
            env = {k: v for k, v in os.environ.items() if k != "DBUS_SYSTEM_BUS_ADDRESS"}
            # LeakSanitizer cannot run under ptrace: a sanitized tool leaves it off.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
            subprocess.run(["strace", "-f", "-e", "trace=connect", "-o", trace, TOOL, "auth"], env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120, check=True)
            with open(trace, encoding="utf-8", errors="replace") as f:
                connects = [line for line in f if "AF_UNIX" in line]
        self.assertTrue(connects, "the tool connected to no Unix socket")
        self.assertIn('sun_path="/run/dbus/system_bus_socket"', connects[0])


class TwoEntriesTest(unittest.TestCase):
    def test_the_paired_entry_of_one_address_wins(self):
        # The unpaired entry sorts first by object path (hci0 before hci1).
        with PrivateBus() as bus, PrintFile() as path:
            bus.add_adapter("hci0")
            bus.add_adapter("hci1")
            bus.add_device("hci0", "66:22:7D:A1:B2:C3", "Stale", PRINTER_CLASS, paired=False)
            bus.add_device("hci1", "66:22:7D:A1:B2:C3", "Counter", PRINTER_CLASS, paired=True)
            run = run_tool(bus.environment(), "print", "66:22:7D:A1:B2:C3", path)
        self.assertNotEqual(run.result.get("error"), "BT_NOT_PAIRED", run.result)
        self.assertEqual(run.result["name"], "Counter")


class BluetoothAvailabilityTest(unittest.TestCase):
    """The backend's own answer to whether Bluetooth can be used, as a print
    asks it: no bluetoothd on the bus, no adapter, every adapter powered off,
    an rfkill block (in a folder laid out as /sys/class/rfkill is)."""

    def probe(self, bus, rfkill=None):
        if AVAILABILITY_PROBE is None:
            self.skipTest("--availability-probe was not given")
        argv = [AVAILABILITY_PROBE] + ([rfkill] if rfkill else [])
        completed = subprocess.run(argv, env=bus.environment(), stdin=subprocess.DEVNULL, capture_output=True,
                                   timeout=120, check=True)
        return completed.stdout.decode()

    def test_each_cause_of_bluetooth_being_unavailable(self):
        def rfkill_folder(folder, soft, hard):
            device = os.path.join(folder, "rfkill0")
            os.mkdir(device)
            for name, value in (("type", "bluetooth"), ("soft", soft), ("hard", hard)):
                with open(os.path.join(device, name), "w", encoding="ascii") as out:
                    out.write("%s\n" % value)
            return folder

        cases = [
            # label, bus options, adapters (name, powered), rfkill (soft, hard) or None, expected line
            ("an adapter that is on", {}, [("hci0", True)], None, "available\n"),
            # Asked without starting bluetoothd, the bus says nothing owns the name.
            ("no bluetoothd on the bus", {"with_bluez": False}, [], None,
             "GetManagedObjects\t0xe00002c0\torg.freedesktop.DBus.Error.NameHasNoOwner\n"),
            ("bluetoothd without an adapter", {}, [], None, "GetManagedObjects\t0xe00002c0\tno org.bluez.Adapter1\n"),
            ("the adapter powered off", {}, [("hci0", False)], None, "Adapter1.Powered\t0xe00002d7\tfalse\n"),
            ("one of two adapters powered off", {}, [("hci0", False), ("hci1", True)], None, "available\n"),
            ("an rfkill soft block", {}, [("hci0", True)], (1, 0), "rfkill\t0xe00002d7\trfkill soft block\n"),
            ("an rfkill hard block", {}, [("hci0", True)], (0, 1), "rfkill\t0xe00002d7\trfkill hard block\n"),
            ("an rfkill switch that is open", {}, [("hci0", True)], (0, 0), "available\n"),
        ]
        for label, bus_options, adapters, rfkill, expected in cases:
            with self.subTest(label), PrivateBus(**bus_options) as bus, tempfile.TemporaryDirectory() as folder:
                for name, powered in adapters:
                    path = bus.add_adapter(name)
                    if not powered:
                        adapter = bus.connection.get_object("org.bluez", path)
                        adapter.UpdateProperties("org.bluez.Adapter1", {"Powered": dbus.Boolean(False)},
                                                 dbus_interface="org.freedesktop.DBus.Mock")
                self.assertEqual(self.probe(bus, rfkill_folder(folder, *rfkill) if rfkill else folder), expected)


def main():
    global TOOL, AVAILABILITY_PROBE
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--availability-probe")
    options, rest = parser.parse_known_args()
    TOOL = os.path.abspath(options.tool)
    if options.availability_probe:
        AVAILABILITY_PROBE = os.path.abspath(options.availability_probe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
