"""The VM's initramfs: static busybox, our init and the kernel modules.

Written as a "newc" cpio archive by hand, so that /dev/console can be a
device node without the host needing mknod, and so that the same inputs
always give the same bytes (the cache key is a hash of the inputs).
"""

import glob
import gzip
import hashlib
import os

BUSYBOX = "/bin/busybox"

_DIR = 0o040755
_FILE = 0o100644
_EXEC = 0o100755
_CHAR = 0o020600


def _entry(number, name, mode, data=b"", rdev=(0, 0)):
    encoded = name.encode() + b"\0"
    fields = (number, mode, 0, 0, 2 if mode == _DIR else 1, 0, len(data), 0, 0,
              rdev[0], rdev[1], len(encoded), 0)
    header = b"070701" + b"".join(b"%08x" % f for f in fields)
    pad_name = (4 - (len(header) + len(encoded)) % 4) % 4
    pad_data = (4 - len(data) % 4) % 4
    return header + encoded + b"\0" * pad_name + data + b"\0" * pad_data


def archive(files):
    """files: (name, mode, data, rdev) tuples in order."""
    out = [_entry(i + 1, name, mode, data, rdev) for i, (name, mode, data, rdev) in enumerate(files)]
    out.append(_entry(len(files) + 1, "TRAILER!!!", 0))
    return b"".join(out)


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def ensure(kernel_dir, init_script):
    """Path of the initramfs for this kernel and init, built when missing."""
    modules_dir = os.path.join(kernel_dir, "modules")
    order = _read(os.path.join(modules_dir, "load-order"))
    le_order = _read(os.path.join(modules_dir, "load-order-le"))
    modules = [m for m in (order + le_order).decode().split("\n") if m]
    files = [(d, _DIR, b"", (0, 0)) for d in ("bin", "dev", "proc", "sys", "modules", "newroot")]
    files.append(("dev/console", _CHAR, b"", (5, 1)))
    files.append(("init", _EXEC, _read(init_script), (0, 0)))
    files.append(("bin/busybox", _EXEC, _read(BUSYBOX), (0, 0)))
    files.append(("modules/load-order", _FILE, order, (0, 0)))
    files.append(("modules/load-order-le", _FILE, le_order, (0, 0)))
    files += [("modules/" + m, _FILE, _read(os.path.join(modules_dir, m)), (0, 0)) for m in modules]

    digest = hashlib.sha256()
    for name, mode, data, rdev in files:
        digest.update(b"%s %o %d:%d %d\n" % (name.encode(), mode, rdev[0], rdev[1], len(data)))
        digest.update(data)
    target = os.path.join(kernel_dir, "initramfs-%s.cpio.gz" % digest.hexdigest()[:16])
    if os.path.exists(target):
        return target
    for old in glob.glob(os.path.join(kernel_dir, "initramfs-*.cpio.gz")):
        os.remove(old)
    partial = target + ".partial"
    with open(partial, "wb") as f:
        f.write(gzip.compress(archive(files), mtime=0))
    os.rename(partial, target)
    return target
