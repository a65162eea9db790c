"""Whole runs of `scan` and `print --transport le` over the simulated LE
world: the exact lines, what reached the printer chunk by chunk, each fault,
the refusals, and what the run opened and closed in order (the trace)."""
import json
import unittest

from simworld import RUNNER, ToolTestCase, run

LE = "C0:11:22:33:44:10"
FILE = bytes(range(256)) * 4 + b"\x1b@end"  # 1029 bytes
SVC_18F0 = "000018f0-0000-1000-8000-00805f9b34fb"
NOT_AVAILABLE = "LE printing is not available on this system yet"
SCAN_USAGE = "scan [--seconds N], N a whole number of seconds from 1 to 30"


def gatt_18f0(write=("write", "writeWithoutResponse")):
    return [{"uuid": "18F0", "characteristics": [
        {"uuid": "2AF1", "properties": list(write)},
        {"uuid": "2AF0", "properties": ["notify"]}]}]


def le_printer(**fields):
    device = {"name": "LE Printer", "address": LE, "advertisedServices": ["18f0"], "rssi": -58,
              "gatt": gatt_18f0(), "attMtu": 185, "printer": {"statusReply": [18], "replyAfterMs": 30}}
    device.update(fields)
    return device


def world(*devices, **fields):
    w = {"leDevices": list(devices)}
    w.update(fields)
    return w


def le_print(w, *options, data=FILE):
    return run(["print", LE, "{job}", "--transport", "le", *options], world=w, files={"job": data})


def written(r):
    """(type, bytes) of each write that reached the printer."""
    return [(e["type"], bytes.fromhex(e["data"])) for e in r.ops("writeValue") if e["status"] == 0 and not e["lost"]]


def le_ops(r):
    keep = {"knownDevice", "startScan", "stopScan", "connect", "leConnected", "startNotify", "leNotifyStarted",
            "disconnect", "leDisconnected"}
    return [e["op"] for e in r.trace if e["op"] in keep]


class Scan(ToolTestCase):
    def test_reports_every_advertising_device_sorted_with_the_table_services(self):
        w = world(
            le_printer(address="c0-11-22-33-44-30", addressType="random",
                       advertisedServices=["180A", "E7810A71-73AE-499D-8C15-FAA9AEF0C3F2", "0xff00"]),
            {"address": "C0:11:22:33:44:02", "rssi": None},
            {"address": "C0:11:22:33:44:01", "name": "Belt", "addressType": "random", "rssi": -80,
             "advertisedServices": ["180D"]},
            {"address": "C0:11:22:33:44:03", "name": "Quiet", "advertiseAfterMs": None},
        )
        r = run(["scan"], world=w)
        self.assertEqual(
            r.stdout,
            b'{"authorization":"allowed","devices":['
            b'{"address":"C0:11:22:33:44:01","addressType":"random","name":"Belt","printer":false,"rssi":-80,'
            b'"services":[]},'
            b'{"address":"C0:11:22:33:44:02","addressType":"public","name":"","printer":false,"services":[]},'
            b'{"address":"C0:11:22:33:44:30","addressType":"random","name":"LE Printer","printer":true,"rssi":-58,'
            b'"services":["e7810a71-73ae-499d-8c15-faa9aef0c3f2","0000ff00-0000-1000-8000-00805f9b34fb"]}'
            b'],"ok":true}\n')
        self.assertEqual(len(self.assertOneLine(r)["devices"]), 3)

    def test_lasts_the_seconds_asked_for_and_reports_only_what_came_within_them(self):
        late = {"address": "C0:11:22:33:44:05", "advertiseAfterMs": 6000}
        for args, seconds, found in ((["scan"], 5, []), (["scan", "--seconds", "7"], 7, ["C0:11:22:33:44:05"]),
                                     (["scan", "--seconds", "1"], 1, []),
                                     (["scan", "--seconds", "30"], 30, ["C0:11:22:33:44:05"])):
            with self.subTest(args=args):
                r = run(args, world=world(late))
                result = self.assertOneLine(r)
                self.assertEqual([d["address"] for d in result["devices"]], found)
                self.assertEqual([(e["op"], e["t"]) for e in r.ops("startScan", "stopScan")],
                                 [("startScan", 0), ("stopScan", seconds * 1000)])

    def test_refuses_any_other_arguments(self):
        for args in (["--seconds", "0"], ["--seconds", "31"], ["--seconds", "1.5"], ["--seconds", "-1"],
                     ["--seconds", "+5"], ["--seconds", ""], ["--seconds", "05x"], ["--seconds", "100"],
                     ["--seconds"], ["--secs", "5"], ["5"], ["--seconds", "5", "--seconds", "6"]):
            with self.subTest(args=args):
                r = run(["scan", *args], world=world(le_printer()))
                self.assertFailure(r, "BAD_ARGS", SCAN_USAGE)
                self.assertEqual(r.ops("startScan"), [])

    def test_reports_the_permission_as_list_does(self):
        r = run(["scan"], world=world(le_printer(), authorization=2))
        result = self.assertOneLine(r)
        self.assertEqual(result["authorization"], "denied")
        self.assertIs(result["ok"], True)


