"""The Windows release .zip as CPack makes it from this build: exactly the
two stripped executables, LICENSE, README.md and windows.md under one
folder, the documents byte for byte as in the sources, and the tool run
from the unpacked folder (through the runner, Wine here) answering
--version with its exact line."""
import os
import pathlib
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

BUILD = os.environ.get("VEXLO_BUILD_DIR", "")
CPACK = os.environ.get("VEXLO_CPACK", "cpack")
VERSION = os.environ.get("VEXLO_VERSION", "")
RUNNER = shlex.split(os.environ.get("VEXLO_WINDOWS_RUNNER", ""))
ROOT = pathlib.Path(__file__).resolve().parents[2]
TOP = "vexlo-btprint-%s-windows-x86_64" % VERSION
DOCUMENTS = {"LICENSE": ROOT / "LICENSE", "README.md": ROOT / "README.md", "windows.md": ROOT / "docs" / "windows.md"}
EXECUTABLES = ("vexlo-btprint.exe", "vexlo-btprint-sim.exe")


def pe_sections(data):
    """(section names, COFF symbol table offset, symbol count) of a PE image."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise AssertionError("not a PE image")
    _machine, count, _stamp, symbols_at, symbols, optional_size, _flags = struct.unpack_from("<HHIIIHH", data, pe + 4)
    table = pe + 24 + optional_size
    names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1") for i in range(count)]
    return names, symbols_at, symbols


def is_debug(name):
    # A long name such as .debug_info stands in the string table as "/<offset>".
    return name.startswith(".debug") or name.startswith("/")


class ReleaseZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD or not VERSION:
            raise unittest.SkipTest("needs VEXLO_BUILD_DIR and VEXLO_VERSION (run through ctest)")
        cls.tmp = tempfile.mkdtemp(prefix="vexlo-zip-")
        subprocess.run([CPACK, "-G", "ZIP", "-B", cls.tmp, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                       check=True, capture_output=True, cwd=BUILD)
        cls.zip = os.path.join(cls.tmp, TOP + ".zip")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_holds_the_executables_and_documents_alone(self):
        with zipfile.ZipFile(self.zip) as z:
            files = {i.filename for i in z.infolist() if not i.is_dir()}
            self.assertEqual(files, {TOP + "/" + name for name in (*EXECUTABLES, *DOCUMENTS)})
            for name, source in DOCUMENTS.items():
                with self.subTest(document=name):
                    self.assertEqual(z.read(TOP + "/" + name), source.read_bytes())

    def test_executables_are_stripped(self):
        with zipfile.ZipFile(self.zip) as z:
            for exe in EXECUTABLES:
                with self.subTest(exe=exe):
                    names, symbols_at, symbols = pe_sections(z.read(TOP + "/" + exe))
                    self.assertIn(".text", names)
                    self.assertEqual([n for n in names if is_debug(n)], [])
                    self.assertEqual((symbols_at, symbols), (0, 0))
                    # The build's own executable has what stripping took out.
                    built, _, built_symbols = pe_sections((pathlib.Path(BUILD) / "bin" / exe).read_bytes())
                    self.assertTrue(any(is_debug(n) for n in built) or built_symbols > 0, built)

    def test_tool_runs_from_the_unpacked_folder(self):
        folder = os.path.join(self.tmp, "unpacked")
        with zipfile.ZipFile(self.zip) as z:
            z.extractall(folder)
        line = b'{"ok":true,"version":"' + VERSION.encode() + b'"}\n'
        for exe in EXECUTABLES:
            with self.subTest(exe=exe):
                proc = subprocess.run(RUNNER + [os.path.join(folder, TOP, exe), "--version"], capture_output=True,
                                      timeout=120, cwd=folder)
                self.assertEqual((proc.returncode, proc.stdout), (0, line), proc.stderr)


if __name__ == "__main__":
    unittest.main()
