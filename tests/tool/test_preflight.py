"""`print` before any connection: the order of its checks, its options and
the address forms."""
import unittest

from simworld import PRINTER, PRINTER_PRETTY, PRINTER_TYPED, ToolTestCase, printer, run

USAGE = "print <address> <file> [--channel N] [--status-wait ms]"
RECEIPT = {"r.bin": b"receipt"}
SILENT = {"statusReply": []}


class Order(ToolTestCase):
    def test_first_failing_check_wins(self):
        missing = "/nonexistent/dir/r.bin"
        cases = [
            ("print alone, permission denied", {"authorization": 2}, ["print"], "BAD_ARGS", USAGE),
            ("address only", {"authorization": 2}, ["print", "zz"], "BAD_ARGS", USAGE),
            ("denied + missing file", {"authorization": 2}, ["print", "zz", missing],
             "BT_PERMISSION_DENIED", "블루투스 권한 denied"),
            ("restricted", {"authorization": 1}, ["print", PRINTER_TYPED, "{r.bin}"],
             "BT_PERMISSION_DENIED", "블루투스 권한 restricted"),
            ("missing file + unknown address", {}, ["print", "zz", missing],
             "BT_FILE", "전표 파일을 읽지 못함: " + missing),
            ("malformed address", {}, ["print", "00:11:22:AA:BB", "{r.bin}"], "BT_BAD_ADDRESS", "00:11:22:AA:BB"),
            ("not paired", {"devices": [printer(paired=False)]}, ["print", PRINTER_TYPED, "{r.bin}"],
             "BT_NOT_PAIRED", PRINTER_TYPED + " 는 이 맥에 짝지어져(페어링) 있지 않음"),
        ]
        for label, world, args, error, detail in cases:
            with self.subTest(label):
                r = run(args, world=world, files=RECEIPT)
                self.assertFailure(r, error, detail)
                self.assertEqual(r.ops("openConnection"), [])

    def test_permission_extra_and_exact_bytes(self):
        r = run(["print", PRINTER_TYPED, "{r.bin}"], world={"authorization": 2}, files=RECEIPT)
        self.assertEqual(r.stdout, '{"authorization":"denied","detail":"블루투스 권한 denied",'
                                   '"error":"BT_PERMISSION_DENIED","ok":false}\n'.encode())

    def test_other_permission_names_let_the_print_go(self):
        for value in (0, 3, 4, -1):
            with self.subTest(authorization=value):
                r = run(["print", PRINTER_TYPED, "{r.bin}"], world={"authorization": value,
                                                                    "devices": [printer()]}, files=RECEIPT)
                self.assertIs(self.assertOneLine(r)["ok"], True)

    def test_bluetooth_unavailable_is_a_connect_failure_not_not_paired(self):
        # (world state, the printer's fields, address typed, detail, name)
        off = "powerState 0xe00002d7 (off)"
        none = "hostController 0xe00002c0 (no controller)"
        cases = [
            ("off", {}, PRINTER_TYPED, off, "Receipt Printer"),
            ("none", {}, PRINTER_TYPED, none, "Receipt Printer"),
            ("off, the printer not paired", dict(paired=False), PRINTER_TYPED, off, "Receipt Printer"),
            ("off, an address nobody knows", {}, "01:02:03:04:05:06", off, ""),
        ]
        for state, fields, address, detail, name in cases:
            with self.subTest(state):
                r = run(["print", address, "{r.bin}"], world={"bluetooth": state.split(",")[0],
                                                              "devices": [printer(costMs={"isPaired": 5}, **fields)]},
                        files=RECEIPT)
                result = self.assertFailure(r, "BT_CONNECT_FAIL", detail)
                self.assertEqual(list(result), ["address", "connectMs", "detail", "error", "ms", "name", "ok"])
                self.assertEqual((result["connectMs"], result["ms"], result["name"]), (0, 0, name))
                self.assertEqual(result["address"], address.upper().replace("-", ":"))
                self.assertEqual(r.ops("isPaired"), [])
                self.assertEqual(r.ops("openConnection"), [])
        r = run(["print", PRINTER_TYPED, "{r.bin}"], world={"bluetooth": "off", "devices": [printer()]}, files=RECEIPT)
        self.assertEqual(r.stdout, ('{"address":"00:11:22:AA:BB:CC","connectMs":0,"detail":"' + off + '",'
                                    '"error":"BT_CONNECT_FAIL","ms":0,"name":"Receipt Printer","ok":false}\n').encode())

    def test_bluetooth_unavailable_leaves_the_other_checks_and_commands_as_they_were(self):
        world = {"devices": [printer()]}
        for state in ("off", "none"):
            for args in (["auth"], ["list"], ["print", "zz", "{r.bin}"], ["print", PRINTER_TYPED, "/nonexistent/r"]):
                with self.subTest(state=state, args=args):
                    on = run(args, world=dict(world, bluetooth="on"), files=RECEIPT)
                    unavailable = run(args, world=dict(world, bluetooth=state), files=RECEIPT)
                    self.assertOneLine(unavailable)
                    self.assertEqual(unavailable.stdout, on.stdout)
                    self.assertEqual(unavailable.ops("bluetoothUnavailable"), [])
            with self.subTest(state=state, args="permission denied"):
                r = run(["print", PRINTER_TYPED, "{r.bin}"], world=dict(world, bluetooth=state, authorization=2),
                        files=RECEIPT)
                self.assertFailure(r, "BT_PERMISSION_DENIED")
        # switched on, the print goes on as ever
        r = run(["print", PRINTER_TYPED, "{r.bin}"], world=dict(world, bluetooth="on"), files=RECEIPT)
        self.assertIs(self.assertOneLine(r)["ok"], True)
        self.assertEqual(r.ops("bluetoothUnavailable")[0]["result"], None)

    def test_bad_address_is_not_checked_for_pairing(self):
        r = run(["print", "not-an-address", "{r.bin}"], world={"devices": [printer()]}, files=RECEIPT)
        self.assertFailure(r, "BT_BAD_ADDRESS", "not-an-address")
        self.assertEqual(r.ops("isPaired"), [])

    def test_unknown_address_is_not_paired(self):
        r = run(["print", "01:02:03:04:05:06", "{r.bin}"], world={"devices": [printer()]}, files=RECEIPT)
        result = self.assertFailure(r, "BT_NOT_PAIRED", "01:02:03:04:05:06 는 이 맥에 짝지어져(페어링) 있지 않음")
        self.assertEqual(result["name"], "")
        self.assertEqual(result["address"], "01:02:03:04:05:06")

    def test_not_paired_quotes_the_address_as_typed(self):
        typed = "00-11-22-aA-Bb-cC"
        r = run(["print", typed, "{r.bin}"], world={"devices": [printer(paired=False)]}, files=RECEIPT)
        result = self.assertFailure(r, "BT_NOT_PAIRED")
        self.assertEqual(list(result), ["address", "detail", "error", "name", "ok"])
        self.assertTrue(result["detail"].startswith(typed + " "))
        self.assertEqual(result["address"], PRINTER_PRETTY)
        self.assertEqual(result["name"], "Receipt Printer")

    def test_file_failures_share_one_detail(self):
        for label, files, path in [
            ("missing", {}, "{tmp}/absent.bin"),
            ("empty", {"e.bin": b""}, "{e.bin}"),
            ("a directory", {}, "{tmp}"),
        ]:
            with self.subTest(label):
                r = run(["print", PRINTER_TYPED, path], world={"devices": [printer()]}, files=files)
                result = self.assertFailure(r, "BT_FILE")
                self.assertTrue(result["detail"].startswith("전표 파일을 읽지 못함: /"))
                self.assertEqual(r.ops("deviceWithAddressString"), [])

    def test_path_solidi_are_escaped(self):
        r = run(["print", PRINTER_TYPED, "/no/such/파일.bin"])
        self.assertEqual(r.stdout, '{"detail":"전표 파일을 읽지 못함: \\/no\\/such\\/파일.bin",'
                                   '"error":"BT_FILE","ok":false}\n'.encode())

    def test_address_forms_find_the_same_device(self):
        for typed in ("00:11:22:AA:BB:CC", "00-11-22-aa-bb-cc", "00:11:22:aa:bb:cc", "00-11-22-AA-BB-CC"):
            with self.subTest(typed=typed):
                r = run(["print", typed, "{r.bin}"], world={"devices": [printer()]}, files=RECEIPT)
                self.assertIs(self.assertOneLine(r)["ok"], True)
                self.assertEqual(r.ops("deviceWithAddressString")[0]["address"], PRINTER)