class NotAvailable(ToolTestCase):
    def test_scan_and_le_print_are_refused_before_anything_is_asked(self):
        w = world(le_printer(), le=False, authorization=2)
        for args in (["scan"], ["print", LE, "/nonexistent", "--transport", "le"],
                     ["print", "not-an-address", "/nonexistent", "--transport", "le", "--write-type", "command"]):
            with self.subTest(args=args):
                r = run(args, world=w)
                self.assertEqual(r.stdout, b'{"detail":"' + NOT_AVAILABLE.encode() + b'","error":"BAD_ARGS","ok":false}\n')
                self.assertEqual([e["op"] for e in r.trace if e["op"] != "makeUuid16"], [])

    def test_the_classic_print_is_untouched(self):
        r = run(["print", "00:11:22:AA:BB:CC", "{job}", "--transport", "classic"], world=None,
                files={"job": b"hello"})
        plain = run(["print", "00:11:22:AA:BB:CC", "{job}"], world=None, files={"job": b"hello"})
        self.assertEqual(r.stdout, plain.stdout)
        self.assertNotIn(b"transport", r.stdout)


class PrintArguments(ToolTestCase):
    def test_le_options_that_do_not_fit_are_bad_args(self):
        cases = (
            (["--transport", "ble"], "--transport is classic or le, not ble"),
            (["--transport", "le", "--channel", "1"], "--channel is for --transport classic only"),
            (["--channel", "0", "--transport", "le"], "--channel is for --transport classic only"),
            (["--transport", "le", "--write-type", "fast"], "--write-type is request or command, not fast"),
        )
        for options, detail in cases:
            with self.subTest(options=options):
                r = run(["print", LE, "{job}", *options], world=world(le_printer()), files={"job": FILE})
                self.assertFailure(r, "BAD_ARGS", detail)
                self.assertEqual(r.ops("connect", "knownDevice"), [])

    def test_preflight_as_for_classic(self):
        r = le_print(world(le_printer(), authorization=2))
        self.assertEqual(r.stdout, b'{"authorization":"denied","detail":"\xeb\xb8\x94\xeb\xa3\xa8\xed\x88\xac\xec\x8a\xa4 '
                                   b'\xea\xb6\x8c\xed\x95\x9c denied","error":"BT_PERMISSION_DENIED","ok":false}\n')
        r = le_print(world(le_printer()), data=b"")
        self.assertFailure(r, "BT_FILE")
        r = run(["print", "C0:11:22:33:44", "{job}", "--transport", "le"], world=world(le_printer()),
                files={"job": FILE})
        self.assertFailure(r, "BT_BAD_ADDRESS", "C0:11:22:33:44")
        r = le_print(world(le_printer(), bluetooth="off"))
        self.assertFailure(r, "BT_CONNECT_FAIL", "powerState 0xe00002d7 (off)")
        self.assertEqual(r.ops("connect"), [])


