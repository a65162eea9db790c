"""World files the simulator must refuse: whole runs, each ending promptly
with one line on standard error, exit status 2 and nothing on standard
output."""

import os
import resource
import subprocess
import tempfile
import unittest

from simworld import RUNNER, TOOL, tool_command

# A refusal comes at once; a run that takes this long has hung.
HANG_BOUND_SECONDS = 20

# The largest world file the simulator reads (docs/world.md).
LARGEST_WORLD = 64 << 20
TOO_LARGE = 'larger than 64 MiB (67108864 bytes), the most a world file may hold'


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
            # name, file bytes (None: a FIFO nobody writes to; a number: a sparse file of that size),
            # what the line says after the file's name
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
            ("a signal that is no stop signal", b'{"signals": [{"atMs": 5, "name": "SIGKILL"}]}',
             'signals[0].name: expected "SIGTERM", "SIGINT" or "SIGHUP", got "SIGKILL"'),
            ("signals that are no list", b'{"signals": {"atMs": 5}}',
             'signals: expected an array of {"atMs", "name"} objects, got {"atMs":5}'),
            ("a signal before the run", b'{"signals": [{"atMs": -1}]}',
             "signals[0].atMs: expected a number of milliseconds from 0 to 1000000000000, got -1"),
            ("a number too large for a double", b'{"devices": [{"costMs": {"writeSync": 1e400}}]}',
             "not valid JSON: number overflow parsing '1e400'"),
            ("a Bluetooth state it does not know", b'{"bluetooth": "unplugged"}',
             'bluetooth: expected "on", "off" or "none", got "unplugged"'),
            # Refused by its size, before a byte of it is read: reading either
            # would take long, and holding the larger one could not succeed.
            ("a sparse world of 100 GB", 100 * 10**9, TOO_LARGE),
            ("a sparse world one byte over the bound", LARGEST_WORLD + 1, TOO_LARGE),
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
                    elif isinstance(data, int):
                        # A sparse file of that size: nothing of it is written.
                        with open(path, "wb") as out:
                            out.truncate(data)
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

    def test_a_world_too_large_for_memory_is_refused_not_aborted(self):
        # 60 MiB of one array of zeros, within the size bound: its document
        # takes some 1 GB, more than the process may have.
        if not TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        if RUNNER:
            self.skipTest("no address-space limit to hand a Windows build")
        cache = os.path.join(os.path.dirname(os.path.dirname(TOOL)), "CMakeCache.txt")
        if os.path.exists(cache) and "VEXLO_SANITIZE:BOOL=ON" in open(cache).read():
            self.skipTest("a sanitized build reserves its shadow memory and cannot start under the limit")
        limit = 400 << 20

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "zeros.json")
            zeros = (60 << 20) // 2
            with open(path, "wb") as out:
                out.write(b"[" + b"0," * (zeros - 1) + b"0]")
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
            env["VEXLO_SIM_WORLD"] = path
            proc = subprocess.run(tool_command("list"), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=HANG_BOUND_SECONDS, preexec_fn=limited)
            self.assertEqual(proc.returncode, 2, proc)
            self.assertEqual(proc.stdout, b"")
            self.assertEqual(proc.stderr, ('vexlo-btprint-sim: world file "%s": too large to hold in memory\n' % path).encode())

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
