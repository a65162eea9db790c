"""Timings follow the steady clock: a step of the time of day during a run,
back or forward, changes no timing and none comes out negative."""
import unittest

from simworld import PRINTER_PRETTY, PRINTER_TYPED, ToolTestCase, printer, run

RECEIPT = bytes(range(256)) * 4
TIMINGS = ("connectMs", "channelMs", "writeMs", "ms")

# Each a list of steps of the time of day: at virtual time atMs it jumps by byMs.
STEPS = (
    [{"atMs": 140, "byMs": -60000}],               # back a minute while the channel opens
    [{"atMs": 0, "byMs": 3600000}],                 # an hour ahead from the start
    [{"atMs": 10, "byMs": 5000}, {"atMs": 160, "byMs": -86400000}],  # ahead, then a day back
    [{"atMs": 300, "byMs": -1}],                    # a millisecond back while waiting for the status
)


def slow_printer(**fields):
    return printer(rfcomm={"mtu": 128}, printer={"statusReply": [18], "replyAfterMs": 250},
                   costMs={"openConnection": 120, "openRFCOMMChannelSync": 30, "writeSync": 2}, **fields)


class ClockStep(ToolTestCase):
    def timings(self, steps, device):
        r = run(["print", PRINTER_TYPED, "{r.bin}"], world={"wallClockSteps": steps, "devices": [device]},
                files={"r.bin": RECEIPT})
        result = self.assertOneLine(r)
        return result, {k: result[k] for k in TIMINGS if k in result}

    def test_a_step_of_the_time_of_day_changes_no_timing(self):
        result, steady = self.timings([], slow_printer())
        self.assertIs(result["ok"], True, result)
        self.assertEqual((steady["connectMs"], steady["channelMs"], steady["writeMs"]), (120, 30, 16))
        for steps in STEPS:
            with self.subTest(steps=steps):
                self.assertEqual(self.timings(steps, slow_printer())[1], steady)

    def test_no_step_stretches_or_shortens_a_wait(self):
        # A printer that never answers: the status wait (3 s) and the
        # closing wait (0.8 s) last what they say, on the steady clock,
        # whatever the time of day does meanwhile (5 s back in the middle of
        # the status wait, too).
        silent = printer(printer={"statusReply": []})
        for steps in STEPS + ([{"atMs": 1000, "byMs": -5000}],):
            with self.subTest(steps=steps):
                r = run(["print", PRINTER_TYPED, "{r.bin}"], world={"wallClockSteps": steps, "devices": [silent]},
                        files={"r.bin": b"0123456789"})
                result = self.assertOneLine(r)
                request = [e for e in r.ops("writeSync") if e["length"] == 3][-1]["t"]
                self.assertAlmostEqual(r.ops("closeChannel")[0]["t"] - request, 3800, delta=0.001)
                self.assertEqual(result["ms"], 3800)

    def test_failure_timings_follow_the_steady_clock_too(self):
        cases = (("BT_CONNECT_FAIL", {"connectStatus": -536870212}, {"connectMs": 120, "ms": 120}),
                 ("BT_CHANNEL_FAIL", {"rfcomm": {"openStatus": -536870212}},
                  {"connectMs": 120, "channelMs": 30, "ms": 150}))
        for error, fields, want in cases:
            for steps in STEPS:
                with self.subTest(error=error, steps=steps):
                    device = printer(costMs={"openConnection": 120, "openRFCOMMChannelSync": 30}, **fields)
                    result, timings = self.timings(steps, device)
                    self.assertEqual(result["error"], error, result)
                    self.assertEqual(result["address"], PRINTER_PRETTY)
                    self.assertEqual(timings, want)


if __name__ == "__main__":
    unittest.main()