class Print(ToolTestCase):
    def test_request_writes_deliver_the_file_in_mtu_chunks(self):
        r = le_print(world(le_printer()))
        self.assertEqual(
            r.stdout,
            b'{"address":"C0:11:22:33:44:10","bytes":1029,"channelMs":30,"connectMs":300,"ms":450,"mtu":182,'
            b'"name":"LE Printer","ok":true,"service":"000018f0-0000-1000-8000-00805f9b34fb","status":18,'
            b'"transport":"le","writeMs":90,"writeType":"request"}\n')
        writes = written(r)
        self.assertEqual(b"".join(b for _, b in writes), FILE + b"\x10\x04\x01")
        self.assertEqual([len(b) for _, b in writes], [182] * 5 + [119, 3])
        self.assertEqual({t for t, _ in writes}, {"request"})
        summary = r.ops("printerSummary")[0]
        self.assertEqual((summary["bytes"], summary["lost"]), (1032, 0))

    def test_chunk_is_att_mtu_less_three_and_at_most_512(self):
        # An ATT MTU below 23, which no link has, counts as 23.
        for mtu, chunk in ((0, 20), (22, 20), (23, 20), (24, 21), (185, 182), (515, 512), (516, 512), (517, 512)):
            with self.subTest(mtu=mtu):
                r = le_print(world(le_printer(attMtu=mtu)))
                self.assertEqual(self.assertOneLine(r)["mtu"], chunk)
                sizes = [len(b) for _, b in written(r)][:-1]
                self.assertEqual(max(sizes), chunk)
                self.assertEqual(sum(sizes), len(FILE))

    def test_write_type_follows_the_characteristic_unless_asked(self):
        cases = (
            (("write", "writeWithoutResponse"), [], "request"),
            (("writeWithoutResponse",), [], "command"),
            (("write",), [], "request"),
            (("write", "writeWithoutResponse"), ["--write-type", "command"], "command"),
            (("writeWithoutResponse",), ["--write-type", "command"], "command"),
            (("write",), ["--write-type", "request"], "request"),
        )
        for props, options, expected in cases:
            with self.subTest(props=props, options=options):
                r = le_print(world(le_printer(gatt=gatt_18f0(props))), *options)
                result = self.assertOneLine(r)
                self.assertEqual(result["writeType"], expected)
                self.assertEqual({t for t, _ in written(r)}, {expected})
                self.assertEqual(result["status"], 18)

    def test_a_type_the_characteristic_refuses_fails_the_first_write(self):
        r = le_print(world(le_printer(gatt=gatt_18f0(("writeWithoutResponse",)))), "--write-type", "request")
        self.assertFailure(r, "BT_WRITE_FAIL", "writeValue 0xe00002c7 at 0/1029")

    def test_first_table_service_wins_and_its_characteristics_are_used(self):
        gatt = [
            {"uuid": "0xFF00", "characteristics": [{"uuid": "ff02", "properties": ["write"]},
                                                   {"uuid": "ff03", "properties": ["notify"]}]},
            {"uuid": "49535343-FE7D-4AE5-8FA9-9FAFD205E455", "characteristics": [
                {"uuid": "49535343-8841-43F4-A8D4-ECBE34729BB3", "properties": ["write"]},
                {"uuid": "49535343-1E4D-4BD9-BA61-23C647249616", "properties": ["notify"]}]},
        ]
        r = le_print(world(le_printer(gatt=gatt)))
        self.assertEqual(self.assertOneLine(r)["service"], "49535343-fe7d-4ae5-8fa9-9fafd205e455")
        r = le_print(world(le_printer(gatt=gatt[:1])))
        result = self.assertOneLine(r)
        self.assertEqual(result["service"], "0000ff00-0000-1000-8000-00805f9b34fb")
        self.assertEqual(r.ops("startNotify")[0]["uuid"], "0000ff03-0000-1000-8000-00805f9b34fb")
        one = [{"uuid": "E7810A71-73AE-499D-8C15-FAA9AEF0C3F2", "characteristics": [
            {"uuid": "BEF8D6C9-9C21-4C9E-B632-BD58C1009F9F", "properties": ["write", "notify"]}]}]
        r = le_print(world(le_printer(gatt=one)))
        self.assertEqual(self.assertOneLine(r)["status"], 18)

    def test_bytes_notified_before_the_request_are_set_aside(self):
        r = le_print(world(le_printer(printer={"statusReply": [18], "sends": [{"atMs": 31, "bytes": [17]}]})))
        self.assertEqual(self.assertOneLine(r)["status"], 18)

    def test_a_device_the_stack_does_not_know_is_found_by_a_scan(self):
        r = le_print(world(le_printer(known=False, advertiseAfterMs=400)))
        result = self.assertOneLine(r)
        self.assertEqual((result["connectMs"], result["status"]), (700, 18))
        self.assertEqual(le_ops(r)[:3], ["knownDevice", "startScan", "stopScan"])
        self.assertEqual(r.ops("stopScan")[0]["t"], 400)
        r = le_print(world(le_printer(known=False, advertiseAfterMs=4999)))
        self.assertEqual(self.assertOneLine(r)["connectMs"], 4999 + 300)

    def test_not_found_after_a_scan_of_five_seconds(self):
        for device in (le_printer(known=False, advertiseAfterMs=None), le_printer(known=False, advertiseAfterMs=5001),
                       le_printer(address="C0:11:22:33:44:99")):
            with self.subTest(device=device):
                r = le_print(world(device))
                self.assertEqual(
                    r.stdout,
                    b'{"address":"C0:11:22:33:44:10","detail":"C0:11:22:33:44:10 not found: the system does not know '
                    b'it and a scan of 5 s did not find it","error":"BT_NOT_FOUND","ok":false}\n')
                self.assertEqual(r.ops("stopScan")[0]["t"], 5000)
                self.assertEqual(r.ops("connect"), [])

    def test_opens_and_closes_in_order_and_only_what_it_opened(self):
        r = le_print(world(le_printer()))
        self.assertEqual(le_ops(r), ["knownDevice", "connect", "leConnected", "startNotify", "leNotifyStarted",
                                     "disconnect"])
        self.assertEqual(r.trace[-2]["op"], "disconnect")
        r = le_print(world(le_printer(connected=True)))
        self.assertIs(self.assertOneLine(r)["ok"], True)
        self.assertEqual(r.ops("disconnect"), [])


