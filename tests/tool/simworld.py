"""Runs vexlo-btprint-sim in a world of the test's making and reads back
what it wrote: the exit status, the raw output bytes, the parsed result and
the trace of platform calls."""
import json
import os
import shlex
import subprocess
import tempfile
import unittest

TOOL = os.environ.get("VEXLO_SIM_TOOL", "")
# A program that runs the tool, with its own arguments, such as the script
# that runs a Windows build under Wine; empty to run the tool directly.
RUNNER = shlex.split(os.environ.get("VEXLO_SIM_RUNNER", ""))


def tool_command(*args):
    """The command line that runs the tool with args."""
    return RUNNER + [TOOL, *args]

# Addresses used across the tests.
PRINTER = "00-11-22-aa-bb-cc"
PRINTER_TYPED = "00:11:22:AA:BB:CC"
PRINTER_PRETTY = "00:11:22:AA:BB:CC"


def printer(**fields):
    """A paired receipt printer of Imaging/Printer class, SPP on channel 1."""
    device = {
        "name": "Receipt Printer",
        "address": PRINTER,
        "paired": True,
        "classMajor": 6,
        "classMinor": 0x20,
        "sppRecord": {"status": 0, "channel": 1},
        "printer": {"statusReply": [18]},
    }
    device.update(fields)
    return device


class Run:
    def __init__(self, returncode, stdout, stderr, trace):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.trace = trace

    @property
    def result(self):
        return json.loads(self.stdout.decode("utf-8"))

    def ops(self, *names, device=None):
        """The trace entries of the named operations, in order."""
        return [e for e in self.trace
                if (not names or e["op"] in names) and (device is None or e.get("device") == device)]

    def op_names(self, skip=("runLoopSlice",)):
        return [e["op"] for e in self.trace if e["op"] not in skip and e["op"] != "printerSummary"]

    def received(self, device=PRINTER):
        """The bytes the device's printer took in, write by write."""
        return [bytes.fromhex(e["data"]) for e in self.ops("writeSync", device=device)
                if e["status"] == 0 and "data" in e]


def run(args, world=None, files=None):
    """Runs the tool with args (str or bytes) in world (a dict, or None for the
    built-in default world). files maps names to bytes; "{name}" in an
    argument is replaced by that file's path, "{tmp}" by their folder."""
    if not TOOL:
        raise unittest.SkipTest("VEXLO_SIM_TOOL is not set")
    with tempfile.TemporaryDirectory() as tmp:
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
        trace_path = os.path.join(tmp, "trace.jsonl")
        env["VEXLO_SIM_TRACE"] = trace_path
        if world is not None:
            world_path = os.path.join(tmp, "world.json")
            with open(world_path, "w", encoding="utf-8") as f:
                json.dump(world, f)
            env["VEXLO_SIM_WORLD"] = world_path
        paths = {}
        for name, data in (files or {}).items():
            paths[name] = os.path.join(tmp, name)
            with open(paths[name], "wb") as f:
                f.write(data)
        argv = [os.fsencode(a) for a in tool_command()]
        for a in args:
            if isinstance(a, str):
                for name, path in paths.items():
                    a = a.replace("{" + name + "}", path)
                a = a.replace("{tmp}", tmp)
                a = os.fsencode(a)
            argv.append(a)
        proc = subprocess.run(argv, env=env, capture_output=True, timeout=60)
        trace = []
        if os.path.exists(trace_path):
            with open(trace_path, encoding="utf-8") as f:
                trace = [json.loads(line) for line in f if line.strip()]
        return Run(proc.returncode, proc.stdout, proc.stderr, trace)


class ToolTestCase(unittest.TestCase):
    def assertOneLine(self, r):
        """Exit status 0 and exactly one line, ending in one newline."""
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.endswith(b"\n"), r.stdout)
        self.assertEqual(r.stdout.count(b"\n"), 1, r.stdout)
        return r.result

    def assertFailure(self, r, error, detail=None):
        result = self.assertOneLine(r)
        self.assertIs(result["ok"], False, result)
        self.assertEqual(result["error"], error, result)
        if detail is not None:
            self.assertEqual(result["detail"], detail)
        return result
