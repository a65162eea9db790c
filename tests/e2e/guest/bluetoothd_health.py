"""Keeping the VM's one bluetoothd answering, and saying why when it does not.

bluetoothd serves A and B alike, so when it stops answering every later
scenario would fail for a reason that is not the tool's. Two things help:
letting it go when it waits in its SDP server's accept() (a known way for it
to get stuck, see unstick_bluetoothd), and a report of where it is when it
stops answering for any other reason.
"""

import os
import shutil
import subprocess
import time

import bluez
import world


def log(message):
    print("scenarios: [%.2f] %s" % (time.monotonic(), message), flush=True)


STUCK_REPORT = os.path.join(world.GUEST_RUN_DIR, "out", "bluetoothd-stuck.txt")


def report_stuck_bluetoothd():
    """The first time bluetoothd does not answer: where it is and what it does
    (its kernel state and stack, CPU used over a second, a short strace), and
    the stacks of every blocked task in kernel.log."""
    if os.path.exists(STUCK_REPORT):
        return
    lines = []
    found = subprocess.run(["pidof", "bluetoothd"], capture_output=True, text=True)
    for pid in found.stdout.split():
        proc = "/proc/" + pid

        def read(name):
            try:
                with open(os.path.join(proc, name), encoding="utf-8", errors="replace") as f:
                    return f.read().strip()
            except OSError as error:
                return "(%s)" % error

        def cpu_ticks():
            fields = read("stat").rsplit(")", 1)[-1].split()
            return int(fields[11]) + int(fields[12]) if len(fields) > 12 else -1

        before = cpu_ticks()
        time.sleep(1)
        lines += ["bluetoothd %s: %s" % (pid, read("status").splitlines()[2:3]),
                  "cpu ticks over 1 s: %d" % (cpu_ticks() - before),
                  "wchan: " + read("wchan"), "kernel stack:", read("stack"), "fds:"]
        try:
            lines += ["  %s -> %s" % (fd, os.readlink(os.path.join(proc, "fd", fd)))
                      for fd in sorted(os.listdir(os.path.join(proc, "fd")), key=int)]
        except OSError as error:
            lines.append("  (%s)" % error)
        if shutil.which("strace"):
            trace = subprocess.run(["timeout", "2", "strace", "-tt", "-p", pid],
                                   capture_output=True, text=True)
            lines += ["strace for 2 s:"] + trace.stderr.splitlines()[-60:]
    with open(STUCK_REPORT, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    try:
        with open("/proc/sysrq-trigger", "w") as f:
            f.write("w")
    except OSError:
        pass


def bluetoothd_waits_in_accept():
    """Whether bluetoothd sits in accept() on an L2CAP socket, by its kernel
    stack, looked at three times over 0.2 s."""
    found = subprocess.run(["pidof", "bluetoothd"], capture_output=True, text=True).stdout.split()
    if not found:
        return False
    for look in range(3):
        try:
            with open("/proc/%s/stack" % found[0], encoding="utf-8") as f:
                if "l2cap_sock_accept" not in f.read():
                    return False
        except OSError:
            return False
        time.sleep(0.1 if look < 2 else 0)
    return True


def unstick_bluetoothd():
    """bluetoothd's SDP server accepts on a blocking socket. When a link to it
    is gone before bluetoothd got round to accept() (the tool closes its link
    at once after a failed channel open; under load bluetoothd can be that
    late), accept() waits for the next connection, and bluetoothd, which
    serves A and B alike, stops answering. The printer side of a real setup
    is not BlueZ; here a new connection from A lets bluetoothd go on (from A,
    because A and B only ever link with each other, so their connection
    handles agree: see pair_printer.meet). Returns whether it had to."""
    if not bluetoothd_waits_in_accept():
        return False
    log("bluetoothd waits in accept() on its SDP socket; connecting again to let it go")
    try:
        link = bluez.open_sdp_link(world.ADDRESS_A, world.ADDRESS_B)
    except OSError as error:
        log("could not connect: %s" % error)
        return True
    try:
        bluez.wait_until("bluetoothd to go on", lambda: not bluetoothd_waits_in_accept(), 10)
    except TimeoutError:
        log("bluetoothd still waits in accept()")
    link.close()
    return True