class Faults(ToolTestCase):
    def test_command_writes_beyond_the_buffer_are_lost_while_the_printer_answers(self):
        r = le_print(world(le_printer(commandDropAfterBytes=400)), "--write-type", "command")
        result = self.assertOneLine(r)
        self.assertEqual((result["ok"], result["status"], result["writeType"]), (True, 18, "command"))
        summary = r.ops("printerSummary")[0]
        self.assertEqual((summary["bytes"], summary["lost"]), (364 + 3, 1029 - 364))
        r = le_print(world(le_printer(commandDropAfterBytes=400)))
        self.assertEqual(r.ops("printerSummary")[0]["lost"], 0)

    def test_link_dropped_mid_job(self):
        r = le_print(world(le_printer(printer={"statusReply": [18], "closeAfterBytes": 500})))
        self.assertEqual(
            r.stdout,
            b'{"address":"C0:11:22:33:44:10","channelMs":30,"connectMs":300,"detail":"writeValue 0xe00002cd at '
            b'364\\/1029","error":"BT_WRITE_FAIL","ms":360,"name":"LE Printer","ok":false}\n')
        self.assertEqual(le_ops(r)[-2:], ["leDisconnected", "disconnect"])
        r = le_print(world(le_printer(printer={"statusReply": [18], "closeAfterBytes": 500})), "--write-type",
                     "command")
        self.assertFailure(r, "BT_WRITE_FAIL", "writeValue 0xe00002cd at 546/1029")

    def test_no_printer_service_and_missing_characteristics(self):
        listed = ("000018f0-0000-1000-8000-00805f9b34fb, e7810a71-73ae-499d-8c15-faa9aef0c3f2, "
                  "49535343-fe7d-4ae5-8fa9-9fafd205e455, 0000ff00-0000-1000-8000-00805f9b34fb")
        cases = (
            ([{"uuid": "180A", "characteristics": []}], "no printer service: the device offers none of " + listed),
            ([], "no printer service: the device offers none of " + listed),
            ([{"uuid": "18F0", "characteristics": [{"uuid": "2AF0", "properties": ["notify"]}]}],
             "service " + SVC_18F0 + " has no write characteristic 00002af1-0000-1000-8000-00805f9b34fb"),
            ([{"uuid": "18F0", "characteristics": [{"uuid": "2AF1", "properties": ["notify"]},
                                                   {"uuid": "2AF0", "properties": ["notify"]}]}],
             "service " + SVC_18F0 + " has no write characteristic 00002af1-0000-1000-8000-00805f9b34fb"),
            ([{"uuid": "18F0", "characteristics": [{"uuid": "2AF1", "properties": ["write"]},
                                                   {"uuid": "2AF0", "properties": ["write"]}]}],
             "service " + SVC_18F0 + " has no notify characteristic 00002af0-0000-1000-8000-00805f9b34fb"),
            ([{"uuid": "FF00", "characteristics": [{"uuid": "FF02", "properties": ["write"]}]}],
             "service 0000ff00-0000-1000-8000-00805f9b34fb has no notify characteristic "
             "0000ff01-0000-1000-8000-00805f9b34fb or 0000ff03-0000-1000-8000-00805f9b34fb"),
        )
        for gatt, detail in cases:
            with self.subTest(detail=detail):
                r = le_print(world(le_printer(gatt=gatt)))
                result = self.assertFailure(r, "BT_CHANNEL_FAIL", detail)
                self.assertEqual((result["connectMs"], result["channelMs"]), (300, 0))
                self.assertEqual(le_ops(r)[-1], "disconnect")
                self.assertEqual(r.ops("writeValue"), [])

    def test_a_connect_that_never_completes_is_bounded_at_ten_seconds_and_cancelled(self):
        r = le_print(world(le_printer(connectAfterMs=None)))
        self.assertEqual(
            r.stdout,
            b'{"address":"C0:11:22:33:44:10","connectMs":10000,"detail":"connect 0xe00002d6","error":"BT_CONNECT_FAIL",'
            b'"ms":10000,"name":"LE Printer","ok":false}\n')
        self.assertEqual(le_ops(r), ["knownDevice", "connect", "disconnect"])
        r = le_print(world(le_printer(connectAfterMs=9999)))
        self.assertIs(self.assertOneLine(r)["ok"], True)

    def test_a_refused_connect(self):
        r = le_print(world(le_printer(connectStatus=-536870208)))
        self.assertFailure(r, "BT_CONNECT_FAIL", "connect 0xe00002c0")

    def test_write_confirmation_and_notify_bounded_at_ten_seconds(self):
        r = le_print(world(le_printer(writeResponseAfterMs=10001)))
        result = self.assertFailure(r, "BT_WRITE_FAIL", "writeValue 0xe00002d6 at 0/1029")
        self.assertEqual(result["ms"], 10330)
        r = le_print(world(le_printer(writeResponseAfterMs=9999)))
        self.assertIs(self.assertOneLine(r)["ok"], True)
        r = le_print(world(le_printer(notifyAfterMs=10001)))
        result = self.assertFailure(r, "BT_CHANNEL_FAIL", "startNotify 0xe00002d6")
        self.assertEqual(result["channelMs"], 10000)

    def test_a_printer_that_never_answers_costs_the_status_wait_and_the_closing_wait(self):
        for options, wait in (([], 3000), (["--status-wait", "200"], 200), (["--status-wait", "50"], 200),
                              (["--status-wait", "5000"], 5000)):
            with self.subTest(options=options):
                r = le_print(world(le_printer(printer={"statusReply": []})), *options)
                result = self.assertOneLine(r)
                self.assertNotIn("status", result)
                # Connect 300, notify 30, six data writes and the request confirmed at 15 ms each.
                self.assertEqual(result["ms"], 300 + 30 + 7 * 15 + wait + 800)

    @unittest.skipIf(RUNNER, "the world's signals are POSIX signals")
    def test_a_stop_signal_ends_the_step_it_comes_in_and_the_run_closes_what_it_opened(self):
        cases = (
            (100, "BT_CONNECT_FAIL", "connect stopped by SIGTERM", True),
            (310, "BT_CHANNEL_FAIL", "startNotify stopped by SIGTERM", True),
            (350, "BT_WRITE_FAIL", "writeValue stopped by SIGTERM at 182/1029", True),
        )
        for at, error, detail, disconnects in cases:
            with self.subTest(at=at):
                r = le_print(world(le_printer(), signals=[{"atMs": at, "name": "SIGTERM"}]))
                result = self.assertFailure(r, error, detail)
                self.assertEqual(result["ms"], at)
                self.assertEqual(le_ops(r)[-1] == "disconnect", disconnects)
        # After the last byte: the success line without a status, the status wait cut short.
        r = le_print(world(le_printer(), signals=[{"atMs": 440, "name": "SIGINT"}]))
        result = self.assertOneLine(r)
        self.assertEqual((result["ok"], result["ms"]), (True, 440))
        self.assertNotIn("status", result)
        self.assertEqual(le_ops(r)[-1], "disconnect")
        # During the scan for an unknown device.
        r = le_print(world(le_printer(known=False, advertiseAfterMs=None), signals=[{"atMs": 1000, "name": "SIGHUP"}]))
        self.assertEqual(r.stdout, b'{"address":"C0:11:22:33:44:10","detail":"scan stopped by SIGHUP",'
                                   b'"error":"BT_NOT_FOUND","ok":false}\n')


