"""Stop signals (SIGTERM, SIGINT, SIGHUP) through whole runs: the run ends
with its one line, exit status 0, the failure of the step the signal came in
(the success line without "status" in the status and closing waits), and
what it opened closed in order, the channel before the connection; a second
signal ends the process without a line.

The simulated waits take virtual time and no real time, so a signal from
outside could not be placed in them: the world's "signals" member raises the
signal for real (the tool's own handler runs) when virtual time reaches it.
The waits that take real time (a print file from a FIFO whose writer never
writes) get a real kill from here."""
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from simworld import PRINTER_TYPED, printer, run, ToolTestCase

SIM_TOOL = os.environ.get("VEXLO_SIM_TOOL", "")

SIGNALS = ("SIGTERM", "SIGINT", "SIGHUP")
FILE_DETAIL = "전표 파일을 읽지 못함: "
RECEIPT = bytes(range(256)) * 8  # 2048 bytes: three chunks of an MTU of 990
STATUS_WAIT_MS = 500

# "Does not hang": far above what each run needs, never a measurement.
BOUND_S = 20
# The documented bound of reading a print file: a run that waits it out was
# not stopped by the signal.
FILE_READ_SECONDS = 5


def line_of(members):
    """One result line as the tool writes it: compact, keys sorted, UTF-8,
    '/' escaped."""
    text = json.dumps(members, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return (text.replace("/", "\\/") + "\n").encode()


def timed_printer(**fields):
    """A printer whose every step takes long in virtual time, so that each
    step has a moment of its own for a signal:
        0 .. 1000   openConnection
     1000 .. 3000   the SDP query, which finds the channel (3)
     3000 .. 3300   openRFCOMMChannelSync
     3300 .. 3450   three writes of 50 ms each (990, 990, 68 bytes)
     3450 .. 3500   the status request's write
     3500 .. 4000   the status wait (--status-wait 500); the printer never answers
     4000 .. 4800   the closing wait"""
    device = printer(
        sppRecord=None,
        sdpQuery={"completeAfterMs": 2000, "sppRecord": {"status": 0, "channel": 3}},
        rfcomm={"mtu": 990},
        printer={"statusReply": []},
        costMs={"openConnection": 1000, "openRFCOMMChannelSync": 300, "writeSync": 50},
    )
    device.update(fields)
    return device


class StopSignalsInASimulatedPrint(ToolTestCase):
    def print_with_signal(self, at_ms, name, **fields):
        world = {"signals": [{"atMs": at_ms, "name": name}], "devices": [timed_printer(**fields)]}
        return run(["print", PRINTER_TYPED, "{receipt}", "--status-wait", str(STATUS_WAIT_MS)], world,
                   {"receipt": RECEIPT})

    def closes_after_signal(self, r):
        """The closes of the run, and that each came after the signal."""
        names = [e["op"] for e in r.trace]
        self.assertEqual(names.count("signal"), 1, names)
        after = names[names.index("signal"):]
        closes = [n for n in names if n in ("closeChannel", "closeConnection")]
        self.assertEqual(closes, [n for n in after if n in ("closeChannel", "closeConnection")], names)
        return closes

    def test_each_signal_in_each_step(self):
        connection = {"name": "Receipt Printer", "address": "00:11:22:AA:BB:CC"}
        steps = [
            # step, moment, the line's members but "detail" ({signal} named there), what is closed
            ("connect", 500,
             {"ok": False, "error": "BT_CONNECT_FAIL", "detail": "openConnection stopped by {signal}",
              "connectMs": 500, "ms": 500}, []),
            ("SDP wait", 2000,
             {"ok": False, "error": "BT_CHANNEL_FAIL", "detail": "performSDPQuery stopped by {signal}",
              "connectMs": 1000, "channel": 0, "channelMs": 0, "ms": 2000}, ["closeConnection"]),
            ("channel", 3100,
             {"ok": False, "error": "BT_CHANNEL_FAIL", "detail": "openRFCOMMChannel(3) stopped by {signal}",
              "connectMs": 1000, "channel": 3, "channelMs": 100, "ms": 3100}, ["closeConnection"]),
            ("write", 3370,
             {"ok": False, "error": "BT_WRITE_FAIL", "detail": "writeSync stopped by {signal} at 990/2048",
              "connectMs": 1000, "channel": 3, "channelMs": 300, "ms": 3370}, ["closeChannel", "closeConnection"]),
            ("status request", 3470,
             {"ok": True, "ms": 3470, "connectMs": 1000, "channelMs": 300, "writeMs": 150, "channel": 3,
              "mtu": 990, "bytes": len(RECEIPT)}, ["closeChannel", "closeConnection"]),
            ("status wait", 3700,
             {"ok": True, "ms": 3700, "connectMs": 1000, "channelMs": 300, "writeMs": 150, "channel": 3,
              "mtu": 990, "bytes": len(RECEIPT)}, ["closeChannel", "closeConnection"]),
            ("closing wait", 4400,
             {"ok": True, "ms": 4400, "connectMs": 1000, "channelMs": 300, "writeMs": 150, "channel": 3,
              "mtu": 990, "bytes": len(RECEIPT)}, ["closeChannel", "closeConnection"]),
        ]
        for step, at_ms, members, closes in steps:
            for name in SIGNALS:
                with self.subTest(step=step, signal=name):
                    r = self.print_with_signal(at_ms, name)
                    expected = dict(members, **connection)
                    if "detail" in expected:
                        expected["detail"] = expected["detail"].format(signal=name)
                    self.assertOneLine(r)
                    self.assertEqual(r.result, expected)
                    self.assertEqual(r.stdout, line_of(expected))
                    self.assertEqual(self.closes_after_signal(r), closes)
                    signal_line = r.ops("signal")[0]
                    self.assertEqual((signal_line["t"], signal_line["name"]), (at_ms, name))
                    # Nothing is asked of the printer once the signal came:
                    # no write, no further slice of the run loop.
                    after = [e["op"] for e in r.trace[r.trace.index(signal_line) + 1:]]
                    self.assertNotIn("runLoopSlice", after[1:], after)
                    self.assertLessEqual(after.count("writeSync"), 1, after)

    def test_the_write_stopped_is_the_write_cut_short(self):
        """The offset is what reached the printer: the chunk the signal cut
        is not delivered, the one before it is."""
        r = self.print_with_signal(3370, "SIGTERM")
        self.assertEqual(r.result["detail"], "writeSync stopped by SIGTERM at 990/2048")
        self.assertEqual(r.received(), [RECEIPT[:990]])
        self.assertEqual([e["status"] for e in r.ops("writeSync")], [0, 0xe00002eb - (1 << 32)])

    def test_a_long_wait_passed_over_stops_at_the_signal(self):
        """Virtual time passes over the idle slices of a huge status wait at
        once, but not over a signal: the run ends where it comes."""
        at_ms = 3500 + 3_600_000  # an hour into a status wait of a day
        world = {"signals": [{"atMs": at_ms, "name": "SIGTERM"}], "devices": [timed_printer()]}
        r = run(["print", PRINTER_TYPED, "{receipt}", "--status-wait", "86400000"], world, {"receipt": RECEIPT})
        self.assertOneLine(r)
        self.assertNotIn("status", r.result)
        self.assertEqual(r.result["ms"], at_ms)
        self.assertEqual([e["t"] for e in r.ops("signal")], [at_ms])
        self.assertTrue(r.ops("passOverIdleSlices"), "the wait was sliced one by one")

    def test_a_link_that_was_up_before_the_run_stays_up(self):
        """Only what the run opened is closed: the channel, not a baseband
        link another program had up."""
        r = self.print_with_signal(3100 - 1000, "SIGTERM", connected=True,
                                   costMs={"openRFCOMMChannelSync": 300, "writeSync": 50})
        # The connection is there at once: the SDP query runs 0 .. 2000, the
        # channel opens 2000 .. 2300; the signal at 2100 cuts the open short.
        self.assertEqual(r.result["detail"], "openRFCOMMChannel(3) stopped by SIGTERM")
        self.assertEqual(self.closes_after_signal(r), [])

        r = self.print_with_signal(2320, "SIGINT", connected=True,
                                   costMs={"openRFCOMMChannelSync": 300, "writeSync": 50})
        self.assertEqual(r.result["detail"], "writeSync stopped by SIGINT at 0/2048")
        self.assertEqual(self.closes_after_signal(r), ["closeChannel"])

    def test_a_signal_before_the_connection_is_the_file_steps(self):
        """A signal at 0 has come before the print file is read: BT_FILE, and
        the printer is never reached."""
        for name in SIGNALS:
            with self.subTest(signal=name):
                r = self.print_with_signal(0, name)
                self.assertOneLine(r)
                self.assertEqual(r.result["error"], "BT_FILE")
                self.assertTrue(r.result["detail"].startswith(FILE_DETAIL), r.result)
                self.assertTrue(r.result["detail"].endswith(" (stopped by %s)" % name), r.result)
                self.assertEqual(sorted(r.result), ["detail", "error", "ok"])
                self.assertEqual(r.ops("openConnection", "closeConnection", "closeChannel"), [])

    def test_auth_and_list_end_with_their_line(self):
        world = {"signals": [{"atMs": 0, "name": "SIGTERM"}], "devices": [timed_printer()]}
        r = run(["auth"], world)
        self.assertEqual(r.stdout, line_of({"ok": True, "authorization": "allowed"}))
        r = run(["list"], world)
        self.assertOneLine(r)
        self.assertIs(r.result["ok"], True)
        self.assertEqual([d["address"] for d in r.result["devices"]], ["00:11:22:AA:BB:CC"])

    def test_a_second_signal_ends_the_process_without_a_line(self):
        """Two signals at one moment: the first is noted, the second takes
        the default action at once (the signals' numbers say which came
        second)."""
        for first, second in (("SIGTERM", "SIGINT"), ("SIGHUP", "SIGTERM"), ("SIGINT", "SIGINT")):
            with self.subTest(first=first, second=second):
                world = {"signals": [{"atMs": 3370, "name": first}, {"atMs": 3370, "name": second}],
                         "devices": [timed_printer()]}
                r = run(["print", PRINTER_TYPED, "{receipt}"], world, {"receipt": RECEIPT})
                self.assertEqual(r.returncode, -getattr(signal, second), r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertEqual([(e["name"], e["t"]) for e in r.ops("signal")], [(first, 3370), (second, 3370)])


class IgnoredStopSignals(ToolTestCase):
    def test_a_signal_the_parent_ignored_stays_ignored(self):
        """Started with SIGTERM ignored (nohup does so for SIGHUP): the tool
        leaves it so, and the print goes on to its end."""
        if not SIM_TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        with tempfile.TemporaryDirectory() as folder:
            world = os.path.join(folder, "world.json")
            trace = os.path.join(folder, "trace.jsonl")
            receipt = os.path.join(folder, "receipt")
            with open(world, "w", encoding="utf-8") as f:
                json.dump({"signals": [{"atMs": 3370, "name": "SIGTERM"}], "devices": [timed_printer()]}, f)
            with open(receipt, "wb") as f:
                f.write(RECEIPT)
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
            env.update(VEXLO_SIM_WORLD=world, VEXLO_SIM_TRACE=trace)
            proc = subprocess.run([SIM_TOOL, "print", PRINTER_TYPED, receipt, "--status-wait", str(STATUS_WAIT_MS)],
                                  env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=BOUND_S,
                                  preexec_fn=lambda: signal.signal(signal.SIGTERM, signal.SIG_IGN))
            self.assertEqual(proc.returncode, 0, proc.stderr)
            result = json.loads(proc.stdout)
            self.assertIs(result["ok"], True, result)
            # The whole closing wait: nothing stopped the run.
            self.assertEqual((result["bytes"], result["ms"]), (len(RECEIPT), 4800))


class StopSignalsFromOutside(unittest.TestCase):
    """Real signals, from this process, during a wait that takes real time:
    a print file from a FIFO whose writer never writes (the read waits up to
    5 s)."""

    def setUp(self):
        if not SIM_TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        self.folder = tempfile.TemporaryDirectory()
        self.fifo = os.path.join(self.folder.name, "receipt")
        os.mkfifo(self.fifo)
        # A writer that never writes: the tool's read waits for it.
        self.writer = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
        env["VEXLO_SIM_WORLD"] = os.path.join(self.folder.name, "world.json")
        with open(env["VEXLO_SIM_WORLD"], "w", encoding="utf-8") as f:
            json.dump({"devices": [printer()]}, f)
        self.started = time.monotonic()
        self.process = subprocess.Popen([SIM_TOOL, "print", PRINTER_TYPED, self.fifo], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.wait_until_reading()

    def tearDown(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()
        os.close(self.writer)
        self.folder.cleanup()

    def wait_until_reading(self):
        """Until the tool has the FIFO open: its handlers are installed by
        then, and the read waits."""
        folder = "/proc/%d/fd" % self.process.pid
        while time.monotonic() - self.started < BOUND_S:
            try:
                if any(os.readlink(os.path.join(folder, fd)) == self.fifo for fd in os.listdir(folder)):
                    return
            except OSError:
                pass
            time.sleep(0.01)
        self.fail("the tool never opened the print file")

    def finish(self):
        stdout, stderr = self.process.communicate(timeout=BOUND_S)
        return stdout, stderr, time.monotonic() - self.started

    def test_a_signal_ends_the_file_read_with_its_line(self):
        self.process.send_signal(signal.SIGTERM)
        stdout, stderr, took = self.finish()
        self.assertEqual(self.process.returncode, 0, stderr)
        self.assertEqual(stdout, line_of({"ok": False, "error": "BT_FILE",
                                          "detail": FILE_DETAIL + self.fifo + " (stopped by SIGTERM)"}))
        # Waiting out the read's bound would mean the signal did not end it.
        self.assertLess(took, FILE_READ_SECONDS)

    def test_two_signals_end_the_process_at_once(self):
        """Both arrive before the tool runs on: stopped, signalled twice,
        continued. Whichever its handler takes first, the other is the
        second, and the process ends by it, without a line."""
        self.process.send_signal(signal.SIGSTOP)
        self.process.send_signal(signal.SIGTERM)
        self.process.send_signal(signal.SIGINT)
        self.process.send_signal(signal.SIGCONT)
        stdout, _, took = self.finish()
        self.assertIn(self.process.returncode, (-signal.SIGTERM, -signal.SIGINT))
        self.assertEqual(stdout, b"")
        self.assertLess(took, FILE_READ_SECONDS)


if __name__ == "__main__":
    unittest.main()


class AStopSignalWhileTheLineIsWritten(unittest.TestCase):
    """A line longer than the pipe holds, with a reader that has not begun
    to read: the tool waits in its write. A stop signal then does not cut the
    line short: it arrives whole, then the process exits 0."""

    def test_the_long_line_arrives_whole(self):
        if not SIM_TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        devices = [printer(address="00-11-22-%02x-%02x-%02x" % (i >> 16, (i >> 8) & 0xff, i & 0xff),
                           name="Printer %04d " % i + "x" * 100) for i in range(1200)]
        with tempfile.TemporaryDirectory() as folder:
            world = os.path.join(folder, "world.json")
            with open(world, "w", encoding="utf-8") as f:
                json.dump({"devices": devices}, f)
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
            env["VEXLO_SIM_WORLD"] = world
            process = subprocess.Popen([SIM_TOOL, "list"], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                # Until the tool waits in its write to the full pipe, as the
                # kernel shows (nothing reads, so it must come to wait
                # there); where the kernel does not say, a while.
                deadline = time.monotonic() + 3
                while time.monotonic() < deadline:
                    try:
                        with open("/proc/%d/wchan" % process.pid, encoding="ascii") as f:
                            waiting = f.read().strip()
                    except OSError:
                        waiting = ""
                    if "pipe" in waiting:
                        break
                    time.sleep(0.01)
                self.assertIsNone(process.poll(), "the tool ended although nobody read its line")
                process.send_signal(signal.SIGTERM)
                stdout, stderr = process.communicate(timeout=BOUND_S)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.communicate()
        self.assertEqual(process.returncode, 0, stderr)
        self.assertTrue(stdout.endswith(b"\n") and stdout.count(b"\n") == 1, stdout[-80:])
        self.assertGreater(len(stdout), 128 * 1024)
        result = json.loads(stdout)
        self.assertEqual(len(result["devices"]), len(devices))