class Options(ToolTestCase):
    """What the options end up as, read from what the job did: the channel it
    opened (or whether it chose one itself) and how long it waited for a
    silent printer."""

    def outcome(self, *options):
        r = run(["print", PRINTER_TYPED, "{r.bin}", *options],
                world={"devices": [printer(sppRecord={"status": 0, "channel": 9}, printer=SILENT)]},
                files=RECEIPT)
        result = self.assertOneLine(r)
        chose = len(r.ops("getServiceRecordForUUID")) > 0
        request = [e for e in r.ops("writeSync") if e["length"] == 3][-1]["t"]
        # The status wait is what passed between the request and the closing
        # wait's 800 ms, measured as the whole wait minus 800.
        waited = r.ops("closeChannel")[0]["t"] - request - 800
        return ("auto" if chose else result["channel"]), round(waited)

    def test_option_cases(self):
        # The pair rules and the bounds, through whole runs. Which texts are
        # numbers is ParseInteger's table (printing_test.cpp), once; here
        # one unreadable value stands for them all.
        cases = [
            ("none", [], ("auto", 3000)),
            ("channel", ["--channel", "5"], (5, 3000)),
            ("trailing --channel alone", ["--channel"], ("auto", 3000)),
            ("channel then a lone --status-wait", ["--channel", "5", "--status-wait"], (5, 3000)),
            ("an unknown key eats the next word", ["--x", "--channel", "5"], ("auto", 3000)),
            ("upper-case key is unknown", ["--CHANNEL", "5"], ("auto", 3000)),
            ("later pair overrides", ["--channel", "5", "--channel", "6"], (6, 3000)),
            ("unreadable later value brings the default back", ["--channel", "5", "--channel", "x"], ("auto", 3000)),
            ("zero", ["--channel", "0"], ("auto", 3000)),
            ("negative", ["--channel", "-3"], ("auto", 3000)),
            ("status wait", ["--status-wait", "1200"], ("auto", 1200)),
            ("status wait unreadable", ["--status-wait", "1200", "--status-wait", "soon"], ("auto", 3000)),
            ("status wait below 200", ["--status-wait", "50"], ("auto", 200)),
            ("status wait zero", ["--status-wait", "0"], ("auto", 200)),
            ("status wait negative", ["--status-wait", "-9223372036854775808"], ("auto", 200)),
        ]
        for label, options, expected in cases:
            with self.subTest(label):
                self.assertEqual(self.outcome(*options), expected)


if __name__ == "__main__":
    unittest.main()