class WorldRefusals(ToolTestCase):
    def test_bad_le_fields_are_refused_in_one_line(self):
        cases = (
            ({"address": "nope"}, "leDevices[0].address: expected a Bluetooth address"),
            ({"name": "x"}, "leDevices[0]: an LE device needs its \"address\""),
            ({"address": LE, "addressType": "static"}, "leDevices[0].addressType: expected \"public\" or \"random\""),
            ({"address": LE, "attMtu": 518}, "leDevices[0].attMtu: expected an integer from 0 to 517"),
            ({"address": LE, "rssi": 128}, "leDevices[0].rssi: expected an integer from -128 to 127"),
            ({"address": LE, "advertisedServices": ["18F"]}, "leDevices[0].advertisedServices[0]: expected a UUID"),
            ({"address": LE, "gatt": [{"uuid": "18f0", "characteristics": [{"uuid": "2af1", "properties": ["read"]}]}]},
             "leDevices[0].gatt[0].characteristics[0].properties[0]"),
            ({"address": LE, "colour": 1}, "leDevices[0]"),
        )
        for device, message in cases:
            with self.subTest(device=device):
                r = run(["scan"], world=world(device))
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                self.assertIn(message.encode(), r.stderr)

    def test_a_positive_integer_below_the_least_value_is_refused(self):
        # JSON's positive integers are read as unsigned; the least value holds for them too.
        r = run(["list"], world={"devices": [{"address": "00-11-22-aa-bb-cc", "rfcomm": {"writeFailAtCall": 0}}]})
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"devices[0].rfcomm.writeFailAtCall: expected an integer from 1 to ", r.stderr)


if __name__ == "__main__":
    unittest.main()
