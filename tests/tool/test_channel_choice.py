"""Which RFCOMM channel `print` opens, when it asks for an SDP query, and how
long it waits for one."""
import unittest

from simworld import PRINTER, PRINTER_TYPED, ToolTestCase, printer, run

SPP = lambda channel, status=0: {"status": status, "channel": channel}  # noqa: E731
FAILED = {"status": -536870212, "channel": 9}   # a record whose lookup fails
RECEIPT = {"r.bin": b"receipt"}


def print_in(**fields):
    return run(["print", PRINTER_TYPED, "{r.bin}"], world={"devices": [printer(**fields)]}, files=RECEIPT)


class ChannelChoice(ToolTestCase):
    def test_channel_from_records(self):
        # (label, device fields, channel opened, SDP query made)
        nothing_after_query = {"completeAfterMs": 10}
        cases = [
            ("SPP 3", dict(sppRecord=SPP(3)), 3, False),
            ("no SPP, second record the first with a channel",
             dict(sppRecord=None, services=[FAILED, SPP(5), SPP(6)]), 5, False),
            ("two records, the earlier wins", dict(sppRecord=None, services=[SPP(4), SPP(7)]), 4, False),
            ("SPP 2 beside an earlier record 7", dict(sppRecord=SPP(2), services=[SPP(7)]), 2, False),
            ("SPP lookup succeeding with 0", dict(sppRecord=SPP(0), services=[SPP(6)]), 6, False),
            ("SPP record whose lookup fails", dict(sppRecord=FAILED, services=[SPP(8)]), 8, False),
            ("a record succeeding with 0 ends the search",
             dict(sppRecord=None, services=[SPP(0), SPP(5)], sdpQuery=nothing_after_query), 1, True),
            ("a non-record element rejects the list",
             dict(sppRecord=None, services=[SPP(5), "notARecord"], sdpQuery=nothing_after_query), 1, True),
            ("no service list: query, which brings SPP 4",
             dict(sppRecord=None, services=None, sdpQuery={"completeAfterMs": 300, "sppRecord": SPP(4)}), 4, True),
            ("query brings records whose second has channel 6",
             dict(sppRecord=None, services=None,
                  sdpQuery={"completeAfterMs": 300, "services": [FAILED, SPP(6)]}), 6, True),
            ("query that cannot start",
             dict(sppRecord=None, services=None, sdpQuery={"startStatus": -536870212}), 1, True),
            ("query completing with an error",
             dict(sppRecord=None, services=None, sdpQuery={"completeAfterMs": 50, "status": -536870186}), 1, True),
            ("nothing usable after the query", dict(sppRecord=None, services=[], sdpQuery=nothing_after_query), 1, True),
        ]
        for label, fields, channel, queried in cases:
            with self.subTest(label):
                r = print_in(**fields)
                result = self.assertOneLine(r)
                self.assertIs(result["ok"], True, result)
                self.assertEqual(result["channel"], channel)
                self.assertEqual([e["channel"] for e in r.ops("openRFCOMMChannelSync")], [channel])
                self.assertEqual(len(r.ops("performSDPQuery")), int(queried))

    def test_zero_record_stops_the_walk(self):
        r = print_in(sppRecord=None, services=[SPP(0), SPP(5)], sdpQuery={"completeAfterMs": 10})
        looked_at = {e["record"] for e in r.ops("getRFCOMMChannelID")}
        self.assertEqual(looked_at, {0})

    def test_requested_channel_skips_discovery(self):
        for requested in ("7", "+7", "255"):
            with self.subTest(requested=requested):
                r = run(["print", PRINTER_TYPED, "{r.bin}", "--channel", requested],
                        world={"devices": [printer(sppRecord=None)]}, files=RECEIPT)
                result = self.assertOneLine(r)
                self.assertEqual(result["channel"], int(requested))
                for op in ("getServiceRecordForUUID", "services", "performSDPQuery"):
                    self.assertEqual(r.ops(op), [], op)


class SdpWait(ToolTestCase):
    def query_world(self, sdp, **printer_fields):
        return {"devices": [printer(sppRecord=None, services=None, sdpQuery=sdp, **printer_fields)]}

    def wait_span(self, r):
        """From the query's start to the next platform call after the wait."""
        i = next(i for i, e in enumerate(r.trace) if e["op"] == "performSDPQuery")
        after = next(e for e in r.trace[i + 1:] if e["op"] == "getServiceRecordForUUID")
        return after["t"] - r.trace[i]["t"]

    def test_wait_ends_within_a_slice_of_the_completion(self):
        for after_ms in (0, 120, 7990):
            with self.subTest(after_ms=after_ms):
                r = run(["print", PRINTER_TYPED, "{r.bin}"], files=RECEIPT,
                        world=self.query_world({"completeAfterMs": after_ms, "sppRecord": SPP(2)}))
                self.assertEqual(self.assertOneLine(r)["channel"], 2)
                span = self.wait_span(r)
                self.assertGreaterEqual(span, after_ms)
                self.assertLessEqual(span, after_ms + 50)

    def test_a_query_that_never_completes_costs_eight_seconds(self):
        r = run(["print", PRINTER_TYPED, "{r.bin}"], files=RECEIPT,
                world=self.query_world({"completeAfterMs": None}))
        result = self.assertOneLine(r)
        self.assertEqual(result["channel"], 1)
        span = self.wait_span(r)
        self.assertGreaterEqual(span, 8000)
        self.assertLess(span, 8050)

    def test_a_late_completion_does_no_harm(self):
        # The completion arrives during the status wait, long after the SDP
        # wait gave up; the run goes on and ends as if it had never come.
        r = run(["print", PRINTER_TYPED, "{r.bin}", "--status-wait", "2000"], files=RECEIPT,
                world=self.query_world({"completeAfterMs": 9000, "sppRecord": SPP(2)},
                                       printer={"statusReply": []}))
        result = self.assertOneLine(r)
        self.assertIs(result["ok"], True)
        self.assertEqual(result["channel"], 1)
        self.assertNotIn("status", result)
        completions = r.ops("sdpQueryComplete")
        self.assertEqual(len(completions), 1)
        self.assertGreater(completions[0]["t"], r.ops("openRFCOMMChannelSync")[0]["t"])


if __name__ == "__main__":
    unittest.main()
