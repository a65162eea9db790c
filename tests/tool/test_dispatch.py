"""The command word, the failures of the command line and `auth`, byte for byte."""
import unittest

from simworld import RUNNER, ToolTestCase, run


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False

USAGE = b"usage: vexlo-btprint auth | list | print <address> <file> [--channel N] [--status-wait ms]"


class CommandLine(ToolTestCase):
    def test_exact_lines(self):
        cases = [
            ([], b'{"detail":"' + USAGE + b'","error":"BAD_ARGS","ok":false}\n'),
            (["AUTH"], b'{"detail":"unknown command AUTH","error":"BAD_ARGS","ok":false}\n'),
            (["Auth"], b'{"detail":"unknown command Auth","error":"BAD_ARGS","ok":false}\n'),
            (["auth "], b'{"detail":"unknown command auth ","error":"BAD_ARGS","ok":false}\n'),
            (["au"], b'{"detail":"unknown command au","error":"BAD_ARGS","ok":false}\n'),
            ([""], b'{"detail":"unknown command ","error":"BAD_ARGS","ok":false}\n'),
            (["--channel", "3", "auth"],
             b'{"detail":"unknown command --channel","error":"BAD_ARGS","ok":false}\n'),
            (["print"],
             b'{"detail":"print <address> <file> [--channel N] [--status-wait ms]","error":"BAD_ARGS","ok":false}\n'),
            (["auth"], b'{"authorization":"allowed","ok":true}\n'),
            (["auth", "list", "--channel", "x"], b'{"authorization":"allowed","ok":true}\n'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, expected)
                self.assertEqual(r.stderr, b"")

    def test_odd_bytes_in_the_command_word_stay_valid_json(self):
        cases = [
            # control characters are escaped, a solidus gets a backslash
            (b"a\tb\x01/", b'{"detail":"unknown command a\\tb\\u0001\\/","error":"BAD_ARGS","ok":false}\n'),
            (b'q"\\', b'{"detail":"unknown command q\\"\\\\","error":"BAD_ARGS","ok":false}\n'),
            # Korean stays raw UTF-8
            ("인쇄".encode(), b'{"detail":"unknown command \xec\x9d\xb8\xec\x87\x84","error":"BAD_ARGS","ok":false}\n'),
            # invalid UTF-8 becomes U+FFFD, one for each maximal ill-formed part
            (b"x\xff\xe0\x80y\xed\xa0\x80\xe4\xb8",
             b'{"detail":"unknown command x' + b"\xef\xbf\xbd" * 3 + b"y" + b"\xef\xbf\xbd" * 4
             + b'","error":"BAD_ARGS","ok":false}\n'),
        ]
        for arg, expected in cases:
            with self.subTest(arg=arg):
                if RUNNER and not is_utf8(arg):
                    # A Windows program gets its command line as UTF-16, so
                    # ill-formed bytes are replaced by the runner before the
                    # tool sees them, by the runner's own rule.
                    self.skipTest("ill-formed UTF-8 never reaches a Windows program")
                r = run([arg])
                self.assertEqual(r.stdout, expected)
                # and an independent decoder agrees on the replacement
                self.assertEqual(r.result["detail"], "unknown command " + arg.decode("utf-8", errors="replace"))

    def test_version_is_only_the_exact_first_argument(self):
        import pathlib
        import re
        cmake = (pathlib.Path(__file__).parents[2] / "CMakeLists.txt").read_text(encoding="utf-8")
        version = re.search(r"project\(vexlo-btprint VERSION (\d+\.\d+\.\d+)", cmake).group(1)
        line = b'{"ok":true,"version":"' + version.encode() + b'"}\n'
        unknown = b'{"detail":"unknown command %s","error":"BAD_ARGS","ok":false}\n'
        cases = [
            (["--version"], line),
            (["--version", "print", "x"], line),
            (["--Version"], unknown % b"--Version"),
            (["--version "], unknown % b"--version "),
            (["-version"], unknown % b"-version"),
            (["version"], unknown % b"version"),
            (["-V"], unknown % b"-V"),
            (["--help"], unknown % b"--help"),
            (["auth", "--version"], b'{"authorization":"allowed","ok":true}\n'),
            (["print", "--version"],
             b'{"detail":"print <address> <file> [--channel N] [--status-wait ms]","error":"BAD_ARGS","ok":false}\n'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, expected, b""))
        self.assertEqual(run(["--version"]).result, {"ok": True, "version": version})

    def test_list_ignores_further_arguments(self):
        world = {"devices": [{"name": "P", "address": "00-11-22-aa-bb-cc", "paired": True, "classMajor": 6,
                              "classMinor": 0x20, "sppRecord": {"status": 0, "channel": 3}}]}
        expected = (b'{"authorization":"allowed","devices":[{"address":"00:11:22:AA:BB:CC","channel":3,'
                    b'"connected":false,"name":"P","printer":true}],"ok":true}\n')
        for args in (["list"], ["list", "extra", "--channel", "2"], ["list", "--status-wait", "x", "y"]):
            with self.subTest(args=args):
                r = run(args, world=world)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, expected, b""))


class Auth(ToolTestCase):
    def test_permission_names(self):
        cases = [
            (0, "notDetermined"), (1, "restricted"), (2, "denied"), (3, "allowed"),
            (4, "unknown"), (-1, "unknown"), (2**63 - 1, "unknown"), (-2**63, "unknown"),
        ]
        for value, name in cases:
            with self.subTest(value=value):
                r = run(["auth"], world={"authorization": value})
                expected = b'{"authorization":"' + name.encode() + b'","ok":true}\n'
                self.assertEqual(r.stdout, expected)
                self.assertEqual(len(r.ops("authorization")), 1)


class Output(ToolTestCase):
    def test_closed_stdout_still_exits_zero(self):
        import os
        import subprocess
        from simworld import TOOL, tool_command
        if not TOOL:
            self.skipTest("no tool")
        if RUNNER:
            # The runner holds the tool's standard output itself.
            self.skipTest("a runner stands between the tool and this standard output")
        # A reader that is gone before the tool writes.
        read_end, write_end = os.pipe()
        os.close(read_end)
        proc = subprocess.run(tool_command("auth"), stdout=write_end, stderr=subprocess.PIPE, timeout=30)
        os.close(write_end)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stderr, b"")
        # Standard output closed outright.
        proc = subprocess.run(tool_command("auth"), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=30, close_fds=True, preexec_fn=lambda: os.close(1))
        self.assertEqual(proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
