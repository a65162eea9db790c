"""Debian's current generic amd64 kernel, unpacked once into a cache folder.

linux-image-amd64 is a meta package: the real kernel package it depends on
changes with every kernel update and old ones leave the archive, so the name
is looked up anew on every run and never pinned. Only what the VM needs is
kept: the kernel image and the modules for Bluetooth, RFCOMM, the virtual
controller driver, virtio and 9p, in the order they must be loaded
(modules/load-order), and those that only the LE world loads on top of them
(modules/load-order-le).
"""

import gzip
import json
import lzma
import os
import re
import shutil
import subprocess
import tempfile

META_PACKAGE = "linux-image-amd64"
# Modules the guest loads; their dependencies come from modules.dep.
WANTED_MODULES = ("virtio_pci", "9pnet_virtio", "9p", "bluetooth", "rfcomm", "hci_vhci",
                  "cmac", "ecb")
# The LE world's extra modules: bluetoothd's LE side (its signing and the
# GATT database) uses the kernel's crypto API through AF_ALG sockets. The
# Classic world does without them, as it always has.
LE_MODULES = ("af_alg", "algif_hash", "algif_skcipher")


class KernelError(Exception):
    pass


def _run(command, cwd=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise KernelError("%s failed: %s" % (" ".join(command), done.stderr.strip()[-400:]))
    return done.stdout


def current_package():
    """(package, version) of the kernel that the meta package now depends on."""
    depends = _run(["apt-cache", "depends", META_PACKAGE])
    names = re.findall(r"^\s*Depends:\s*(linux-image-\S+)", depends, re.MULTILINE)
    if not names:
        raise KernelError("apt-cache names no kernel behind " + META_PACKAGE)
    show = _run(["apt-cache", "show", "--no-all-versions", names[0]])
    version = re.search(r"^Version:\s*(\S+)", show, re.MULTILINE)
    if not version:
        raise KernelError("apt-cache shows no version of " + names[0])
    return names[0], version.group(1)


def load_order(modules_dep, wanted, loaded=()):
    """Module files (relative to the modules folder) with every dependency
    before the module that needs it, each once, leaving out those already
    loaded."""
    deps = {}
    by_name = {}
    for line in modules_dep.splitlines():
        if ":" not in line:
            continue
        module, rest = line.split(":", 1)
        deps[module] = rest.split()
        name = re.sub(r"\.ko(\.\w+)?$", "", os.path.basename(module)).replace("-", "_")
        by_name[name] = module
    order, placed = [], set(loaded)

    def place(module, chain):
        if module in placed:
            return
        if module in chain:
            raise KernelError("dependency loop at " + module)
        for dep in deps.get(module, []):
            place(dep, chain | {module})
        placed.add(module)
        order.append(module)

    for name in wanted:
        if name not in by_name:
            raise KernelError("the kernel has no module " + name)
        place(by_name[name], frozenset())
    return order


def _copy_module(source, target):
    """Copies a module file, decompressing it: busybox insmod takes plain ELF."""
    if source.endswith(".xz"):
        with lzma.open(source) as f_in, open(target, "wb") as f_out:
            shutil.copyfileobj(f_in, f_out)
    elif source.endswith(".zst"):
        with open(target, "wb") as f_out:
            subprocess.run(["zstd", "-dc", source], stdout=f_out, check=True)
    elif source.endswith(".gz"):
        with gzip.open(source) as f_in, open(target, "wb") as f_out:
            shutil.copyfileobj(f_in, f_out)
    else:
        shutil.copyfile(source, target)


def _unpack(package, version, target, log):
    with tempfile.TemporaryDirectory(dir=os.path.dirname(target)) as scratch:
        log("downloading %s %s" % (package, version))
        _run(["apt-get", "download", "%s=%s" % (package, version)], cwd=scratch)
        debs = [f for f in os.listdir(scratch) if f.endswith(".deb")]
        if len(debs) != 1:
            raise KernelError("apt-get download left %d packages" % len(debs))
        root = os.path.join(scratch, "root")
        _run(["dpkg", "-x", os.path.join(scratch, debs[0]), root])
        releases = os.listdir(os.path.join(root, "lib", "modules"))
        if len(releases) != 1:
            raise KernelError("the package holds %d module trees" % len(releases))
        release = releases[0]
        _run(["depmod", "-b", root, release])
        modules_root = os.path.join(root, "lib", "modules", release)
        with open(os.path.join(modules_root, "modules.dep"), encoding="utf-8") as f:
            modules_dep = f.read()
        order = load_order(modules_dep, WANTED_MODULES)
        le_order = load_order(modules_dep, LE_MODULES, order)

        staging = target + ".partial"
        shutil.rmtree(staging, ignore_errors=True)
        os.makedirs(os.path.join(staging, "modules"))
        shutil.copyfile(os.path.join(root, "boot", "vmlinuz-" + release),
                        os.path.join(staging, "vmlinuz"))
        for list_name, modules in (("load-order", order), ("load-order-le", le_order)):
            names = []
            for module in modules:
                name = re.sub(r"\.(xz|zst|gz)$", "", os.path.basename(module))
                _copy_module(os.path.join(modules_root, module), os.path.join(staging, "modules", name))
                names.append(name)
            with open(os.path.join(staging, "modules", list_name), "w", encoding="utf-8") as f:
                f.write("".join(n + "\n" for n in names))
        with open(os.path.join(staging, "kernel.json"), "w", encoding="utf-8") as f:
            json.dump({"package": package, "version": version, "release": release,
                       "modules": list(WANTED_MODULES + LE_MODULES)}, f)
        os.rename(staging, target)


def _complete(kernel_dir):
    """Whether a cached kernel holds the modules asked for now (a cache made
    before a module was added to the lists is made again)."""
    try:
        with open(os.path.join(kernel_dir, "kernel.json"), encoding="utf-8") as f:
            return json.load(f).get("modules") == list(WANTED_MODULES + LE_MODULES)
    except (OSError, ValueError):
        return False


def _cached(cache_dir):
    """Complete cached kernels, newest first by modification time."""
    if not os.path.isdir(cache_dir):
        return []
    found = [os.path.join(cache_dir, d) for d in os.listdir(cache_dir)
             if d.startswith("kernel-") and not d.endswith(".partial")
             and _complete(os.path.join(cache_dir, d))]
    return sorted(found, key=os.path.getmtime, reverse=True)


def ensure(cache_dir, log):
    """Folder holding vmlinuz, modules/ and kernel.json for the current kernel."""
    os.makedirs(cache_dir, exist_ok=True)
    try:
        package, version = current_package()
    except KernelError as error:
        cached = _cached(cache_dir)
        if not cached:
            raise
        log("cannot look up the current kernel (%s); using the cached one" % error)
        return cached[0]
    target = os.path.join(cache_dir, "kernel-%s_%s" % (package, version.replace(":", "_")))
    if not _complete(target):
        shutil.rmtree(target, ignore_errors=True)
        _unpack(package, version, target, log)
    for old in _cached(cache_dir):
        if old != target:
            shutil.rmtree(old, ignore_errors=True)
    return target
