"""Makes sure the host has the Debian packages that the VM run needs."""

import os
import subprocess

# What the host builds the VM from and what the guest runs (it sees the host's
# root read-only, so everything must be installed here first).
REQUIRED = (
    "qemu-system-x86",   # the VM
    "busybox-static",    # the initramfs' only program
    "kmod",              # depmod for the unpacked kernel
    "dbus",              # the guest's system bus
    "bluez",             # bluetoothd
    "bluez-test-tools",  # btvirt, the virtual controllers
    "python3-dbus",      # the virtual printer and the guest scripts
    "python3-gi",        # their GLib main loop
    "strace",            # what the tool opened and closed, in some scenarios
)


def _installed(package):
    query = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                           capture_output=True, text=True)
    return query.returncode == 0 and query.stdout.strip().endswith(" installed")


def missing(packages=REQUIRED):
    return [p for p in packages if not _installed(p)]


def ensure(log):
    """Installs what is missing; returns an error text or None."""
    absent = missing()
    if not absent:
        return None
    if os.geteuid() != 0:
        return "missing Debian packages (install them as root): " + " ".join(absent)
    log("installing " + " ".join(absent))
    command = ["apt-get", "install", "-y", "--no-install-recommends"] + absent
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    if subprocess.run(command, env=env).returncode != 0:
        # A fresh machine may not have read the package lists yet.
        subprocess.run(["apt-get", "update"], env=env)
        if subprocess.run(command, env=env).returncode != 0:
            return "apt-get could not install " + " ".join(absent)
    still = missing()
    return ("still missing: " + " ".join(still)) if still else None
