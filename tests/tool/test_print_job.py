"""`print` from the connection on: the bytes the printer receives, each
failure with its clean-up, and the waits, all in the simulator's virtual
time."""
import math
import unittest

from simworld import PRINTER, PRINTER_PRETTY, PRINTER_TYPED, ToolTestCase, printer, run

REQUEST = b"\x10\x04\x01"
NOT_OPEN = "0xe00002cd"
SILENT = {"statusReply": []}
SUCCESS_KEYS = ["address", "bytes", "channel", "channelMs", "connectMs", "ms", "mtu", "name", "ok", "writeMs"]
CHANNEL_FAIL_KEYS = ["address", "channel", "channelMs", "connectMs", "detail", "error", "ms", "name", "ok"]


def data_of(size):
    return bytes((i * 7 + 3) % 256 for i in range(size))


def print_file(data, options=(), **fields):
    return run(["print", PRINTER_TYPED, "{f.bin}", *options],
               world={"devices": [printer(**fields)]}, files={"f.bin": data})


def closes(r):
    return [e["op"] for e in r.trace if e["op"] in ("closeChannel", "closeConnection")]


def request_time(r):
    return [e for e in r.ops("writeSync") if e["length"] == 3][-1]["t"]


class Transfer(ToolTestCase):
    def test_chunks_never_exceed_the_mtu(self):
        # (file size, MTU the channel reports, MTU used)
        cases = [(100, 990, 990), (990, 990, 990), (1980, 990, 990), (1000, 600, 600),
                 (991, 990, 990), (5, 0, 1), (1, 1, 1), (70000, 65535, 65535)]
        for size, reported, mtu in cases:
            with self.subTest(size=size, mtu=reported):
                data = data_of(size)
                r = print_file(data, rfcomm={"mtu": reported})
                result = self.assertOneLine(r)
                self.assertIs(result["ok"], True, result)
                self.assertEqual(result["mtu"], mtu)
                self.assertEqual(result["bytes"], size)
                chunks = r.received()
                self.assertEqual(chunks[-1], REQUEST)
                self.assertEqual(len(chunks) - 1, math.ceil(size / mtu))
                self.assertTrue(all(0 < len(c) <= mtu for c in chunks[:-1]))
                self.assertEqual(b"".join(chunks), data + REQUEST)

    def test_bytes_are_sent_unchanged(self):
        data = bytes(range(256)) * 3 + "영수증\r\n".encode() + b"\x00\x1b@"
        r = print_file(data)
        self.assertEqual(b"".join(r.received()), data + REQUEST)

    def test_success_line_exact(self):
        r = print_file(data_of(2000), costMs={"openConnection": 120, "openRFCOMMChannelSync": 30, "writeSync": 1})
        self.assertEqual(r.stdout,
                         b'{"address":"00:11:22:AA:BB:CC","bytes":2000,"channel":1,"channelMs":30,'
                         b'"connectMs":120,"ms":154,"mtu":990,"name":"Receipt Printer","ok":true,'
                         b'"status":18,"writeMs":3}\n')
        self.assertEqual(closes(r), ["closeChannel", "closeConnection"])

    def test_the_example_receipt(self):
        import pathlib
        receipt = (pathlib.Path(__file__).parents[2] / "examples" / "receipt.escpos").read_bytes()
        r = run(["print", PRINTER_TYPED, "{r.escpos}"], files={"r.escpos": receipt})
        result = self.assertOneLine(r)
        self.assertEqual(result["status"], 18)
        self.assertEqual(result["bytes"], len(receipt))
        self.assertEqual(b"".join(r.received()), receipt + REQUEST)


