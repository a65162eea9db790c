"""Every row of the example-world table in docs/world.md, run as written:
the command from the top of the repository, the output compared byte for byte
with the line the table shows. The table is read from the doc itself, so the
doc cannot drift from what the shipped worlds do."""
import json
import os
import pathlib
import shlex
import subprocess
import unittest

from simworld import TOOL, tool_command

ROOT = pathlib.Path(__file__).resolve().parents[2]
WORLDS = ROOT / "examples" / "worlds"


def table_rows():
    """(world cell, command, line) of each row under "## Example worlds"."""
    text = (ROOT / "docs" / "world.md").read_text(encoding="utf-8")
    section = text.split("\n## Example worlds\n", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        if not line.startswith("| ") or line.startswith("| World ") or line.startswith("|---"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        if len(cells) != 4:
            raise AssertionError("a table row without four cells: " + line)
        command, printed = (c.removeprefix("`").removesuffix("`") for c in cells[2:])
        rows.append((cells[0].strip("`"), command, printed))
    return rows


def run_row(command):
    """Runs the command as a shell would: leading NAME=value words set the
    environment, vexlo-btprint-sim is the built simulator."""
    words = shlex.split(command)
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
    while "=" in words[0]:
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    if words[0] != "vexlo-btprint-sim":
        raise AssertionError("a command that does not run the simulator: " + command)
    return subprocess.run(tool_command(*words[1:]), cwd=ROOT, env=env, capture_output=True, timeout=60), env


class ExampleWorldTable(unittest.TestCase):
    def setUp(self):
        if not TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")

    def test_every_row_prints_its_line(self):
        rows = table_rows()
        self.assertGreater(len(rows), 10)
        for world, command, printed in rows:
            with self.subTest(command=command):
                proc, env = run_row(command)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, b"")
                self.assertEqual(proc.stdout, printed.encode("utf-8") + b"\n")
                self.assertIn("ok", json.loads(proc.stdout))
                # The row's world cell names the file the command runs in.
                used = env.get("VEXLO_SIM_WORLD")
                self.assertEqual(pathlib.Path(used).name if used else "built in", world)

    def test_every_shipped_world_has_a_row(self):
        documented = {pathlib.Path(w).name for w, _, _ in table_rows()}
        shipped = {p.name for p in WORLDS.glob("*.json")}
        self.assertEqual(shipped - documented, set())


if __name__ == "__main__":
    unittest.main()
