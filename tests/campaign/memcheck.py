#!/usr/bin/python3
"""A handful of whole runs of vexlo-btprint-sim under valgrind's memcheck:
auth, list, prints that succeed and fail, late callbacks, bad arguments.
Each must end with status 0 (valgrind's 99 means it found an error or a
definite leak) and its expected result.

  memcheck.py --tool build/default/bin/vexlo-btprint-sim
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

VALGRIND_ERROR = 99

PRINTER = {
    "name": "Receipt Printer", "address": "00-11-22-aa-bb-cc", "classMajor": 6, "classMinor": 32,
    "sppRecord": {"status": 0, "channel": 1}, "rfcomm": {"mtu": 600}, "printer": {"statusReply": [18]},
}
WORLDS = {
    "default": None,  # the simulator's own default world
    "odd list": {"authorization": 0, "devices": [
        {"notADevice": True}, PRINTER,
        {"name": None, "address": None, "classMajor": 6, "classMinor": 32, "sppRecord": None,
         "services": ["notARecord", {"status": 0, "channel": 4}]},
        {"name": "Headset", "address": "00-11-22-aa-bb-01", "classMajor": 4, "classMinor": 1}]},
    "write fails": {"devices": [dict(PRINTER, rfcomm={"mtu": 600, "writeFailAtCall": 2})]},
    # The query answers after the tool stopped waiting, and the printer
    # never answers: both waits run out, and the completion comes late.
    "late callbacks": {"devices": [dict(PRINTER, sppRecord=None, services=None,
                                        sdpQuery={"completeAfterMs": 9000},
                                        printer={"statusReply": [], "sends": [{"atMs": 5000, "bytes": [1]}]})]},
    "printer hangs up": {"devices": [dict(PRINTER, printer={"closeAfterBytes": 1500})]},
}

# (name, world, arguments, expected "ok" or error code)
CASES = [
    ("auth", "default", ["auth"], "ok"),
    ("list", "default", ["list"], "ok"),
    ("list of odd entries", "odd list", ["list"], "ok"),
    ("print", "default", ["print", "00:11:22:AA:BB:CC", "@FILE@"], "ok"),
    ("print with waits", "late callbacks", ["print", "00:11:22:aa:bb:cc", "@FILE@", "--status-wait", "300"], "ok"),
    ("failing print", "write fails", ["print", "00-11-22-aa-bb-cc", "@FILE@"], "BT_WRITE_FAIL"),
    ("printer closes mid-transfer", "printer hangs up", ["print", "00-11-22-aa-bb-cc", "@FILE@"], "BT_WRITE_FAIL"),
    ("missing file", "default", ["print", "00:11:22:AA:BB:CC", "@MISSING@"], "BT_FILE"),
    ("no arguments", "default", [], "BAD_ARGS"),
    ("unknown command", "default", ["\udcff--channel"], "BAD_ARGS"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--valgrind", default="valgrind")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="vexlo-memcheck-") as folder:
        data = os.path.join(folder, "receipt.bin")
        with open(data, "wb") as out:
            out.write(bytes(range(256)) * 10)
        worlds = {}
        for name, world in WORLDS.items():
            if world is not None:
                worlds[name] = os.path.join(folder, name.replace(" ", "-") + ".json")
                with open(worlds[name], "w", encoding="utf-8") as out:
                    json.dump(world, out)
        # Started all at once: valgrind is slow, the runs are independent.
        running = []
        for number, (name, world, args, expected) in enumerate(CASES):
            argv = [os.fsencode(arg) for arg in args]
            argv = [os.fsencode(data) if arg == b"@FILE@" else arg for arg in argv]
            argv = [os.fsencode(os.path.join(folder, "missing.bin")) if arg == b"@MISSING@" else arg for arg in argv]
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                   "VEXLO_SIM_TRACE": os.path.join(folder, "trace-%d.jsonl" % number)}
            if worlds.get(world):
                env["VEXLO_SIM_WORLD"] = worlds[world]
            command = [options.valgrind, "-q", "--error-exitcode=%d" % VALGRIND_ERROR, "--leak-check=full",
                       "--errors-for-leak-kinds=definite", options.tool] + argv
            process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            running.append((name, expected, process))
        failed = 0
        for name, expected, process in running:
            stdout, stderr = process.communicate(timeout=600)
            problem = None
            if process.returncode != 0:
                problem = "exit status %d" % process.returncode
            else:
                try:
                    result = json.loads(stdout)
                    outcome = "ok" if result.get("ok") is True else result.get("error")
                    if outcome != expected or stdout.count(b"\n") != 1:
                        problem = "result %r, expected %s" % (stdout, expected)
                except ValueError:
                    problem = "output is not JSON: %r" % stdout
            if problem:
                failed += 1
                print("FAILED %s: %s\n%s" % (name, problem, stderr.decode("utf-8", "replace")))
            else:
                print("ok %s" % name)
        print("memcheck: %d passed, %d failed" % (len(running) - failed, failed))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