class Failures(ToolTestCase):
    def test_failures_with_detail_extras_and_clean_up(self):
        size = 1000
        cases = [
            ("connect fails", dict(connectStatus=-536870208), [],
             "BT_CONNECT_FAIL", "openConnection 0xe00002c0", ["address", "connectMs", "detail", "error", "ms",
                                                              "name", "ok"], []),
            ("open status", dict(rfcomm={"openStatus": -536870212}), [],
             "BT_CHANNEL_FAIL", "openRFCOMMChannel(1) 0xe00002bc", CHANNEL_FAIL_KEYS, ["closeConnection"]),
            ("no channel object", dict(rfcomm={"returnsChannel": False}), [],
             "BT_CHANNEL_FAIL", "openRFCOMMChannel(1) 0x00000000", CHANNEL_FAIL_KEYS, ["closeConnection"]),
            ("channel not open", dict(rfcomm={"isOpen": False}), [],
             "BT_CHANNEL_FAIL", "openRFCOMMChannel(1) 0x00000000", CHANNEL_FAIL_KEYS, ["closeConnection"]),
            ("nothing listens on the requested channel", dict(rfcomm={"listenChannels": [1]}), ["--channel", "4"],
             "BT_CHANNEL_FAIL", "openRFCOMMChannel(4) 0xe00002bc", CHANNEL_FAIL_KEYS, ["closeConnection"]),
            ("second chunk fails", dict(rfcomm={"mtu": 600, "writeFailAtCall": 2}), [],
             "BT_WRITE_FAIL", "writeSync 0xe00002bc at 600/1000", CHANNEL_FAIL_KEYS,
             ["closeChannel", "closeConnection"]),
            ("first chunk fails", dict(rfcomm={"writeFailAtCall": 1, "writeFailStatus": -1}), [],
             "BT_WRITE_FAIL", "writeSync 0xffffffff at 0/1000", CHANNEL_FAIL_KEYS,
             ["closeChannel", "closeConnection"]),
            ("printer closes mid-transfer", dict(rfcomm={"mtu": 300}, printer={"closeAfterBytes": 600}), [],
             "BT_WRITE_FAIL", "writeSync " + NOT_OPEN + " at 600/1000", CHANNEL_FAIL_KEYS,
             ["closeChannel", "closeConnection"]),
        ]
        for label, fields, options, error, detail, keys, clean_up in cases:
            with self.subTest(label):
                r = print_file(data_of(size), options, **fields)
                result = self.assertFailure(r, error, detail)
                self.assertEqual(list(result), keys)
                self.assertEqual(closes(r), clean_up)
                self.assertEqual(result["address"], PRINTER_PRETTY)
                self.assertEqual(result["name"], "Receipt Printer")
                self.assertGreaterEqual(result["ms"], result["connectMs"])
                if "channel" in result:
                    self.assertEqual(result["channel"], int(options[1]) if options else 1)
                # whatever reached the printer is a prefix of the file
                received = b"".join(r.received())
                self.assertEqual(received, data_of(size)[:len(received)])

    def test_a_link_that_was_up_before_the_run_is_left_up(self):
        # (what happens, fields, options, closes in the trace)
        cases = [
            ("success", {}, [], ["closeChannel"]),
            ("the channel fails", dict(rfcomm={"openStatus": -536870212}), [], []),
            ("a write fails", dict(rfcomm={"writeFailAtCall": 1}), [], ["closeChannel"]),
        ]
        for label, fields, options, clean_up in cases:
            with self.subTest(label):
                r = print_file(data_of(10), options, connected=True, **fields)
                self.assertOneLine(r)
                self.assertEqual(closes(r), clean_up)
                self.assertEqual(r.ops("isConnected")[0]["result"], True)
                ops = r.op_names()
                self.assertEqual(ops[ops.index("openConnection") - 1], "isConnected")
                # the same world with the link down: the run closes what it opened
                r = print_file(data_of(10), options, **fields)
                self.assertEqual(closes(r)[-1:], ["closeConnection"])

    def test_an_undecided_permission_is_read_again_after_a_failure(self):
        world = {"authorization": 0, "devices": [printer(rfcomm={"writeFailAtCall": 1})]}
        r = run(["print", PRINTER_TYPED, "{f.bin}"], world=world, files={"f.bin": data_of(10)})
        # the simulated permission stays undecided, so the write's failure stands
        self.assertFailure(r, "BT_WRITE_FAIL", "writeSync 0xe00002bc at 0/10")
        ops = r.op_names()
        self.assertEqual(ops.count("authorization"), 2)
        # read again once the write has failed
        self.assertGreater(len(ops) - 1 - ops[::-1].index("authorization"), ops.index("writeSync"))
        for decided in (3, 4):
            with self.subTest(authorization=decided):
                r = run(["print", PRINTER_TYPED, "{f.bin}"], world=dict(world, authorization=decided),
                        files={"f.bin": data_of(10)})
                self.assertEqual(r.op_names().count("authorization"), 1)

    def test_clean_up_comes_before_the_result_is_built(self):
        r = print_file(data_of(10), rfcomm={"writeFailAtCall": 1})
        self.assertFailure(r, "BT_WRITE_FAIL")
        ops = r.op_names()
        self.assertEqual(closes(r), ["closeChannel", "closeConnection"])
        # After the close the run only reads what the result reports: it
        # opens, writes and waits for nothing more.
        after = ops[ops.index("closeConnection") + 1:]
        self.assertEqual(set(after) - {"addressString", "name", "authorization"}, set())
        self.assertNotIn("runLoopSlice", r.op_names(skip=())[r.op_names(skip=()).index("closeChannel"):])

    def test_timings_of_a_failed_channel(self):
        r = print_file(data_of(10), rfcomm={"openStatus": -536870212},
                       costMs={"isPaired": 5, "openConnection": 120, "openRFCOMMChannelSync": 40, "closeConnection": 7})
        result = self.assertFailure(r, "BT_CHANNEL_FAIL")
        self.assertEqual((result["connectMs"], result["channelMs"], result["ms"]), (125, 40, 172))


