"""The Python client against the simulator and its example worlds, and
against stand-ins for a tool that misbehaves. VEXLO_SIM_TOOL names the
simulator."""
import os
import pathlib
import re
import stat
import tempfile
import time
import unittest

import vexlo_btprint as vb

SIM = os.environ.get("VEXLO_SIM_TOOL", "")
ROOT = pathlib.Path(__file__).resolve().parents[3]
WORLDS = ROOT / "examples" / "worlds"
RECEIPT = str(ROOT / "examples" / "receipt.escpos")


def world(name):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
    if name:
        env["VEXLO_SIM_WORLD"] = str(WORLDS / name)
    return env


@unittest.skipUnless(SIM, "VEXLO_SIM_TOOL is not set")
class AgainstTheSimulator(unittest.TestCase):
    def test_prints_and_decodes_the_status(self):
        cases = [
            # world, address, status byte, answered, offline
            (None, "00:11:22:AA:BB:CC", 18, True, False),
            ("paper-out.json", "00:11:22:AA:BB:60", 26, True, True),
            # XON at link-up is set aside: the status is the printer's answer
            ("unsolicited-byte.json", "00:11:22:AA:BB:90", 18, True, False),
            ("silent-printer.json", "00:11:22:AA:BB:20", None, False, False),
            ("small-mtu.json", "00:11:22:AA:BB:A0", 18, True, False),
        ]
        for name, address, byte, answered, offline in cases:
            with self.subTest(world=name):
                result = vb.print_file(address, RECEIPT, tool=SIM, env=world(name))
                self.assertEqual(result["bytes"], os.path.getsize(RECEIPT))
                status = vb.decode_status(result.get("status"))
                self.assertEqual((status.byte, status.answered, status.offline), (byte, answered, offline))

    def test_failures_become_print_errors_with_a_message(self):
        cases = [
            ("switched-off.json", ["print", "00:11:22:AA:BB:70", RECEIPT], "BT_CONNECT_FAIL"),
            ("busy-printer.json", ["print", "00:11:22:AA:BB:80", RECEIPT], "BT_CHANNEL_FAIL"),
            ("write-failure.json", ["print", "00:11:22:AA:BB:30", RECEIPT], "BT_WRITE_FAIL"),
            ("closes-mid-transfer.json", ["print", "00:11:22:AA:BB:50", RECEIPT], "BT_WRITE_FAIL"),
            ("permission-denied.json", ["print", "00:11:22:AA:BB:CC", RECEIPT], "BT_PERMISSION_DENIED"),
            ("unpaired-printer.json", ["print", "00:11:22:AA:BB:B0", RECEIPT], "BT_NOT_PAIRED"),
            (None, ["print", "not-an-address", RECEIPT], "BT_BAD_ADDRESS"),
            (None, ["print", "00:11:22:AA:BB:CC", RECEIPT + ".missing"], "BT_FILE"),
            (None, ["print"], "BAD_ARGS"),
        ]
        for name, args, code in cases:
            with self.subTest(code=code, world=name):
                with self.assertRaises(vb.PrintError) as caught:
                    vb.run(args, tool=SIM, env=world(name), timeout=30)
                e = caught.exception
                self.assertEqual(e.code, code)
                self.assertEqual(e.message, vb.MESSAGES[code])
                self.assertEqual(e.result["error"], code)
                self.assertTrue(e.detail)

    def test_auth_and_list(self):
        self.assertEqual(vb.auth(tool=SIM, env=world("permission-not-determined.json")), "notDetermined")
        self.assertEqual(vb.auth(tool=SIM, env=world("permission-denied.json")), "denied")
        printers = vb.list_printers(tool=SIM, env=world(None))
        self.assertEqual([p["address"] for p in printers], ["00:11:22:AA:BB:CC", "00:11:22:AA:BB:02"])

    def test_a_simulator_refusing_its_world_is_a_run_without_a_line(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json") as broken:
            broken.write('{"devices": [{"nmae": "typo"}]}')
            broken.flush()
            with self.assertRaises(vb.PrintError) as caught:
                vb.run(["auth"], tool=SIM, env={**world(None), "VEXLO_SIM_WORLD": broken.name})
        self.assertEqual(caught.exception.code, "TOOL_NO_OUTPUT")
        self.assertIn("exit status 2", caught.exception.detail)


class AToolThatMisbehaves(unittest.TestCase):
    def script(self, body):
        path = os.path.join(self.tmp.name, "tool%d" % len(os.listdir(self.tmp.name)))
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, stat.S_IRWXU)
        return path

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_own_failures(self):
        cases = [
            ("exit 0", "TOOL_NO_OUTPUT"),
            ("kill -ABRT $$", "TOOL_NO_OUTPUT"),
            ("printf 'not json\\n'", "TOOL_BAD_OUTPUT"),
            ("printf '{\"ok\":true}'", "TOOL_BAD_OUTPUT"),              # no newline: cut short
            ("printf '{\"ok\":true}\\n{\"ok\":true}\\n'", "TOOL_BAD_OUTPUT"),
            ("printf '[1]\\n'", "TOOL_BAD_OUTPUT"),
            ("printf '{\"ok\":\"yes\"}\\n'", "TOOL_BAD_OUTPUT"),
            ("printf '{\"ok\":false,\"error\":\"BT_SOMETHING_NEW\",\"detail\":\"d\"}\\n'", "BT_SOMETHING_NEW"),
        ]
        for body, code in cases:
            with self.subTest(body=body):
                with self.assertRaises(vb.PrintError) as caught:
                    vb.run(["auth"], tool=self.script(body), timeout=10)
                self.assertEqual(caught.exception.code, code)
                self.assertTrue(caught.exception.message)

    def test_missing_tool(self):
        with self.assertRaises(vb.PrintError) as caught:
            vb.run(["auth"], tool=os.path.join(self.tmp.name, "absent"))
        self.assertEqual(caught.exception.code, "TOOL_MISSING")

    def test_its_own_timeout_ends_a_run_that_hangs(self):
        started = time.monotonic()
        with self.assertRaises(vb.PrintError) as caught:
            vb.run(["auth"], tool=self.script("exec sleep 30"), timeout=0.5)
        self.assertEqual(caught.exception.code, "TOOL_TIMEOUT")
        self.assertLess(time.monotonic() - started, 10)


