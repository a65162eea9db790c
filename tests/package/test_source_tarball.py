"""The release's source tarball as packaging/source-tarball makes it from the
current commit: the same bytes every time, exactly the commit's tracked
files under one folder, the Homebrew formula filled with its address and
SHA-256, and, unpacked into a scratch folder, a tree that builds with the
plain command and whose tool answers. It covers the commit, not changes
that are not committed yet."""
import hashlib
import os
import pathlib
import shutil
import subprocess
import tarfile
import tempfile
import unittest

VERSION = os.environ.get("VEXLO_VERSION", "")
CMAKE = os.environ.get("VEXLO_CMAKE", "cmake")
ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "packaging" / "source-tarball"
FORMULA = ROOT / "packaging" / "homebrew" / "vexlo-btprint.rb"


def output(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kw).stdout


def is_clone():
    if not shutil.which("git"):
        return False
    probe = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--is-inside-work-tree"], capture_output=True,
                           text=True)
    return probe.returncode == 0 and probe.stdout.strip() == "true"


@unittest.skipUnless(is_clone(), "needs git and a clone: the tarball is made from a commit")
class SourceTarball(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not VERSION:
            raise unittest.SkipTest("needs VEXLO_VERSION (run through ctest)")
        cls.tmp = tempfile.mkdtemp(prefix="vexlo-source-")
        cls.name = "vexlo-btprint-" + VERSION
        cls.out = [os.path.join(cls.tmp, "out-%d" % i) for i in (1, 2)]
        cls.printed = [output("bash", str(SCRIPT), "HEAD", out) for out in cls.out]
        cls.tarball = os.path.join(cls.out[0], cls.name + ".tar.gz")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_same_bytes_from_the_same_commit(self):
        first = pathlib.Path(self.tarball).read_bytes()
        second = pathlib.Path(self.out[1], self.name + ".tar.gz").read_bytes()
        self.assertTrue(first == second, "two tarballs of one commit differ")
        sha = hashlib.sha256(first).hexdigest()
        self.assertEqual(self.printed[0], "%s\nsha256 %s\n" % (self.tarball, sha))

    def test_holds_the_commits_files_under_one_folder(self):
        tracked = set(output("git", "-C", str(ROOT), "ls-tree", "-r", "--name-only", "HEAD").splitlines())
        with tarfile.open(self.tarball) as tar:
            members = tar.getmembers()
        self.assertTrue(all(m.name == self.name or m.name.startswith(self.name + "/") for m in members))
        files = {m.name[len(self.name) + 1:] for m in members if m.isfile() or m.issym()}
        self.assertEqual(files, tracked)
        self.assertNotIn("build", {f.split("/")[0] for f in files})

    def test_formula_gets_the_address_and_the_sha256(self):
        copy = os.path.join(self.tmp, "vexlo-btprint.rb")
        shutil.copy(FORMULA, copy)
        url = "https://releases.example.invalid/%s.tar.gz" % self.name
        output("bash", str(SCRIPT), "--formula", copy, "--url", url, "HEAD", os.path.join(self.tmp, "out-3"))
        sha = hashlib.sha256(pathlib.Path(self.tarball).read_bytes()).hexdigest()
        before = FORMULA.read_text().splitlines()
        after = pathlib.Path(copy).read_text().splitlines()
        changed = [(a, b) for a, b in zip(before, after) if a != b]
        self.assertEqual(len(before), len(after))
        self.assertEqual(changed, [('  url "SOURCE_URL"', '  url "%s"' % url),
                                   ('  sha256 "SOURCE_SHA256"', '  sha256 "%s"' % sha)])
        # Without the address there is nothing to fill.
        refused = subprocess.run(["bash", str(SCRIPT), "--formula", copy, "HEAD", self.tmp], capture_output=True)
        self.assertEqual(refused.returncode, 2)

    def test_formula_tests_the_tools_own_lines(self):
        text = FORMULA.read_text()
        test_block = text[text.index("  test do"):]
        self.assertIn('shell_output("#{bin}/vexlo-btprint --version")', test_block)
        self.assertIn('"{\\"detail\\":\\"unknown command nope\\",\\"error\\":\\"BAD_ARGS\\",\\"ok\\":false}\\n",\n'
                      '                 shell_output("#{bin}/vexlo-btprint nope")', test_block)

    def test_builds_with_the_plain_command(self):
        scratch = os.path.join(self.tmp, "scratch")
        os.mkdir(scratch)
        with tarfile.open(self.tarball) as tar:
            if hasattr(tarfile, "data_filter"):
                tar.extractall(scratch, filter="data")
            else:
                tar.extractall(scratch)
        source = os.path.join(scratch, self.name)
        build = os.path.join(scratch, "build")
        output(CMAKE, "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release")
        output(CMAKE, "--build", build, "-j4")
        tool = os.path.join(build, "bin", "vexlo-btprint")
        for args, line in ((["nope"], b'{"detail":"unknown command nope","error":"BAD_ARGS","ok":false}\n'),
                           ([], None),
                           (["--version"], b'{"ok":true,"version":"' + VERSION.encode() + b'"}\n')):
            with self.subTest(args=args):
                proc = subprocess.run([tool, *args], capture_output=True, timeout=60, cwd=scratch)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                if line is None:
                    self.assertRegex(proc.stdout, rb'^\{"detail":"[^"]*","error":"BAD_ARGS","ok":false\}\n$')
                else:
                    self.assertEqual(proc.stdout, line)


if __name__ == "__main__":
    unittest.main()
