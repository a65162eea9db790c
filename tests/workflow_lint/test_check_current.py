"""check_current.py's lists, case by case: every retired label and every
Node 20 action major is refused, the current ones pass, a mention in a
comment is no use, and the copy for the linter maps only the labels newer
than the linter. A change to a list fails here until the table changes too."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_current  # noqa: E402

WORKFLOW = """name: t
on: push
jobs:
  j:
    runs-on: {runner}
    steps:
      - uses: {action}
"""


def run(text):
    with tempfile.NamedTemporaryFile("w", suffix=".yml", delete=False) as f:
        f.write(text)
    try:
        proc = subprocess.run([sys.executable, os.path.join(HERE, "check_current.py"), f.name],
                              capture_output=True, text=True)
        return proc.returncode, proc.stdout.replace(f.name, "FILE")
    finally:
        os.unlink(f.name)


class CheckCurrent(unittest.TestCase):
    def test_the_lists_as_checked(self):
        self.assertEqual(check_current.CHECKED, "2026-12-18")
        self.assertEqual(set(check_current.RETIRED_RUNNERS), {
            "ubuntu-18.04", "ubuntu-20.04", "windows-2019", "macos-11", "macos-12", "macos-13", "macos-13-large",
            "macos-13-xlarge", "macos-14", "macos-14-large", "macos-14-xlarge"})
        self.assertEqual(check_current.NODE20_UP_TO, {
            "actions/checkout": 4, "actions/upload-artifact": 5, "actions/download-artifact": 6, "actions/cache": 4})
        self.assertEqual(check_current.NEWER_THAN_LINTER, {"macos-15-intel": "macos-15-large"})

    def test_refused_and_passed(self):
        cases = [
            # (runner, action, exit status, what it says)
            ("macos-15", "actions/checkout@v5", 0, ""),
            ("macos-15-intel", "actions/upload-artifact@v6", 0, ""),
            ("ubuntu-latest", "actions/download-artifact@v7", 0, ""),
            ("windows-latest", "msys2/setup-msys2@v2", 0, ""),
            ("ubuntu-24.04", "actions/cache@v5", 0, ""),
            ("macos-15", "actions/checkout@v4", 1,
             "FILE:7: actions/checkout@v4 runs on Node 20; use v5 or later\n"),
            ("macos-15", "actions/upload-artifact@v5", 1,
             "FILE:7: actions/upload-artifact@v5 runs on Node 20; use v6 or later\n"),
            ("macos-15", "actions/download-artifact@v6", 1,
             "FILE:7: actions/download-artifact@v6 runs on Node 20; use v7 or later\n"),
            ("macos-15", "actions/cache/restore@v4", 1,
             "FILE:7: actions/cache@v4 runs on Node 20; use v5 or later\n"),
            ("macos-15", "actions/checkout@v2", 1,
             "FILE:7: actions/checkout@v2 runs on Node 20; use v5 or later\n"),
            ("macos-14", "actions/checkout@v5", 1, "FILE:5: runner label macos-14 was retired on 2026-11-02\n"),
            ("[macos-13, macos-15]", "actions/checkout@v5", 1,
             "FILE:5: runner label macos-13 was retired on 2025-12-04\n"),
            ("macos-14-intel-not-a-label", "actions/checkout@v5", 0, ""),
        ]
        for label in check_current.RETIRED_RUNNERS:
            cases.append((label, "actions/checkout@v5", 1, "FILE:5: runner label %s was retired on %s\n"
                          % (label, check_current.RETIRED_RUNNERS[label])))
        for runner, action, status, said in cases:
            with self.subTest(runner=runner, action=action):
                self.assertEqual(run(WORKFLOW.format(runner=runner, action=action)), (status, said))

    def test_comments_do_not_count(self):
        text = WORKFLOW.format(runner="macos-15  # was macos-14", action="actions/checkout@v5") \
            + "      # - uses: actions/checkout@v4\n"
        self.assertEqual(run(text), (0, ""))

    def test_copy_for_the_linter(self):
        text = WORKFLOW.format(runner="${{ matrix.r }}", action="actions/checkout@v5") \
            + "    strategy:\n      matrix:\n        r: [macos-15, macos-15-intel]\n"
        with tempfile.TemporaryDirectory() as folder:
            source, copy = os.path.join(folder, "in.yml"), os.path.join(folder, "out.yml")
            with open(source, "w") as f:
                f.write(text)
            subprocess.run([sys.executable, os.path.join(HERE, "check_current.py"), "--for-linter", source, copy],
                           check=True)
            with open(copy) as f:
                self.assertEqual(f.read(), text.replace("macos-15-intel", "macos-15-large"))


if __name__ == "__main__":
    unittest.main()
