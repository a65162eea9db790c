"""World files the simulator must refuse: whole runs, each ending promptly
with one line on standard error, exit status 2 and nothing on standard
output."""

import os
import subprocess
import tempfile
import unittest

from simworld import RUNNER, TOOL, tool_command

# A refusal comes at once; a run that takes this long has hung.
HANG_BOUND_SECONDS = 20


class WorldRefusalTest(unittest.TestCase):
    def refusal(self, world_path):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
        env["VEXLO_SIM_WORLD"] = world_path
        proc = subprocess.run(tool_command("list"), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=HANG_BOUND_SECONDS)
        return proc

    def test_each_bad_world_is_one_line_and_exit_2(self):
        if not TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        cases = [
            # name, file bytes (None: a FIFO nobody writes to), what the line says after the file's name
            ("nested 50 000 deep", b"[" * 50000 + b"]" * 50000, "not valid JSON: nested deeper than 64 levels"),
            ("nested 50 000 deep in a field", b'{"devices": ' + b"[" * 50000 + b"]" * 50000 + b"}",
             "not valid JSON: nested deeper than 64 levels"),
            ("a NUL byte after the document", b'{"devices": []}\x00{"devices": 5}',
             "not valid JSON: a NUL byte at line 1, column 16"),
            ("a NUL byte inside it", b'{"devices": [\n\x00]}', "not valid JSON: a NUL byte at line 2, column 1"),
            ("a field twice at the top", b'{"devices": [], "devices": [{}]}', 'top level: field "devices" appears twice'),
            ("a field twice in a device", b'{"devices": [{}, {"name": "a", "name": "b"}]}',
             'devices[1]: field "name" appears twice'),
            ("a field twice further down", b'{"devices": [{"rfcomm": {"mtu": 1, "mtu": 2}}]}',
             'devices[0].rfcomm: field "mtu" appears twice'),
            ("a Bluetooth state that is none of the three", b'{"bluetooth": "blocked"}',
             'bluetooth: expected "on", "off" or "none", got "blocked"'),
            ("a Bluetooth state that is no string", b'{"bluetooth": false}',
             'bluetooth: expected "on", "off" or "none", got false'),
            ("a number too large for a double", b'{"devices": [{"costMs": {"writeSync": 1e400}}]}',
             "not valid JSON: number overflow parsing '1e400'"),
        ]
        if not RUNNER:
            # Windows has no FIFOs to hand a Windows build.
            cases.append(("a FIFO with no writer", None, "cannot be read: not a regular file"))
        with tempfile.TemporaryDirectory() as folder:
            for name, data, message in cases:
                with self.subTest(name):
                    path = os.path.join(folder, "world-%d" % cases.index((name, data, message)))
                    if data is None:
                        os.mkfifo(path)
                    else:
                        with open(path, "wb") as out:
                            out.write(data)
                    proc = self.refusal(path)
                    self.assertEqual(proc.returncode, 2, proc)
                    self.assertEqual(proc.stdout, b"")
                    stderr = proc.stderr
                    if RUNNER:
                        # Standard error keeps Windows' text mode: the line ends in "\r\n" there.
                        stderr = stderr.replace(b"\r\n", b"\n")
                    self.assertEqual(stderr, ('vexlo-btprint-sim: world file "%s": %s\n' % (path, message)).encode())

    def test_a_trace_file_that_cannot_be_created_is_refused(self):
        # A run whose trace is asked for but cannot be written is no test
        # run at all: refused like a bad world, before any command.
        if not TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "no-such-folder", "trace")
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
            env["VEXLO_SIM_TRACE"] = path
            proc = subprocess.run(tool_command("auth"), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=HANG_BOUND_SECONDS)
            self.assertEqual(proc.returncode, 2, proc)
            self.assertEqual(proc.stdout, b"")
            self.assertFalse(os.path.exists(os.path.dirname(path)))
        stderr = proc.stderr.replace(b"\r\n", b"\n") if RUNNER else proc.stderr
        prefix = ('vexlo-btprint-sim: trace file "%s": cannot be created: ' % path).encode()
        if RUNNER:
            # The system's words for the cause are Windows' own there.
            self.assertTrue(stderr.startswith(prefix) and stderr.endswith(b"\n"), stderr)
            self.assertEqual(stderr.count(b"\n"), 1, stderr)
        else:
            self.assertEqual(stderr, prefix + b"No such file or directory\n")


if __name__ == "__main__":
    unittest.main()