class Decoding(unittest.TestCase):
    def test_status_bytes(self):
        cases = [
            # byte: answered, offline, waiting, feed, drawer high
            (18, (True, False, False, False, False)),
            (22, (True, False, False, False, True)),
            (26, (True, True, False, False, False)),
            (58, (True, True, True, False, False)),
            (90, (True, True, False, True, False)),
            (17, (False, False, False, False, False)),   # XON
            (19, (False, False, False, False, False)),   # XOFF
            (0, (False, False, False, False, False)),
            (255, (False, False, False, False, False)),
            (None, (False, False, False, False, False)),
        ]
        for byte, expected in cases:
            with self.subTest(byte=byte):
                s = vb.decode_status(byte)
                self.assertEqual((s.answered, s.offline, s.waiting_for_recovery, s.feed_button, s.drawer_pin_high),
                                 expected)

    def test_every_error_code_of_the_tool_has_a_message(self):
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        codes = set(re.findall(r"^\| `([A-Z_]+)` \|", readme, re.M))
        self.assertIn("BT_WRITE_FAIL", codes)
        self.assertEqual(codes - set(vb.MESSAGES), set())

    def test_worst_case_grows_with_the_status_wait_and_the_file(self):
        self.assertGreater(vb.worst_case_seconds(10000, 0, "linux"), vb.worst_case_seconds(3000, 0, "linux"))
        self.assertGreater(vb.worst_case_seconds(3000, 5000, "linux"), vb.worst_case_seconds(3000, 500, "linux"))
        self.assertGreater(vb.worst_case_seconds(3000, 0, "darwin"), 90)


if __name__ == "__main__":
    unittest.main()
