"""Hostile inputs through whole runs: print files that never end or never
open, standard descriptors closed or non-blocking.
Every run must still end in one parseable line and exit status 0, within a
bound far above what the run needs.

The cases run on vexlo-btprint-sim (VEXLO_SIM_TOOL) and, where the fault is
not the simulator's, on the Linux tool too (VEXLO_LINUX_TOOL), which needs no
bus for them: a bus that is not there makes the permission "unknown", which
lets a print go on to its file."""
import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from simworld import PRINTER_TYPED, printer

SIM_TOOL = os.environ.get("VEXLO_SIM_TOOL", "")
LINUX_TOOL = os.environ.get("VEXLO_LINUX_TOOL", "")
# Built with AddressSanitizer, whose shadow memory needs more address space
# than the limited cases allow.
SANITIZED = os.environ.get("VEXLO_TOOL_SANITIZED") == "1"

FILE_DETAIL = "전표 파일을 읽지 못함: "
RECEIPT = b"\x1b@receipt line\n\x1dV\x00"
GIB = 1 << 30

# /proc/<pid>/fd and an address-space limit that the kernel enforces are
# Linux's; on other systems the cases that need them are skipped.
ON_LINUX = sys.platform.startswith("linux")

# The documented bounds of reading a print file (docs/linux.md).
FILE_SIZE_BOUND = GIB
FILE_READ_SECONDS = 5

# "Does not hang": far above what each run needs, never a measurement.
BOUND_S = 20
READ_BOUND_S = FILE_READ_SECONDS + BOUND_S


