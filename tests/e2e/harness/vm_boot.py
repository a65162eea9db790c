"""Boots the Debian kernel under qemu with the host's root shared read-only.

Software emulation is the default. KVM is chosen only when the CPU shows
hardware virtualisation and /dev/kvm can be opened: a /dev/kvm without vmx
or svm behind it starts, then hangs a stock kernel early in boot, and qemu's
"kvm:tcg" does not fall back because KVM itself did start.
"""

import os
import signal
import subprocess


def hardware_virtualisation():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            flags = {w for line in f if line.startswith("flags") for w in line.split()}
    except OSError:
        return False
    return bool(flags & {"vmx", "svm"}) and os.access("/dev/kvm", os.R_OK | os.W_OK)


def choose_accel(requested):
    if requested == "auto":
        return "kvm" if hardware_virtualisation() else "tcg"
    return requested


def command(kernel_dir, initramfs, run_dir, script, accel, world="classic", memory_mb=768):
    """The qemu command line; world ("classic" or "le") tells the guest's
    init which modules to load."""
    machine = "q35,accel=" + accel
    cpu = "host" if accel == "kvm" else "max"
    append = "console=ttyS0 quiet loglevel=3 panic=-1 e2e_world=%s e2e_script=%s" % (world, script)
    return [
        "qemu-system-x86_64", "-machine", machine, "-cpu", cpu, "-smp", "2",
        "-m", "%dM" % memory_mb,
        "-nodefaults", "-no-user-config", "-display", "none", "-monitor", "none",
        "-no-reboot", "-net", "none", "-serial", "stdio",
        "-kernel", os.path.join(kernel_dir, "vmlinuz"), "-initrd", initramfs,
        "-append", append,
        "-fsdev", "local,id=hostroot,path=/,readonly=on,security_model=none,multidevs=remap",
        "-device", "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot",
        "-fsdev", "local,id=e2erun,path=%s,security_model=none,multidevs=remap" % run_dir,
        "-device", "virtio-9p-pci,fsdev=e2erun,mount_tag=e2erun",
    ]


def boot(qemu_command, console_log, timeout_s):
    """Runs qemu under a hard timeout; returns (exit status, timed out).

    qemu exits 0 whatever happened in the guest: the caller decides from what
    the guest wrote, never from this status alone."""
    bounded = ["timeout", "--kill-after=10", str(int(timeout_s))] + qemu_command
    with open(console_log, "wb") as log, open(os.devnull, "rb") as nothing:
        vm = subprocess.Popen(bounded, stdin=nothing, stdout=log, stderr=subprocess.STDOUT)
        # timeout runs in a process group of its own: when this harness is
        # stopped (a test runner's own time limit), stop the VM with it.
        previous = signal.signal(signal.SIGTERM, _raise_interrupt)
        try:
            status = vm.wait()
        except KeyboardInterrupt:
            vm.terminate()
            vm.wait()
            raise
        finally:
            signal.signal(signal.SIGTERM, previous)
    return status, status in (124, 137)


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt
