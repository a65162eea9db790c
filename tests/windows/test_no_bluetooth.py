"""The real Windows tool on a system without Bluetooth (Wine has no radio):
every command gives its exact line, and nothing can crash it."""
import json
import os
import shlex
import subprocess
import tempfile
import time
import unittest

TOOL = os.environ.get("VEXLO_WINDOWS_TOOL", "")
RUNNER = shlex.split(os.environ.get("VEXLO_WINDOWS_RUNNER", ""))

# Wine has no Bluetooth radio, and answers the radio search as not
# implemented.
NO_RADIO = ('{"address":"00:11:22:AA:BB:CC","connectMs":0,"detail":"BluetoothFindFirstRadio 0xe00002c0 '
            '(ERROR_CALL_NOT_IMPLEMENTED 120)","error":"BT_CONNECT_FAIL","ms":0,"name":"","ok":false}')
NO_FILE = "전표 파일을 읽지 못함: "


def escaped(text):
    """text as the tool writes it inside a JSON string: raw UTF-8, solidi escaped."""
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("/", "\\/")


class NoBluetooth(unittest.TestCase):
    def setUp(self):
        if not TOOL:
            self.skipTest("VEXLO_WINDOWS_TOOL is not set")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def file(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args, timeout=120):
        proc = subprocess.run(RUNNER + [TOOL, *args], capture_output=True, timeout=timeout)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"")
        # exactly one line, one "\n" byte at its end, no "\r" anywhere
        self.assertTrue(proc.stdout.endswith(b"\n"), proc.stdout)
        self.assertEqual(proc.stdout.count(b"\n"), 1, proc.stdout)
        self.assertNotIn(b"\r", proc.stdout)
        json.loads(proc.stdout)
        return proc.stdout

    def test_exact_lines(self):
        receipt = self.file("r.bin", b"\x1b@receipt\r\n")
        empty = self.file("e.bin", b"")
        missing = os.path.join(self.tmp.name, "none.bin")
        usage = "usage: vexlo-btprint auth | list | print <address> <file> [--channel N] [--status-wait ms]"
        cases = [
            ([], '{"detail":"' + usage + '","error":"BAD_ARGS","ok":false}'),
            (["auth"], '{"authorization":"unknown","ok":true}'),
            (["list"], '{"authorization":"unknown","devices":[],"ok":true}'),
            (["print", "00:11:22:AA:BB:CC"],
             '{"detail":"print <address> <file> [--channel N] [--status-wait ms]","error":"BAD_ARGS","ok":false}'),
            # Without a radio, Bluetooth is unavailable: a print to a
            # well-formed address fails at the connection, whatever the
            # device, and never says "not paired".
            (["print", "00:11:22:AA:BB:CC", receipt], NO_RADIO),
            (["print", "00-11-22-aa-bb-cc", receipt, "--channel", "3"], NO_RADIO),
            (["print", "00:11:22:AA:BB", receipt], '{"detail":"00:11:22:AA:BB","error":"BT_BAD_ADDRESS","ok":false}'),
            (["print", "프린터", receipt], '{"detail":"프린터","error":"BT_BAD_ADDRESS","ok":false}'),
            (["print", "00:11:22:AA:BB:CC", missing],
             '{"detail":"' + NO_FILE + escaped(missing) + '","error":"BT_FILE","ok":false}'),
            (["print", "00:11:22:AA:BB:CC", empty],
             '{"detail":"' + NO_FILE + escaped(empty) + '","error":"BT_FILE","ok":false}'),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_tool(*args), line.encode() + b"\n")

    def test_korean_file_names_arrive_intact(self):
        # Read by its UTF-16 path: the run gets past the file to the device.
        receipt = self.file("영수증.bin", b"receipt")
        self.assertEqual(self.run_tool("print", "00:11:22:AA:BB:CC", receipt), NO_RADIO.encode() + b"\n")
        missing = os.path.join(self.tmp.name, "없는 전표.bin")
        self.assertEqual(self.run_tool("print", "00:11:22:AA:BB:CC", missing),
                         ('{"detail":"' + NO_FILE + escaped(missing) + '","error":"BT_FILE","ok":false}\n').encode())


class PrintFileBound(unittest.TestCase):
    """The print file's 5 s bound holds for the sources Windows can hand
    over that the emulator can make: a pipe that never ends, a character
    device that never answers, and the device names of the system."""

    # The tool's bound on reading the print file, and a margin that only a
    # read without that bound exceeds (the writers below never end).
    READ_BOUND_S = 5
    MARGIN_S = 60

    def setUp(self):
        if not TOOL:
            self.skipTest("VEXLO_WINDOWS_TOOL is not set")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def refused_within_the_bound(self, path):
        start = time.monotonic()
        line = NoBluetooth.run_tool(self, "print", "00:11:22:AA:BB:CC", path, timeout=self.MARGIN_S)
        seconds = time.monotonic() - start
        self.assertEqual(line, ('{"detail":"' + NO_FILE + escaped(path) + '","error":"BT_FILE","ok":false}\n').encode())
        return seconds

    def test_a_pipe_that_never_ends(self):
        # Some bytes, then silence: the test holds the writing end open
        # until the run is over, so the pipe never reaches its end.
        fifo = os.path.join(self.tmp.name, "endless")
        os.mkfifo(fifo)
        # No process writes it yet: it opens at once and reads as empty.
        self.refused_within_the_bound(fifo)
        holder = os.open(fifo, os.O_RDWR)
        try:
            os.write(holder, b"\x1b@receipt")
            for path in (fifo, "Z:" + fifo.replace("/", "\\")):
                with self.subTest(path=path):
                    # the bound is waited out, not cut short
                    self.assertGreaterEqual(self.refused_within_the_bound(path), self.READ_BOUND_S - 0.5)
        finally:
            os.close(holder)

    def test_a_character_device_that_never_answers(self):
        # A terminal's master side, which no one ever writes to.
        self.assertGreaterEqual(self.refused_within_the_bound("/dev/ptmx"), self.READ_BOUND_S - 0.5)

    def test_the_systems_device_names(self):
        # The console and a serial port the emulator does not have, and the
        # null device, which reads as empty: each refused, none waited on.
        for name in ("CON", "COM3", "NUL"):
            with self.subTest(name=name):
                self.refused_within_the_bound(name)


if __name__ == "__main__":
    unittest.main()
