"""The packages as a packager makes them and as a user gets them. The test
builds the `package` preset's configuration twice, in two scratch build
folders, and makes the packages of each with CPack and the same
SOURCE_DATE_EPOCH: the two sets must be byte-identical. Then on those: the
control fields, every file and its place, lintian with nothing to say,
hardening-check on both executables, and the installed tool's own line.
Installed into the machine with dpkg and removed again when run as root in
CI (or with VEXLO_PACKAGE_INSTALL=1); otherwise unpacked into a scratch
root, which checks the same files and runs the same binaries."""
import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess
import tarfile
import tempfile
import unittest

VERSION = os.environ.get("VEXLO_VERSION", "")
CPACK = os.environ.get("VEXLO_CPACK", "cpack")
CMAKE = os.environ.get("VEXLO_CMAKE", "cmake")
ROOT = pathlib.Path(__file__).resolve().parents[2]
# The packaging's revision after the upstream version (packaging/CMakeLists.txt).
DEBIAN_VERSION = VERSION + "-1"
# Any fixed time: what packaging/README.md tells a packager to set.
SOURCE_DATE_EPOCH = "1766016000"

WORLDS = sorted(p.name for p in (ROOT / "examples" / "worlds").glob("*.json"))
FILES = {
    "vexlo-btprint": {
        "usr/bin/vexlo-btprint",
        "usr/share/man/man1/vexlo-btprint.1.gz",
        "usr/share/doc/vexlo-btprint/README.md",
        "usr/share/doc/vexlo-btprint/changelog.gz",
        "usr/share/doc/vexlo-btprint/changelog.Debian.gz",
        "usr/share/doc/vexlo-btprint/copyright",
        "usr/share/doc/vexlo-btprint/status.md",
        "usr/share/doc/vexlo-btprint/errors.md",
        "usr/share/doc/vexlo-btprint/le.md",
        "usr/share/lintian/overrides/vexlo-btprint",
    },
    "vexlo-btprint-sim": {
        "usr/bin/vexlo-btprint-sim",
        "usr/share/man/man1/vexlo-btprint-sim.1.gz",
        "usr/share/doc/vexlo-btprint-sim/changelog.Debian.gz",
        "usr/share/doc/vexlo-btprint-sim/copyright",
        "usr/share/doc/vexlo-btprint-sim/world.md",
        "usr/share/doc/vexlo-btprint-sim/trace.md",
        "usr/share/doc/vexlo-btprint-sim/status.md",
        "usr/share/doc/vexlo-btprint-sim/examples/receipt.escpos",
        "usr/share/lintian/overrides/vexlo-btprint-sim",
    } | {"usr/share/doc/vexlo-btprint-sim/examples/worlds/" + w for w in WORLDS},
}


def output(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kw).stdout


def installed(package):
    probe = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return "install ok installed" in probe.stdout


