"""The packages as a packager makes them (CPack on this build) and as a user
gets them: the control fields, every file and its place, and the installed
tool's own line. Installed into the machine with dpkg and removed again when
run as root in CI (or with VEXLO_PACKAGE_INSTALL=1); otherwise unpacked into
a scratch root, which checks the same files and runs the same binaries."""
import json
import os
import pathlib
import shutil
import subprocess
import tarfile
import tempfile
import unittest

BUILD = os.environ.get("VEXLO_BUILD_DIR", "")
VERSION = os.environ.get("VEXLO_VERSION", "")
CPACK = os.environ.get("VEXLO_CPACK", "cpack")
ROOT = pathlib.Path(__file__).resolve().parents[2]

WORLDS = sorted(p.name for p in (ROOT / "examples" / "worlds").glob("*.json"))
FILES = {
    "vexlo-btprint": {
        "usr/bin/vexlo-btprint",
        "usr/share/man/man1/vexlo-btprint.1.gz",
        "usr/share/doc/vexlo-btprint/README.md",
        "usr/share/doc/vexlo-btprint/CHANGELOG.md",
        "usr/share/doc/vexlo-btprint/LICENSE",
        "usr/share/doc/vexlo-btprint/status.md",
    },
    "vexlo-btprint-sim": {
        "usr/bin/vexlo-btprint-sim",
        "usr/share/man/man1/vexlo-btprint-sim.1.gz",
        "usr/share/doc/vexlo-btprint-sim/LICENSE",
        "usr/share/doc/vexlo-btprint-sim/world.md",
        "usr/share/doc/vexlo-btprint-sim/trace.md",
        "usr/share/doc/vexlo-btprint-sim/status.md",
        "usr/share/doc/vexlo-btprint-sim/examples/receipt.escpos",
    } | {"usr/share/doc/vexlo-btprint-sim/examples/worlds/" + w for w in WORLDS},
}


def output(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kw).stdout


def installed(package):
    probe = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return "install ok installed" in probe.stdout


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD or not shutil.which("dpkg-deb"):
            raise unittest.SkipTest("needs VEXLO_BUILD_DIR and dpkg-deb")
        cls.tmp = tempfile.mkdtemp(prefix="vexlo-package-")
        output(CPACK, "-G", "DEB;TGZ", "-B", cls.tmp, "--config", os.path.join(BUILD, "CPackConfig.cmake"),
               cwd=BUILD)
        arch = output("dpkg", "--print-architecture").strip()
        cls.debs = {name: os.path.join(cls.tmp, "%s_%s_%s.deb" % (name, VERSION, arch)) for name in FILES}
        cls.arch = arch

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def control(self, name):
        fields = {}
        for line in output("dpkg-deb", "-f", self.debs[name]).splitlines():
            if line[:1] not in (" ", "\t") and ":" in line:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        return fields

    def test_control_fields(self):
        for name in FILES:
            with self.subTest(package=name):
                fields = self.control(name)
                self.assertEqual(fields["Package"], name)
                self.assertEqual(fields["Version"], VERSION)
                self.assertEqual(fields["Architecture"], self.arch)
                self.assertIn("<", fields["Maintainer"])
                depends = [d.split()[0] for d in fields["Depends"].split(", ")]
                self.assertIn("libc6", depends)
                # The C++ runtime is linked in, so no package needs it.
                self.assertNotIn("libstdc++6", depends)
        # Computed from the executables: the tool's D-Bus client is its own,
        # so neither needs more than the C library.
        for name in FILES:
            with self.subTest(package=name):
                self.assertNotIn("libsystemd0", self.control(name)["Depends"])

    def test_files_and_their_places(self):
        for name, expected in FILES.items():
            with self.subTest(package=name):
                listing = output("dpkg-deb", "-c", self.debs[name]).splitlines()
                files = {line.split()[5].removeprefix("./") for line in listing if line.startswith("-")}
                self.assertEqual(files, expected)
                modes = {line.split()[5]: line.split()[0] for line in listing}
                self.assertEqual(modes["./usr/bin/" + name], "-rwxr-xr-x")

    def test_tarball_holds_both(self):
        top = "vexlo-btprint-%s-Linux/" % VERSION
        with tarfile.open(os.path.join(self.tmp, top.rstrip("/") + ".tar.gz")) as tar:
            files = {m.name.removeprefix(top) for m in tar.getmembers() if m.isfile()}
        self.assertEqual(files, {f.removeprefix("usr/") for f in FILES["vexlo-btprint"] | FILES["vexlo-btprint-sim"]})

    def test_installed_tool_runs(self):
        into_machine = os.geteuid() == 0 and (os.environ.get("CI") or os.environ.get("VEXLO_PACKAGE_INSTALL")) \
            and not any(installed(name) for name in FILES)
        root = "/" if into_machine else tempfile.mkdtemp(prefix="vexlo-root-", dir=self.tmp)
        try:
            if into_machine:
                output("dpkg", "-i", *self.debs.values())
                self.assertTrue(all(installed(name) for name in FILES))
            else:
                for deb in self.debs.values():
                    output("dpkg-deb", "-x", deb, root)
            usr = pathlib.Path(root, "usr")
            env = {k: v for k, v in os.environ.items() if not k.startswith("VEXLO_SIM_")}

            def line(tool, *args, **extra):
                proc = subprocess.run([str(usr / "bin" / tool), *args], capture_output=True, timeout=60,
                                      env={**env, **extra}, cwd=self.tmp)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                return proc.stdout

            version = b'{"ok":true,"version":"' + VERSION.encode() + b'"}\n'
            self.assertEqual(line("vexlo-btprint", "--version"), version)
            self.assertEqual(line("vexlo-btprint", "nope"),
                             b'{"detail":"unknown command nope","error":"BAD_ARGS","ok":false}\n')
            self.assertEqual(line("vexlo-btprint-sim", "--version"), version)
            # The simulator with the example files the package installs.
            examples = usr / "share" / "doc" / "vexlo-btprint-sim" / "examples"
            result = json.loads(line("vexlo-btprint-sim", "print", "00:11:22:AA:BB:60", str(examples / "receipt.escpos"),
                                     VEXLO_SIM_WORLD=str(examples / "worlds" / "paper-out.json")))
            self.assertEqual((result["ok"], result["status"], result["bytes"]),
                             (True, 26, (ROOT / "examples" / "receipt.escpos").stat().st_size))
        finally:
            if into_machine:
                output("dpkg", "--purge", *FILES)
        if into_machine:
            self.assertFalse(any(installed(name) for name in FILES))
            self.assertFalse(os.path.exists("/usr/bin/vexlo-btprint"))


if __name__ == "__main__":
    unittest.main()
