#!/usr/bin/env python3
"""Applies each change of mutations.py, one at a time, to a copy of the
tree, builds it and runs the tests that must catch it; lists every change
that survives (its tests still pass), every stale one (its text is no longer
in the code, once) and every one that does not build. Exit status 0 only
when every change was caught.

    tests/mutation/mutate.py                      # every change
    tests/mutation/mutate.py --only linux-chunk-size --keep
    tests/mutation/mutate.py --check              # only: is every text still there?

The copy holds the tracked files and the untracked ones git does not
ignore, as they are in the working tree; each preset the changes need is
configured and built once in it, and again only for what a change touches.
Before any change, the tests of each change run on the unchanged copy:
tests that fail already catch nothing."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutations import MUTATIONS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def occurrences(text, m):
    if m.regex:
        return len(re.findall(m.old, text, flags=re.MULTILINE))
    return text.count(m.old)


def applied(text, m):
    if m.regex:
        return re.sub(m.old, m.new, text, count=1, flags=re.MULTILINE)
    return text.replace(m.old, m.new, 1)


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def stale_reason(root, m):
    """Why the change can no longer be made to the tree at root, or None."""
    path = os.path.join(root, m.file)
    if not os.path.isfile(path):
        return "%s is gone" % m.file
    found = occurrences(read(path), m)
    if found != 1:
        return "its text occurs %d times in %s (once expected)" % (found, m.file)
    return None


def same_bytes(a, b):
    if os.path.islink(a) or os.path.islink(b):
        return os.path.islink(a) and os.path.islink(b) and os.readlink(a) == os.readlink(b)
    if not os.path.isfile(b) or os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def sync_tree(source, target):
    """Makes target hold the tracked files of source and the untracked ones
    git does not ignore, as they are in its working tree. A file already
    there with the same bytes is left alone, and everything else is written
    anew, so that a build folder in target rebuilds exactly what changed."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            check=True, capture_output=True).stdout
    wanted = set()
    for name in sorted(set(listed.decode("utf-8").split("\0")) - {""}):
        origin = os.path.join(source, name)
        if not os.path.isfile(origin) and not os.path.islink(origin):
            continue  # deleted in the working tree
        wanted.add(name)
        destination = os.path.join(target, name)
        if os.path.lexists(destination) and same_bytes(origin, destination):
            continue
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        if os.path.lexists(destination):
            os.remove(destination)
        shutil.copy(origin, destination, follow_symlinks=False)
    for folder, dirs, files in os.walk(target):
        relative = os.path.relpath(folder, target)
        if relative == ".":
            dirs[:] = [d for d in dirs if d != "build"]
        for name in files:
            path = os.path.normpath(os.path.join(relative, name))
            if path not in wanted:
                os.remove(os.path.join(folder, name))


def run(command, cwd, log):
    with open(log, "a", encoding="utf-8") as out:
        out.write("$ %s\n" % " ".join(command))
        out.flush()
        return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode


def build(tree, preset, jobs, log):
    return run(["cmake", "--build", "--preset", preset, "-j%d" % jobs], tree, log) == 0


def tests_pass(tree, m, log):
    return run(["ctest", "--preset", m.preset, "--stop-on-failure"] + list(m.tests), tree, log) == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", default=ROOT, help="the tree to copy (default: this repository)")
    parser.add_argument("--work", help="folder for the copy, its builds and the logs (default: a temporary one)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--only", action="append", default=[], metavar="NAME", help="run only this change")
    parser.add_argument("--jobs", type=int, default=4, help="build jobs (default 4)")
    parser.add_argument("--check", action="store_true", help="only check that every change can still be made")
    parser.add_argument("--list", action="store_true", help="list the changes and exit")
    args = parser.parse_args()

    names = [m.name for m in MUTATIONS]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        print("mutation: names used twice: %s" % ", ".join(duplicates))
        return 1
    unknown = sorted(set(args.only) - set(names))
    if unknown:
        print("mutation: no such change: %s" % ", ".join(unknown))
        return 1
    chosen = [m for m in MUTATIONS if not args.only or m.name in args.only]
    if args.list:
        for m in chosen:
            print("%-34s %s: %s" % (m.name, m.file, m.what))
        return 0

    stale = [(m, reason) for m in chosen for reason in [stale_reason(args.source, m)] if reason]
    for m, reason in stale:
        print("STALE     %s: %s" % (m.name, reason))
    if args.check:
        print("mutation: %d of %d changes can be made" % (len(chosen) - len(stale), len(chosen)))
        return 1 if stale else 0
    live = [m for m in chosen if m not in {s for s, _ in stale}]

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="vexlo-mutation-")
    tree = os.path.join(work, "tree")
    logs = os.path.join(work, "logs")
    os.makedirs(logs, exist_ok=True)
    os.makedirs(tree, exist_ok=True)
    sync_tree(args.source, tree)  # a copy kept from an earlier run keeps its builds
    print("mutation: copy in %s" % tree)

    failures = len(stale)
    keep = args.keep
    try:
        presets = sorted({m.preset for m in live})
        for preset in presets:
            log = os.path.join(logs, "build-%s.log" % preset)
            if run(["cmake", "--preset", preset], tree, log) != 0 or not build(tree, preset, args.jobs, log):
                print("mutation: the unchanged tree does not build with preset %s (%s)" % (preset, log))
                failures += 1
                return 1
        # Tests that fail on the unchanged tree would "catch" every change.
        for preset, tests in sorted({(m.preset, m.tests) for m in live}):
            probe = next(m for m in live if (m.preset, m.tests) == (preset, tests))
            log = os.path.join(logs, "baseline-%s.log" % preset)
            if not tests_pass(tree, probe, log):
                print("mutation: ctest %s fails on the unchanged tree (%s)" % (" ".join(tests), log))
                failures += 1
                return 1

        survivors = []
        for m in live:
            path = os.path.join(tree, m.file)
            original = read(path)
            log = os.path.join(logs, "%s.log" % m.name)
            started = time.monotonic()
            write(path, applied(original, m))
            try:
                if not build(tree, m.preset, args.jobs, log):
                    verdict = "NO BUILD"
                    failures += 1
                elif tests_pass(tree, m, log):
                    verdict = "SURVIVED"
                    survivors.append(m)
                    failures += 1
                else:
                    verdict = "killed"
            finally:
                write(path, original)
            print("%-9s %s (%.0f s): %s" % (verdict, m.name, time.monotonic() - started, m.what), flush=True)
        for preset in presets:  # leave the copy built as it is
            build(tree, preset, args.jobs, os.path.join(logs, "build-%s.log" % preset))
    except BaseException:
        keep = True
        raise
    finally:
        # A run that found something keeps its copy and logs to look at.
        keep = keep or failures > 0
        if not args.work and not keep:
            shutil.rmtree(work, ignore_errors=True)
        elif not args.work:
            print("mutation: kept %s" % work)

    print("mutation: %d of %d changes caught%s" % (len(chosen) - failures, len(chosen),
                                                  "" if failures == 0 else "; see above"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
