"""Waits in virtual time: a huge status wait ends at once, with the line it
would have had had every slice of the run loop run, and a short trace.
Bounded by a real-time timeout that only slicing a huge wait slice by slice
exceeds (1e10 ms were 2e8 slices and several seconds; 9223372036854775807
never ended)."""

import json
import os
import subprocess
import tempfile
import unittest

from simworld import PRINTER, TOOL, printer, tool_command

HANG_BOUND_SECONDS = 20
# The most a run of the simulator may write into its trace here: the calls
# of one print and a few slices. Slice by slice, 1e10 ms were 11 GB.
TRACE_BOUND_BYTES = 16 * 1024
# A run of idle slices the trace still shows one by one (docs/trace.md).
SHOWN_ONE_BY_ONE = 1200
RECEIPT = b"hello receipt\n"
LARGEST = "9223372036854775807"
# The end of virtual time, in whole ms: two days short of 2^63 - 1 ns.
END_OF_TIME_MS = (2**63 - 1) // 10**6 - 2 * 86400 * 1000


def line(ms, status=None):
    fields = {"address": "00:11:22:AA:BB:CC", "bytes": len(RECEIPT), "channel": 1, "channelMs": 0, "connectMs": 0,
              "ms": ms, "mtu": 990, "name": "Receipt Printer", "ok": True}
    if status is not None:
        fields["status"] = status
    fields["writeMs"] = 0
    return (json.dumps(fields, separators=(",", ":")) + "\n").encode()


class VirtualTimeTest(unittest.TestCase):
    def run_print(self, status_wait, printer_fields, trace_bound=TRACE_BOUND_BYTES):
        if not TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        with tempfile.TemporaryDirectory() as folder:
            world = os.path.join(folder, "world.json")
            with open(world, "w") as out:
                json.dump({"devices": [printer(printer=printer_fields)]}, out)
            receipt = os.path.join(folder, "receipt.bin")
            with open(receipt, "wb") as out:
                out.write(RECEIPT)
            trace = os.path.join(folder, "trace.jsonl")
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
            env.update(VEXLO_SIM_WORLD=world, VEXLO_SIM_TRACE=trace)
            proc = subprocess.run(tool_command("print", "00:11:22:AA:BB:CC", receipt, "--status-wait", status_wait),
                                  env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=HANG_BOUND_SECONDS)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertLessEqual(os.path.getsize(trace), trace_bound)
            with open(trace) as lines:
                return proc.stdout, [json.loads(text) for text in lines]

    def test_a_huge_wait_ends_at_once_with_the_line_of_every_slice(self):
        silent = {"statusReply": []}
        cases = [
            # (status wait, printer, the line). The silent printer's wait
            # ends on the slice that reaches it, then the closing wait's 800 ms.
            ("10000000000", silent, line(10000000000 + 800)),
            ("10000000001", silent, line(10000000050 + 800)),
            # A wait past the end of virtual time ends there.
            (LARGEST, silent, line(END_OF_TIME_MS)),
            # Long idle runs that end in an event: the answer, the close.
            (LARGEST, {"statusReply": [18], "replyAfterMs": 1e12}, line(10**12, 18)),
            ("10000000000", {"statusReply": [18], "replyAfterMs": 9999999999.5}, line(9999999999, 18)),
            (LARGEST, {"statusReply": [], "closeAtMs": 1e11}, line(10**11)),
        ]
        for wait, printer_fields, expected in cases:
            with self.subTest(wait=wait, printer=printer_fields):
                stdout, _ = self.run_print(wait, printer_fields)
                self.assertEqual(stdout, expected)

    def test_idle_slices_are_traced_one_by_one_up_to_the_bound(self):
        # A wait of n slices has n - 1 idle ones before the one that ends it.
        for idle in (SHOWN_ONE_BY_ONE, SHOWN_ONE_BY_ONE + 1):
            with self.subTest(idle=idle):
                wait_ms = idle * 50 + 1
                stdout, trace = self.run_print(str(wait_ms), {"statusReply": []}, trace_bound=1 << 20)
                self.assertEqual(stdout, line((idle + 1) * 50 + 800))
                request = max(i for i, entry in enumerate(trace) if entry["op"] == "writeSync")
                close = next(i for i, entry in enumerate(trace) if entry["op"] == "closeChannel")
                waits = [entry for entry in trace[request + 1:close]]
                passed = [entry for entry in waits if entry["op"] == "passOverIdleSlices"]
                slices = [entry for entry in waits if entry["op"] == "runLoopSlice"]
                # The closing wait's 800 ms are 16 slices, shown one by one.
                if idle <= SHOWN_ONE_BY_ONE:
                    self.assertEqual(passed, [])
                    self.assertEqual(len(slices), idle + 1 + 16)
                else:
                    self.assertEqual(passed, [{"t": idle * 50, "op": "passOverIdleSlices", "deadline": wait_ms,
                                               "slices": idle}])
                    self.assertEqual(waits.index(passed[0]), 0)
                    self.assertEqual(slices[0], {"t": (idle + 1) * 50, "op": "runLoopSlice",
                                                 "limit": (idle + 1) * 50, "handled": None})
                    self.assertEqual(len(slices), 1 + 16)
                self.assertTrue(all(entry["handled"] is None for entry in slices))


if __name__ == "__main__":
    unittest.main()
