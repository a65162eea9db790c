"""The Python caller (examples/clients/python) against the shared table of
stand-ins (cases.json, which the Node test reads too), against the simulator
and every row of the example-world table in docs/world.md. VEXLO_SIM_TOOL
names the simulator."""
import json
import os
import pathlib
import re
import shlex
import stat
import sys
import tempfile
import threading
import time
import types
import unittest
from unittest import mock

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "examples" / "clients" / "python"))
import vexlo_btprint as vb  # noqa: E402

SIM = os.environ.get("VEXLO_SIM_TOOL", "")
CASES = json.loads((ROOT / "tests" / "clients" / "cases.json").read_text(encoding="utf-8"))
WORLDS = ROOT / "examples" / "worlds"
RECEIPT = str(ROOT / "examples" / "receipt.escpos")


def python_name(name):
    """statusWaitMs -> status_wait_ms."""
    return re.sub(r"[A-Z]", lambda m: "_" + m.group(0).lower(), name)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
    env.update(extra)
    return env


def world(name):
    return clean_env(VEXLO_SIM_WORLD=str(WORLDS / name)) if name else clean_env()


def world_table():
    """(command words, environment, printed line) of each row of the
    example-world table in docs/world.md, paths made absolute."""
    text = (ROOT / "docs" / "world.md").read_text(encoding="utf-8")
    section = text.split("\n## Example worlds\n", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        if not line.startswith("| ") or line.startswith("| World ") or line.startswith("|---"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        command, printed = (c.removeprefix("`").removesuffix("`") for c in cells[2:])
        words = shlex.split(command)
        env = clean_env()
        while "=" in words[0]:
            name, value = words.pop(0).split("=", 1)
            env[name] = str(ROOT / value)
        args = [str(ROOT / w) if (ROOT / w).exists() and "/" in w else w for w in words[1:]]
        rows.append((args, env, printed))
    return rows


def gone(pid, within=5.0):
    """Whether the process is gone (or a zombie waiting for its reaper)
    within the given seconds."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


class StandIns(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def script(self, body):
        path = os.path.join(self.tmp.name, "tool%d" % len(os.listdir(self.tmp.name)))
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, stat.S_IRWXU)
        return path

    def test_the_shared_table(self):
        for case in CASES["standIns"]:
            with self.subTest(case["name"]):
                tool = self.script(case["body"])
                started = time.monotonic()
                try:
                    result = vb.run(case["args"], tool=tool, timeout=case.get("timeout", 10))
                except vb.PrintError as e:
                    self.assertNotIn("ok", case, "failed: %s" % e)
                    self.assertEqual(e.code, case["code"])
                    if "cause" in case:
                        self.assertEqual(e.cause, case["cause"])
                    else:
                        self.assertNotEqual(e.cause, "unknown")
                    self.assertTrue(e.message)
                else:
                    self.assertIn("ok", case, "succeeded: %r" % result)
                    self.assertEqual(result, case["ok"])
                if "within" in case:
                    self.assertLess(time.monotonic() - started, case["within"])
                if case.get("childGone"):
                    with open(tool + ".pid") as f:
                        self.assertTrue(gone(int(f.read())), "the stand-in's child still runs")

    def test_missing_tool(self):
        with self.assertRaises(vb.PrintError) as caught:
            vb.run(["auth"], tool=os.path.join(self.tmp.name, "absent"))
        self.assertEqual((caught.exception.code, caught.exception.cause), ("TOOL_MISSING", "tool-missing"))

    def test_the_arguments_reach_the_tool_as_given(self):
        # The stand-in leaves a mark that it ran and answers with its arguments.
        tool = self.script(": > \"$0.ran\"; printf '{\"ok\":false,\"error\":\"ARGS\",\"detail\":\"%s\"}\\n' \"$*\"")
        for case in CASES["arguments"]:
            with self.subTest(case):
                options = {python_name(k): v for k, v in case["options"].items()}
                call = (lambda: vb.scan(tool=tool, **options)) if case["call"] == "scan" else \
                    (lambda: vb.print_file("00:11:22:AA:BB:CC", "r.escpos", tool=tool, **options))
                if os.path.exists(tool + ".ran"):
                    os.remove(tool + ".ran")
                with self.assertRaises(vb.PrintError) as caught:
                    call()
                if "refused" in case:
                    self.assertEqual((caught.exception.code, caught.exception.detail, caught.exception.cause),
                                     ("BAD_ARGS", case["refused"], "bad-args"))
                    self.assertFalse(os.path.exists(tool + ".ran"), "the tool ran")
                else:
                    self.assertEqual(caught.exception.detail, case["args"])

    @unittest.skipUnless(sys.platform == "linux", "the table holds the Linux figures")
    def test_each_call_waits_for_the_worst_case_of_its_own_arguments(self):
        # A wait for the tool that gives up at once: the timeout shows in the
        # detail, and the stand-in that hangs is ended.
        class GivesUp(threading.Event):
            def wait(self, timeout=None):
                return False
        impatient = types.SimpleNamespace(Thread=threading.Thread, Event=GivesUp)
        tool = self.script("exec sleep 30")
        for case in CASES["arguments"]:
            if "refused" in case:
                continue
            with self.subTest(case):
                options = {python_name(k): v for k, v in case["options"].items()}
                with mock.patch.object(vb, "threading", impatient), self.assertRaises(vb.PrintError) as caught:
                    if case["call"] == "scan":
                        vb.scan(tool=tool, **options)
                    else:
                        vb.print_file("00:11:22:AA:BB:CC", "r.escpos", tool=tool, **options)
                self.assertEqual((caught.exception.code, caught.exception.detail),
                                 ("TOOL_TIMEOUT", "no result after %g s" % case["linuxTimeout"]))

    def test_the_output_bound(self):
        # A line of exactly the bound is read; one byte more is a flood.
        for size, code in ((vb.MAX_OUTPUT, "BT_X"), (vb.MAX_OUTPUT + 1, "TOOL_BAD_OUTPUT")):
            with self.subTest(size=size):
                pad = size - len('{"ok":false,"error":"BT_X","detail":""}\n')
                tool = self.script("printf '{\"ok\":false,\"error\":\"BT_X\",\"detail\":\"'; head -c %d /dev/zero | tr '\\0' a;"
                                   " printf '\"}\\n'" % pad)
                with self.assertRaises(vb.PrintError) as caught:
                    vb.run(["auth"], tool=tool, timeout=20)
                self.assertEqual(caught.exception.code, code)


class Decoding(unittest.TestCase):
    def test_details(self):
        for case in CASES["details"]:
            with self.subTest(case["detail"]):
                parsed = vb.parse_detail(case["detail"])
                self.assertEqual(parsed.__dict__ if parsed else None, case["parsed"])

    def test_causes_and_retry(self):
        for case in CASES["causes"]:
            with self.subTest(code=case["code"], detail=case["detail"]):
                e = vb.PrintError(case["code"], case["detail"], case.get("result"))
                self.assertEqual((e.cause, e.retry), (case["cause"], case["retry"]))
                self.assertEqual(e.message, vb.CAUSES[case["cause"]].message)

    def test_every_error_code_of_the_tool_has_a_cause(self):
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        codes = set(re.findall(r"^\| `([A-Z_]+)` \|", readme, re.M))
        self.assertIn("BT_WRITE_FAIL", codes)
        self.assertEqual({c for c in codes if vb.explain(c) == "unknown"}, set())
        errors = (ROOT / "docs" / "errors.md").read_text(encoding="utf-8")
        self.assertEqual({c for c in codes if "### `%s`" % c not in errors}, set())

    def test_status_bytes(self):
        for case in CASES["statusBytes"]:
            with self.subTest(byte=case["byte"]):
                s = vb.decode_status(case["byte"])
                self.assertEqual((s.answered, s.offline, s.waiting_for_recovery, s.feed_button, s.drawer_pin_high),
                                 (case["answered"], case["offline"], case["waiting"], case["feed"], case["drawerHigh"]))

    def test_the_worst_case_is_the_documented_sum(self):
        for case in CASES["worstCase"]:
            with self.subTest(case):
                figure = vb.worst_case_seconds(case["command"], case.get("statusWaitMs"), case.get("size", 0),
                                               case.get("channel"), case["platform"], case.get("transport", "classic"),
                                               case.get("writeType"), case.get("scanSeconds", vb.DEFAULT_SCAN_SECONDS))
                self.assertAlmostEqual(figure, case["seconds"], places=6)

    def test_the_readme_gives_the_same_worst_case(self):
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        table = readme.split("\n| System | Worst case | Made of |\n", 1)[1].split("\n\n", 1)[0]
        rows = re.findall(r"^\| ([^|]+) \| about (\d+) s \|", table, re.M)
        self.assertEqual([name for name, _ in rows], [row["row"] for row in CASES["readmeRows"]])
        for (name, figure), row in zip(rows, CASES["readmeRows"]):
            for platform in row["platforms"]:
                with self.subTest(name, platform=platform):
                    seconds = vb.worst_case_seconds(row["command"], None, row.get("size", 0), None, platform,
                                                    row.get("transport", "classic"))
                    self.assertEqual(int(figure), round(seconds - vb.START_SECONDS))


class TheCallersThatCannotRunHere(unittest.TestCase):
    """The Swift and C# callers cannot be built here; what can be read of
    them must agree with the callers that are tested."""

    def source(self, name):
        return (ROOT / "examples" / "clients" / name).read_text(encoding="utf-8")

    def test_the_same_causes_retry_rules_and_status_tables(self):
        swift, csharp = self.source("swift/VexloBtprint.swift"), self.source("csharp/VexloBtprint.cs")
        expected = {k: c.retry for k, c in vb.CAUSES.items()}
        found = {
            "swift": dict(re.findall(r'"([a-z-]+)": Cause\(message: "[^"]*", retry: "([a-z-]+)"\)', swift)),
            "csharp": dict(re.findall(r'\["([a-z-]+)"\] = new\("[^"]*"(?:\s*\+\s*"[^"]*")*, "([a-z-]+)"\)', csharp)),
        }
        for language, causes in found.items():
            with self.subTest(language):
                self.assertEqual(causes, expected)
        for table, pattern in ((vb.CHANNEL_CAUSES, "channelCauses|ChannelCauses"),
                               (vb.CONNECT_CAUSES, "connectCauses|ConnectCauses")):
            for language, text in (("swift", swift), ("csharp", csharp)):
                with self.subTest(language, table=pattern):
                    block = re.search(r"(?:%s)\b[^=]*=\s*(?:new\(\))?\s*[\[{](.*?)\n\s*[\]}]" % pattern, text, re.S)
                    self.assertIsNotNone(block)
                    pairs = dict(re.findall(r'"(0xe[0-9a-f]{7})"\]? *[:=] *"([a-z-]+)"', block.group(1)))
                    self.assertEqual(pairs, table)
        self.assertIn(vb.DETAIL.pattern, swift.replace("\n", ""))
        self.assertIn(vb.DETAIL.pattern.replace("/", "/"), csharp)

    def test_every_swift_snippet_catches_every_error(self):
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        snippets = re.findall(r"```swift\n(.*?)```", readme, re.S)
        header = re.sub(r"^// ?", "", self.source("swift/VexloBtprint.swift").split("\nimport ", 1)[0], flags=re.M)
        for text in snippets + [header]:
            with self.subTest(text[:40]):
                self.assertIn("catch let error as VexloBtprint.PrintError", text)
                self.assertRegex(text, r"\} catch \{")

    def test_the_same_le_calls_refusal_members_and_figures(self):
        for name, system in (("swift/VexloBtprint.swift", "darwin"), ("csharp/VexloBtprint.cs", "win32")):
            text = self.source(name)
            with self.subTest(name):
                self.assertIn('"%s"' % vb.LE_CHANNEL_REFUSED, text)
                for word in ('"--transport"', '"--write-type"', '"--seconds"', '"addressType"', '"services"', '"rssi"',
                             '"service"', '"writeType"', "20"):
                    self.assertIn(word, text)
                # The figures of the header are the tested callers' for that system.
                le = re.search(r"^// Over LE, .*?about (\d+) s", text, re.S | re.M)
                scan = re.search(r"about (\d+) s by default", text)
                self.assertEqual(int(le.group(1)),
                                 round(vb.worst_case_seconds("print", size=20, system=system, transport="le")
                                       - vb.START_SECONDS))
                self.assertEqual(int(scan.group(1)), round(vb.worst_case_seconds("scan", system=system) - vb.START_SECONDS))

    def test_the_csharp_caller_starts_the_tool_hidden_and_kills_its_tree(self):
        csharp = self.source("csharp/VexloBtprint.cs")
        for text in ("CreateNoWindow = true", "UseShellExecute = false", "Kill(entireProcessTree: true)",
                     "new UTF8Encoding(false, throwOnInvalidBytes: true)"):
            self.assertIn(text, csharp)


@unittest.skipUnless(SIM, "VEXLO_SIM_TOOL is not set")
class AgainstTheSimulator(unittest.TestCase):
    def test_every_example_world(self):
        rows = world_table()
        self.assertGreater(len(rows), 10)
        for args, env, printed in rows:
            with self.subTest(args=args, world=env.get("VEXLO_SIM_WORLD")):
                line = json.loads(printed)
                try:
                    result = vb.run(args, tool=SIM, env=env, timeout=30)
                except vb.PrintError as e:
                    self.assertFalse(line["ok"], "failed: %s" % e)
                    self.assertEqual(e.code, line["error"])
                    self.assertEqual(e.result, line)
                    self.assertNotIn(e.cause, ("unknown", "tool-bad-output"))
                else:
                    self.assertEqual(result, line)

    def test_the_status_wait_and_the_channel_reach_the_simulator(self):
        silent = "00:11:22:AA:BB:20"
        self.assertEqual(vb.print_file(silent, RECEIPT, env=world("silent-printer.json"), tool=SIM)["ms"], 3800)
        self.assertEqual(vb.print_file(silent, RECEIPT, status_wait_ms=1000, env=world("silent-printer.json"),
                                       tool=SIM)["ms"], 1800)
        kitchen = "00:11:22:AA:BB:10"
        self.assertEqual(vb.print_file(kitchen, RECEIPT, channel=2, env=world("sdp-query.json"), tool=SIM)["channel"], 2)
        with self.assertRaises(vb.PrintError) as caught:
            vb.print_file(kitchen, RECEIPT, channel=3, env=world("sdp-query.json"), tool=SIM)
        self.assertEqual((caught.exception.code, caught.exception.result["channel"]), ("BT_CHANNEL_FAIL", 3))

    def test_scan_and_an_le_print(self):
        env = world("le-printers.json")
        printers = [d["address"] for d in vb.scan(tool=SIM, env=env) if d["printer"]]
        self.assertEqual(printers, ["C0:11:22:33:44:10", "C0:11:22:33:44:20"])
        result = vb.print_file(printers[0], RECEIPT, transport="le", write_type="command", tool=SIM, env=env)
        self.assertEqual((result["transport"], result["writeType"], "channel" in result), ("le", "command", False))
        with self.assertRaises(vb.PrintError) as caught:
            vb.print_file("C0:11:22:33:44:30", RECEIPT, transport="le", tool=SIM, env=env)
        self.assertEqual((caught.exception.code, caught.exception.cause), ("BT_NOT_FOUND", "printer-unreachable"))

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
                vb.run(["auth"], tool=SIM, env=clean_env(VEXLO_SIM_WORLD=broken.name))
        self.assertEqual(caught.exception.code, "TOOL_NO_OUTPUT")
        self.assertIn("exit status 2", caught.exception.detail)


if __name__ == "__main__":
    unittest.main()