class Launch:
    """One run of a tool with the descriptors, limits and environment a case
    asks for. stdout is read by a thread, so a tool that blocks on a full
    pipe cannot stall the test."""

    def __init__(self, tool, args, folder, world=None, stdin=subprocess.DEVNULL, close=(),
                 address_space=None, nonblocking_stdout=False, read_delay_s=0.0):
        self.folder = folder
        self.trace = os.path.join(folder, "trace.jsonl")
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}
        env["VEXLO_SIM_TRACE"] = self.trace
        # No bus: the Linux tool answers at once instead of looking for one.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(folder, "no-bus")
        if world is not None:
            path = os.path.join(folder, "world.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(world, f)
            env["VEXLO_SIM_WORLD"] = path

        def before_exec():
            for fd in close:
                os.close(fd)
            if address_space is not None:
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

        read_end, write_end = os.pipe()
        if nonblocking_stdout:
            os.set_blocking(write_end, False)
        self.started = time.monotonic()
        self.process = subprocess.Popen([tool] + args, stdin=stdin, stdout=write_end,
                                        stderr=subprocess.PIPE, env=env, preexec_fn=before_exec)
        os.close(write_end)
        self.stdout = b""

        def drain():
            # A slow reader: the pipe fills up before anyone reads it.
            time.sleep(read_delay_s)
            with os.fdopen(read_end, "rb") as f:
                self.stdout = f.read()

        self.reader = threading.Thread(target=drain, daemon=True)
        self.reader.start()

    def finish(self, bound_s):
        try:
            self.process.wait(timeout=bound_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("still running after %d s" % bound_s)
        self.seconds = time.monotonic() - self.started
        self.reader.join(timeout=bound_s)
        self.stderr = self.process.stderr.read()
        self.process.stderr.close()
        return self

    def trace_lines(self):
        if not os.path.exists(self.trace):
            return []
        with open(self.trace, "rb") as f:
            return [line for line in f.read().split(b"\n") if line]


def open_fds(pid):
    """fd number -> what it points at, for a running process; none for a
    process that has ended (strace starts and ends short-lived children of
    its own, so a listed child can be gone by the time it is looked at)."""
    folder = "/proc/%d/fd" % pid
    found = {}
    try:
        names = os.listdir(folder)
    except OSError:
        return found
    for name in names:
        try:
            found[int(name)] = os.readlink(os.path.join(folder, name))
        except OSError:
            pass
    return found


def children(pid):
    """The process ids of a running process's children."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid) if os.path.isdir("/proc/%d/task" % pid) else []:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task), encoding="ascii") as f:
                found.extend(int(p) for p in f.read().split())
        except OSError:
            pass
    return found


class HostileInput(unittest.TestCase):
    def tools(self):
        tools = [("sim", SIM_TOOL)] if SIM_TOOL else []
        if LINUX_TOOL:
            tools.append(("linux", LINUX_TOOL))
        if not tools:
            self.skipTest("neither VEXLO_SIM_TOOL nor VEXLO_LINUX_TOOL is set")
        return tools

    def sim_tool(self):
        if not SIM_TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        return SIM_TOOL

    def assertOneLine(self, run, bound_s=BOUND_S):
        """Exit 0, exactly one line that Python's json reads, within the bound."""
        self.assertEqual(run.process.returncode, 0, run.stderr)
        self.assertLess(run.seconds, bound_s)
        self.assertTrue(run.stdout.endswith(b"\n"), run.stdout[-200:])
        self.assertEqual(run.stdout.count(b"\n"), 1, run.stdout[:200])
        result = json.loads(run.stdout.decode("utf-8"))
        self.assertIsInstance(result, dict)
        return result

    def assertPrintOutcome(self, kind, result, path, printed=None):
        """The sim prints to its printer; the Linux tool, with no bus, gets as
        far as the pairing check. printed=None means the file is refused."""
        if printed is None:
            self.assertEqual(result, {"ok": False, "error": "BT_FILE", "detail": FILE_DETAIL + path})
        elif kind == "sim":
            self.assertIs(result["ok"], True, result)
            self.assertEqual(result["bytes"], printed, result)
        else:
            self.assertEqual(result["error"], "BT_NOT_PAIRED", result)

    # --- print files ---------------------------------------------------------

    def test_print_files(self):
        """(label, make the file in folder -> (path, stdin, limits), bytes printed or None)"""

        def regular(folder, data=RECEIPT):
            path = os.path.join(folder, "r.bin")
            with open(path, "wb") as f:
                f.write(data)
            return path

        def sparse(folder, size):
            path = os.path.join(folder, "huge.bin")
            with open(path, "wb") as f:
                f.truncate(size)
            return path

        def fifo(folder):
            path = os.path.join(folder, "fifo")
            os.mkfifo(path)
            return path

        cases = [
            ("a FIFO that no process writes", lambda d: (fifo(d), {}), None),
            ("/dev/stdin on a regular file", lambda d: ("/dev/stdin", {"stdin": open(regular(d), "rb")}),
             len(RECEIPT)),
            ("/dev/zero, endless", lambda d: ("/dev/zero", {}), None),
            ("/dev/urandom in 256 MiB of address space",
             lambda d: ("/dev/urandom", {"address_space": 256 << 20}), None),
            ("a file one byte over the bound", lambda d: (sparse(d, FILE_SIZE_BOUND + 1), {}), None),
            ("512 MiB in 256 MiB of address space",
             lambda d: (sparse(d, 512 << 20), {"address_space": 256 << 20}), None),
            ("an empty file", lambda d: (regular(d, b""), {}), None),
        ]
        # The reader is the core's, the same in every tool: the simulator's
        # runs cover it.
        tool = self.sim_tool()
        for label, make, printed in cases:
            with self.subTest(case=label), tempfile.TemporaryDirectory() as folder:
                path, options = make(folder)
                if SANITIZED and "address_space" in options:
                    self.skipTest("a sanitized tool cannot start in a limited address space")
                if not ON_LINUX and "address_space" in options:
                    self.skipTest("RLIMIT_AS is enforced on Linux only")
                run = Launch(tool, ["print", PRINTER_TYPED, path], folder, world={"devices": [printer()]},
                             **options).finish(BOUND_S)
                self.assertPrintOutcome("sim", self.assertOneLine(run), path, printed)

    def test_pipe_with_a_writer_is_read_to_its_end(self):
        data = bytes(range(256)) * 1024  # larger than a pipe holds
        kind, tool = "sim", self.sim_tool()
        with tempfile.TemporaryDirectory() as folder:
            read_end, write_end = os.pipe()
            run = Launch(tool, ["print", PRINTER_TYPED, "/dev/stdin"], folder,
                         world={"devices": [printer()]}, stdin=read_end)
            os.close(read_end)
            # The writer takes its time: the tool waits for the end.
            with os.fdopen(write_end, "wb") as f:
                for i in range(0, len(data), 65536):
                    f.write(data[i:i + 65536])
                    f.flush()
                    time.sleep(0.05)
            self.assertPrintOutcome(kind, self.assertOneLine(run.finish(BOUND_S)), "/dev/stdin", len(data))

    def test_a_stream_that_never_ends_is_refused_within_the_read_bound(self):
        kind, tool = "sim", self.sim_tool()
        with tempfile.TemporaryDirectory() as folder:
            read_end, write_end = os.pipe()
            run = Launch(tool, ["print", PRINTER_TYPED, "/dev/stdin"], folder,
                         world={"devices": [printer()]}, stdin=read_end)
            os.close(read_end)
            os.write(write_end, RECEIPT)  # some bytes, then silence, never an end
            try:
                result = self.assertOneLine(run.finish(READ_BOUND_S), READ_BOUND_S)
            finally:
                os.close(write_end)
            self.assertPrintOutcome(kind, result, "/dev/stdin")
            self.assertGreaterEqual(run.seconds, FILE_READ_SECONDS - 0.5)
            # Ended by the read's own bound, not the test's: a margin that
            # only a longer bound exceeds.
            self.assertLess(run.seconds, FILE_READ_SECONDS + 3)
            self.assertEqual(run.stdout.count(b"\n"), 1)

    def test_a_file_that_keeps_growing_is_refused(self):
        """A regular file that grows while it is read (sparse, so the test
        writes nothing to disk) is refused, never printed in part. Each of
        the tool's reads is slowed under strace, so that its read of the file
        lasts over a second; the file grows from the moment the tool has it
        open until the tool ends, so it grows during the read whatever the
        machine's load."""
        if shutil.which("strace") is None:
            self.skipTest("needs strace to slow the tool's reads")
        tool = self.sim_tool()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "growing.bin")
            with open(path, "wb") as f:
                f.truncate(256 << 20)
            stop = threading.Event()
            opened = threading.Event()
            trace = os.path.join(folder, "strace.txt")
            # LeakSanitizer cannot run under ptrace: a sanitized tool leaves it off.
            asan = os.environ.get("ASAN_OPTIONS", "")
            slowed = ["env", "ASAN_OPTIONS=" + (asan + ":" if asan else "") + "detect_leaks=0",
                      "strace", "-f", "-o", trace, "-e", "trace=read", "-e", "inject=read:delay_exit=100000", tool]

            def grow(pid):
                # Until the tool (strace's child) has the file open...
                deadline = time.monotonic() + READ_BOUND_S
                while not stop.is_set() and not opened.is_set() and time.monotonic() < deadline:
                    for child in children(pid):
                        if path in open_fds(child).values():
                            opened.set()
                    time.sleep(0.005)
                # ...then on, a mebibyte at a time, within the size bound.
                with open(path, "r+b") as f:
                    size = 256 << 20
                    while not stop.is_set():
                        size = size + (1 << 20) if size < FILE_SIZE_BOUND // 2 else 256 << 20
                        f.truncate(size)
                        time.sleep(0.01)

            launch = Launch(slowed[0], slowed[1:] + ["print", PRINTER_TYPED, path], folder,
                            world={"devices": [printer()]})
            grower = threading.Thread(target=grow, args=(launch.process.pid,), daemon=True)
            grower.start()
            try:
                run = launch.finish(READ_BOUND_S + BOUND_S)
            finally:
                stop.set()
                grower.join()
            self.assertTrue(opened.is_set(), "the tool never opened the file")
            self.assertPrintOutcome("sim", self.assertOneLine(run, READ_BOUND_S + BOUND_S), path)

    def test_a_regular_file_shorter_than_its_size_is_refused(self):
        """A sysfs file says it holds 4096 bytes and ends after a few: a
        regular file that ends short of its size is not printed in part."""
        candidates = ["/sys/kernel/uevent_seqnum", "/sys/kernel/mm/transparent_hugepage/enabled"]
        found = [p for p in candidates if os.path.isfile(p) and os.access(p, os.R_OK)
                 and os.stat(p).st_size == 4096]
        if not found:
            self.skipTest("no sysfs attribute file to read")
        path = found[0]
        with open(path, "rb") as f:
            self.assertLess(len(f.read()), 4096)
        for kind, tool in self.tools():
            with self.subTest(tool=kind), tempfile.TemporaryDirectory() as folder:
                run = Launch(tool, ["print", PRINTER_TYPED, path], folder,
                             world={"devices": [printer()]}).finish(BOUND_S)
                self.assertPrintOutcome(kind, self.assertOneLine(run), path)

    def test_a_pipe_costs_what_the_same_file_costs(self):
        """Under an address-space limit a little above the file's size, the
        file and the same bytes through a pipe are both read (a pipe's buffer
        grows without a copy, never to twice the data). The Linux tool, with
        no bus, reads the file whole and stops at the pairing check."""
        if not LINUX_TOOL:
            self.skipTest("VEXLO_LINUX_TOOL is not set")
        if SANITIZED:
            self.skipTest("a sanitized tool cannot start in a limited address space")
        size = 200 << 20
        limit = 240 << 20
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "big.bin")
            with open(path, "wb") as f:
                f.truncate(size)
            for label in ("file", "pipe"):
                with self.subTest(label):
                    if label == "file":
                        run = Launch(LINUX_TOOL, ["print", PRINTER_TYPED, path], folder,
                                     address_space=limit).finish(BOUND_S)
                        shown = path
                    else:
                        read_end, write_end = os.pipe()
                        run = Launch(LINUX_TOOL, ["print", PRINTER_TYPED, "/dev/stdin"], folder,
                                     stdin=read_end, address_space=limit)
                        os.close(read_end)
                        chunk = bytes(1 << 20)
                        try:
                            with os.fdopen(write_end, "wb") as f:
                                for _ in range(size // len(chunk)):
                                    f.write(chunk)
                        except BrokenPipeError:
                            pass
                        run.finish(BOUND_S)
                        shown = "/dev/stdin"
                    self.assertPrintOutcome("linux", self.assertOneLine(run), shown, size)

    # --- standard descriptors -------------------------------------------------

    @unittest.skipUnless(ON_LINUX, "reads the tool's descriptors from /proc/<pid>/fd, which only Linux has")
    def test_closed_standard_descriptors_stay_out_of_the_tools_reach(self):
        """A print file opened while fds 0-2 are closed must not take their
        numbers; they are open on /dev/null. Seen while the tool waits on a
        FIFO that the test holds open and then fills."""
        for kind, tool in self.tools():
            for closed in ((0,), (1,), (2,), (0, 1, 2)):
                with self.subTest(tool=kind, closed=closed), tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, "fifo")
                    os.mkfifo(path)
                    holder = os.open(path, os.O_RDWR | os.O_NONBLOCK)
                    try:
                        run = Launch(tool, ["print", PRINTER_TYPED, path], folder,
                                     world={"devices": [printer()]}, close=closed)
                        fds = {}
                        deadline = time.monotonic() + BOUND_S
                        while path not in fds.values() and time.monotonic() < deadline:
                            if run.process.poll() is not None:
                                break
                            fds = open_fds(run.process.pid)
                            time.sleep(0.01)
                        os.write(holder, RECEIPT)
                    finally:
                        os.close(holder)
                    run.finish(BOUND_S)
                    self.assertIn(path, fds.values(), "the tool never opened the FIFO")
                    self.assertTrue(all(fd > 2 for fd, target in fds.items() if target == path), fds)
                    for fd in closed:
                        self.assertEqual(fds.get(fd), "/dev/null", fds)
                    self.assertEqual(run.process.returncode, 0, run.stderr)
                    if 1 not in closed:
                        self.assertPrintOutcome(kind, self.assertOneLine(run), path, len(RECEIPT))

    def test_closed_stdout_keeps_the_line_out_of_the_trace(self):
        tool = self.sim_tool()
        with tempfile.TemporaryDirectory() as folder:
            run = Launch(tool, ["list"], folder, world={"devices": [printer()]}, close=(1,)).finish(BOUND_S)
            self.assertEqual(run.process.returncode, 0, run.stderr)
            lines = run.trace_lines()
            self.assertTrue(lines)
            for line in lines:
                self.assertIn("op", json.loads(line), line)

    def test_nonblocking_stdout_gets_the_whole_line(self):
        """A parent's event loop set O_NONBLOCK on the pipe and reads late: a
        line far over what the pipe holds still comes whole."""
        long_word = "x" * 100_000
        for kind, tool in self.tools():
            with self.subTest(tool=kind), tempfile.TemporaryDirectory() as folder:
                run = Launch(tool, [long_word], folder, nonblocking_stdout=True,
                             read_delay_s=0.3).finish(BOUND_S)
                result = self.assertOneLine(run)
                self.assertEqual(result, {"ok": False, "error": "BAD_ARGS",
                                          "detail": "unknown command " + long_word})

    def test_the_line_and_its_end_go_in_one_write(self):
        """On a socket that keeps each write apart (a sequenced-packet
        socket), a reader that reads once gets the line with its newline:
        the tool wrote both in one call, so no reader can ever see the line
        without its end."""
        word = "y" * 10_000
        for kind, tool in self.tools():
            for args in (["list"], [word]):
                with self.subTest(tool=kind, command=args[0][:4]), tempfile.TemporaryDirectory() as folder:
                    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-bus"))
                    world = os.path.join(folder, "world.json")
                    with open(world, "w", encoding="utf-8") as f:
                        json.dump({"devices": [printer()]}, f)
                    env["VEXLO_SIM_WORLD"] = world
                    with ours, theirs:
                        done = subprocess.run([tool, *args], stdin=subprocess.DEVNULL, stdout=theirs.fileno(),
                                              stderr=subprocess.PIPE, env=env, timeout=BOUND_S, check=False)
                        theirs.close()
                        first = ours.recv(1 << 20)
                        rest = ours.recv(1 << 20)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertTrue(first.endswith(b"\n"), first[-100:])
                    self.assertEqual(first.count(b"\n"), 1)
                    self.assertEqual(rest, b"")
                    self.assertIsInstance(json.loads(first.decode("utf-8")), dict)

    def test_nonblocking_stdout_with_its_reader_gone_gets_nothing_more(self):
        tool = self.sim_tool()
        with tempfile.TemporaryDirectory() as folder:
            read_end, write_end = os.pipe()
            os.set_blocking(write_end, False)
            os.close(read_end)
            started = time.monotonic()
            done = subprocess.run([tool, "x" * 100_000], stdout=write_end, stderr=subprocess.PIPE,
                                  timeout=BOUND_S)
            os.close(write_end)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertLess(time.monotonic() - started, BOUND_S)


if __name__ == "__main__":
    unittest.main()
