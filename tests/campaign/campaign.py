#!/usr/bin/python3
"""A seeded random campaign of whole runs of vexlo-btprint-sim.

Every run gets a random command line, print file and simulated world, drawn
from its own generator seeded by (seed, run index), so any run can be
replayed alone. Each run must exit 0 with exactly one compact JSON line whose
keys are in byte order; its result must have the envelope of its command or
error code, equal the documented answer wherever that follows from the
inputs alone, and agree with the world's trace: connections and channels
opened and closed once and in order, nothing used after its close, the
printer given a prefix of the file (all of it and then the status request
on success), the waits and timings as the result reports them.

  campaign.py --tool build/default/bin/vexlo-btprint-sim --runs 3000 --seed 1
  campaign.py --tool ... --seed 1 --only 1234 --keep case   # replay one run
"""

import argparse
import collections
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile

import argv_gen
import oracle
import output_check
import trace_check
import world_gen

RUN_TIMEOUT_S = 60
SHOWN_FAILURES = 5


def draw(seed, index):
    """The inputs of run `index`: (args, world, file description)."""
    rng = random.Random("%d:%d" % (seed, index))
    world, target = world_gen.world(rng)
    args, described = argv_gen.command_line(rng, target)
    _, wait = argv_gen.effective_options(args)
    if wait > argv_gen.LONGEST_IGNORED_WAIT_MS:
        # A long status wait ends only when the printer closes the channel.
        for device in world["devices"]:
            if "printer" in device:
                device["printer"]["closeAtMs"] = rng.choice([1, 500, 3000])
    return args, world, described, rng


def lay_out(folder, args, world, described, rng):
    """Writes the world and the print file; returns (argv, file data or None)."""
    with open(os.path.join(folder, "world.json"), "w", encoding="utf-8") as out:
        json.dump(world, out, ensure_ascii=False)
    data = None
    argv = list(args)
    if described is not None:
        path = os.path.join(os.fsencode(folder), described["name"])
        kind = described["kind"]
        if kind == "empty":
            open(path, "wb").close()
            data = b""
        elif kind == "directory":
            os.mkdir(path)
        elif kind == "data":
            data = argv_gen.file_bytes(rng, described["size"])
            with open(path, "wb") as out:
                out.write(data)
        argv = [path if arg == b"@FILE@" else arg for arg in argv]
    return argv, data


def check_run(tool, folder, argv, world, data):
    """Runs the tool once and checks everything; raises Fault."""
    trace_path = os.path.join(folder, "trace.jsonl")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
           "VEXLO_SIM_WORLD": os.path.join(folder, "world.json"), "VEXLO_SIM_TRACE": trace_path}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    done = subprocess.run([tool] + argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=RUN_TIMEOUT_S, check=False)
    try:
        return check_output(done, folder, trace_path, argv, world, data)
    except output_check.Fault as error:
        error.stdout = done.stdout
        error.stderr = done.stderr
        raise


def check_output(done, folder, trace_path, argv, world, data):
    fault = output_check.Fault
    if done.returncode == 2 and done.stderr.startswith(b"vexlo-btprint-sim:"):
        raise fault("the campaign drew a world the simulator refuses: %s" % done.stderr.decode(errors="replace"))
    if done.returncode != 0:
        raise fault("exit status %d" % done.returncode)
    if done.stderr:
        raise fault("something was written to standard error")
    result = output_check.read_line(done.stdout)
    output_check.check_envelope(result, argv[0] if argv else None)
    expected = oracle.expected(argv, world, data)
    if expected is not None:
        output_check.expect(result == expected, "expected %s" % json.dumps(expected, ensure_ascii=False))
    channel, wait = argv_gen.effective_options(argv)
    run = trace_check.Run(argv, world, data, result, trace_check.load(trace_path),
                          oracle.target_of(argv, world) if expected is None else None, (channel, wait))
    trace_check.check(run)
    return result.get("error") or "ok " + argv[0].decode()


def one_run(job):
    """(index, None, outcome) when run `index` passes, else (index, report, None)."""
    tool, seed, index, keep = job
    args, world, described, rng = draw(seed, index)
    folder = keep or tempfile.mkdtemp(prefix="vexlo-campaign-")
    os.makedirs(folder, exist_ok=True)
    try:
        argv, data = lay_out(folder, args, world, described, rng)
        return index, None, check_run(tool, folder, argv, world, data)
    except (output_check.Fault, subprocess.TimeoutExpired, KeyError, IndexError, TypeError, ValueError) as error:
        return index, report(seed, index, args, world, described, folder, error), None
    finally:
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)


def report(seed, index, args, world, described, folder, error):
    lines = ["FAILED run %d of seed %d: %s: %s" % (index, seed, type(error).__name__, error),
             "  argv: %r" % ([b"vexlo-btprint-sim"] + args),
             "  file: %r" % (described,),
             "  world: %s" % json.dumps(world, ensure_ascii=False)]
    stdout = getattr(error, "stdout", None)
    trace_path = os.path.join(folder, "trace.jsonl")
    if os.path.exists(trace_path):
        with open(trace_path, "rb") as trace:
            tail = trace.read().splitlines()[-12:]
        lines.append("  trace (last lines):")
        lines += ["    " + line.decode("utf-8", "replace")[:300] for line in tail]
    if stdout is not None:
        lines.append("  stdout: %r" % stdout)
    stderr = getattr(error, "stderr", None)
    if stderr:
        lines.append("  stderr: %r" % stderr[-2000:])
    lines.append("  replay: campaign.py --tool TOOL --seed %d --only %d --keep DIR" % (seed, index))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True, help="the vexlo-btprint-sim executable")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--only", type=int, help="run only this index (a replay)")
    parser.add_argument("--keep", help="with --only: keep the run's world, file and trace in this folder")
    options = parser.parse_args()
    tool = os.path.abspath(options.tool)

    if options.only is not None:
        keep = os.path.abspath(options.keep) if options.keep else None
        index, failure, outcome = one_run((tool, options.seed, options.only, keep))
        print(failure or "run %d of seed %d passed: %s" % (index, options.seed, outcome))
        return 1 if failure else 0

    jobs = [(tool, options.seed, index, None) for index in range(options.runs)]
    failures = []
    outcomes = collections.Counter()
    with multiprocessing.Pool(options.jobs) as pool:
        for index, failure, outcome in pool.imap_unordered(one_run, jobs, chunksize=8):
            if failure:
                failures.append((index, failure))
            else:
                outcomes[outcome] += 1
    print("outcomes: " + ", ".join("%s %d" % item for item in sorted(outcomes.items())))
    failures.sort()
    for _, failure in failures[:SHOWN_FAILURES]:
        print(failure, end="\n\n")
    passed = options.runs - len(failures)
    print("campaign seed %d: %d passed, %d failed" % (options.seed, passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