def build_packages(build, out):
    """Configure with the package preset into BUILD, build, and make the
    packages into OUT."""
    output(CMAKE, "--preset", "package", "-B", build, cwd=ROOT)
    output(CMAKE, "--build", build, "-j4")
    output(CPACK, "-G", "DEB;TGZ", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake"), cwd=build,
           env={**os.environ, "SOURCE_DATE_EPOCH": SOURCE_DATE_EPOCH})
    return sorted(p.name for p in pathlib.Path(out).iterdir() if p.is_file())


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not VERSION:
            raise unittest.SkipTest("needs VEXLO_VERSION (run through ctest)")
        cls.tmp = tempfile.mkdtemp(prefix="vexlo-package-")
        cls.out = [os.path.join(cls.tmp, "packages-%d" % i) for i in (1, 2)]
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            made = list(pool.map(build_packages, [os.path.join(cls.tmp, "build-%d" % i) for i in (1, 2)], cls.out))
        cls.made = made
        arch = output("dpkg", "--print-architecture").strip()
        cls.debs = {name: os.path.join(cls.out[0], "%s_%s_%s.deb" % (name, DEBIAN_VERSION, arch)) for name in FILES}
        cls.arch = arch

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_two_builds_give_the_same_bytes(self):
        first, second = self.made
        self.assertEqual(first, second)
        self.assertEqual(set(first), {os.path.basename(d) for d in self.debs.values()}
                         | {"vexlo-btprint-%s-Linux.tar.gz" % VERSION})
        for name in first:
            with self.subTest(file=name):
                a = pathlib.Path(self.out[0], name).read_bytes()
                b = pathlib.Path(self.out[1], name).read_bytes()
                self.assertTrue(a == b, "%s differs between the two builds" % name)
        # Every file carries the documented time, not the time of the build.
        listing = output("dpkg-deb", "-c", self.debs["vexlo-btprint"]).splitlines()
        stamp = subprocess.run(["date", "-u", "-d", "@" + SOURCE_DATE_EPOCH, "+%Y-%m-%d %H:%M"], check=True,
                               capture_output=True, text=True).stdout.strip()
        self.assertEqual({" ".join(line.split()[3:5]) for line in listing}, {stamp})

    def test_builds_only_what_the_packages_hold(self):
        build = pathlib.Path(self.tmp, "build-1")
        self.assertEqual(sorted(p.name for p in (build / "bin").iterdir()), sorted(FILES))
        cache = (build / "CMakeCache.txt").read_text()
        for entry in ("VEXLO_TESTS:STRING=OFF", "VEXLO_BENCH:STRING=OFF", "VEXLO_FUZZ:STRING=OFF",
                      "CMAKE_BUILD_TYPE:STRING=Release"):
            self.assertIn("\n" + entry + "\n", cache)
        # Neither hyperfine nor the test stack is even looked for.
        for looked_for in ("VEXLO_HYPERFINE", "GTest_DIR", "Python3_EXECUTABLE"):
            self.assertNotIn(looked_for + ":", cache)

    def test_lintian_has_nothing_to_say(self):
        for name, deb in self.debs.items():
            with self.subTest(package=name):
                proc = subprocess.run(["lintian", "--pedantic", "--display-experimental", "--tag-display-limit", "0",
                                       deb], capture_output=True, text=True)
                self.assertEqual((proc.returncode, proc.stdout), (0, ""), proc.stderr)
        # The overrides are each package's own, and only the one tag.
        for name in FILES:
            with self.subTest(overrides=name):
                text = (ROOT / "packaging" / "debian" / (name + ".lintian-overrides")).read_text()
                tags = [line for line in text.splitlines() if line and not line.startswith("#")]
                self.assertEqual(tags, [name + ": initial-upload-closes-no-bugs"])

    def test_hardened_like_debian(self):
        root = tempfile.mkdtemp(prefix="vexlo-hardening-", dir=self.tmp)
        for deb in self.debs.values():
            output("dpkg-deb", "-x", deb, root)
        binaries = [os.path.join(root, "usr", "bin", name) for name in FILES]
        # Control flow protection needs a C library whose start files carry
        # the CET property; Debian 12's do not, so no Debian 12 binary has it.
        proc = subprocess.run(["hardening-check", "--nocfprotection", *binaries], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        for feature in ("Position Independent Executable: yes", "Stack protected: yes",
                        "Fortify Source functions: yes", "Read-only relocations: yes", "Immediate binding: yes"):
            self.assertEqual(proc.stdout.count(feature), 2, feature)

    def test_debian_documents(self):
        for name in FILES:
            with self.subTest(package=name):
                root = tempfile.mkdtemp(prefix="vexlo-docs-", dir=self.tmp)
                output("dpkg-deb", "-x", self.debs[name], root)
                docs = pathlib.Path(root, "usr", "share", "doc", name)
                copyright = (docs / "copyright").read_text()
                self.assertTrue(copyright.startswith(
                    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
                self.assertIn("\nLicense: Expat\n", copyright)
                changelog = subprocess.run(["gzip", "-dc", str(docs / "changelog.Debian.gz")], check=True,
                                           capture_output=True, text=True).stdout
                self.assertTrue(changelog.startswith("vexlo-btprint (%s) unstable; urgency=medium\n" % DEBIAN_VERSION))
                # The same licence as LICENSE, word for word.
                licence = " ".join((ROOT / "LICENSE").read_text().split("\n", 3)[3].split())
                body = copyright.split("\nLicense: Expat\n")[-1]
                self.assertEqual(" ".join(w for w in body.split() if w != "."), licence)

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
                self.assertEqual(fields["Version"], DEBIAN_VERSION)
                self.assertEqual(fields["Architecture"], self.arch)
                self.assertIn("<", fields["Maintainer"])
                depends = [d.split()[0] for d in fields["Depends"].split(", ")]
                self.assertIn("libc6", depends)
                # The C++ runtime is linked in, so no package needs it.
                self.assertNotIn("libstdc++6", depends)
        # Each package its own description, every line within 80 characters;
        # the simulator's says what it is for.
        descriptions = {}
        for name, deb in self.debs.items():
            text = output("dpkg-deb", "-f", deb, "Description")
            lines = text.rstrip("\n").split("\n")
            with self.subTest(description=name):
                self.assertTrue(all(len(line) <= 80 for line in lines), lines)
                self.assertGreater(len(lines), 2)
            descriptions[name] = lines
        self.assertNotEqual(descriptions["vexlo-btprint"][0], descriptions["vexlo-btprint-sim"][0])
        self.assertEqual(descriptions["vexlo-btprint-sim"][0],
                         "simulated Bluetooth world for testing applications that call vexlo-btprint")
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
        with tarfile.open(os.path.join(self.out[0], top.rstrip("/") + ".tar.gz")) as tar:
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