class Waits(ToolTestCase):
    def test_waits_in_virtual_time(self):
        size = 50
        # (label, device fields, options, status, from the request to closeChannel)
        cases = [
            ("answer ends the wait at once, no closing wait", dict(printer={"statusReply": [18], "replyAfterMs": 40}),
             [], 18, 40),
            ("several bytes: the first is the status", dict(printer={"statusReply": [0x16, 0x12]}), [], 0x16, 0),
            ("no answer: status wait plus 0.8 s", dict(printer=SILENT), [], None, 3800),
            ("a byte before the request is set aside: the answer is the status",
             dict(printer={"statusReply": [18], "sends": [{"atMs": 0, "bytes": [0x11]}]}), [], 18, 0),
            ("a byte before the request and no answer: no status after the full waits",
             dict(printer={"statusReply": [], "sends": [{"atMs": 0, "bytes": [0x11]}]}), [], None, 3800),
            ("several sends before the request: all set aside",
             dict(printer={"statusReply": [18], "sends": [{"atMs": 0, "bytes": [7, 7]}, {"atMs": 0, "bytes": [8]}]}),
             [], 18, 0),
            ("a byte of its own after the request is taken for the status",
             dict(printer={"statusReply": [18], "replyAfterMs": 100, "sends": [{"atMs": 5, "bytes": [7]}]}),
             [], 7, 5),
            ("printer closes after the request: both waits end",
             dict(printer={"statusReply": [], "closeAfterBytes": size + 3}), [], None, 0),
            # The least status wait and the waits below it are the status
            # request's own table (status_request_test.cpp), and what the
            # option makes of a value is the preflight's; one wait above the
            # least shows the option reaching the wait.
            ("status wait 450", dict(printer=SILENT), ["--status-wait", "450"], None, 1250),
            ("failed status request: no status wait, the closing wait only",
             dict(printer={"statusReply": [18]}, rfcomm={"writeFailAtCall": 2}), [], None, 800),
            ("printer closes right after the data: request fails, closing wait ends at once",
             dict(printer={"statusReply": [18], "closeAfterBytes": size}), [], None, 0),
            ("a late answer after the wait is not the status",
             dict(printer={"statusReply": [18], "replyAfterMs": 5000}), ["--status-wait", "300"], None, 1100),
        ]
        for label, fields, options, status, span in cases:
            with self.subTest(label):
                r = print_file(data_of(size), options, **fields)
                result = self.assertOneLine(r)
                self.assertIs(result["ok"], True, result)
                self.assertEqual(result.get("status"), status)
                self.assertEqual(list(result), sorted(SUCCESS_KEYS + (["status"] if status is not None else [])))
                close_at = r.ops("closeChannel")[0]["t"]
                self.assertAlmostEqual(close_at - request_time(r), span, delta=0.001)
                self.assertEqual(closes(r), ["closeChannel", "closeConnection"])
                self.assertEqual(result["ms"], round(close_at))


class Mends(ToolTestCase):
    def test_channel_above_255_is_refused_not_truncated(self):
        for requested in ("256", "257", "9223372036854775807"):
            with self.subTest(requested=requested):
                r = print_file(data_of(10), ["--channel", requested])
                result = self.assertFailure(r, "BT_CHANNEL_FAIL", "openRFCOMMChannel(" + requested + ") 0xe00002c2")
                self.assertEqual(result["channel"], int(requested))
                self.assertEqual(list(result), CHANNEL_FAIL_KEYS)
                self.assertEqual(r.ops("openRFCOMMChannelSync"), [])
                self.assertEqual(closes(r), ["closeConnection"])
                self.assertEqual(r.received(), [])

    def test_what_came_before_the_request_is_taken_in_within_a_bound(self):
        # One byte a slice: 16 slices take in 16 bytes and a 17th slice would
        # find nothing new; with 17 bytes the last one is still waiting when
        # the request goes out, and is taken for the answer.
        for sent, status in ((16, 18), (17, 7)):
            with self.subTest(sent=sent):
                sends = [{"atMs": 0, "bytes": [7]} for _ in range(sent)]
                r = print_file(data_of(10), printer={"statusReply": [18], "sends": sends})
                self.assertEqual(self.assertOneLine(r).get("status"), status)
                before = [e for e in r.trace[:r.trace.index(r.ops("writeSync")[-1])] if e["op"] == "runLoopSlice"]
                self.assertEqual(len(before), min(sent + 1, 16))
                self.assertTrue(all(e["limit"] == e["t"] for e in before), before)

    def test_huge_status_wait_waits_instead_of_wrapping(self):
        r = print_file(data_of(10), ["--status-wait", "9223372036854775807"],
                       printer={"statusReply": [18], "replyAfterMs": 5000})
        result = self.assertOneLine(r)
        self.assertEqual(result["status"], 18)
        self.assertAlmostEqual(r.ops("closeChannel")[0]["t"] - request_time(r), 5000, delta=0.001)


if __name__ == "__main__":
    unittest.main()
