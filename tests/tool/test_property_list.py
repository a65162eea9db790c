"""The property list the executable carries, taken out of the built binary
and read with a real property-list parser."""
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

from simworld import RUNNER, TOOL

EXPECTED = [
    ("CFBundleIdentifier", "com.vexlo.btprint"),
    ("CFBundleName", "vexlo-btprint"),
    ("NSBluetoothAlwaysUsageDescription", "블루투스로 짝지은 영수증 프린터에 전표를 보내기 위해 필요합니다."),
]


def elf_section(test, tool):
    """The .info_plist section of an ELF executable, as objcopy takes it out."""
    objcopy = shutil.which("objcopy")
    if objcopy is None:
        test.skipTest("objcopy is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "Info.plist")
        subprocess.run([objcopy, "--dump-section", ".info_plist=" + out, tool, os.path.join(tmp, "copy")],
                       check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


def macho_section(tool):
    """The __TEXT,__info_plist section of a Mach-O executable: otool -P
    prints the path and the section's name, then its bytes as they are."""
    printed = subprocess.run(["otool", "-P", tool], check=True, capture_output=True).stdout
    return printed[printed.index(b"<?xml"):]


class PropertyList(unittest.TestCase):
    def test_embedded_property_list(self):
        if not TOOL:
            self.skipTest("VEXLO_SIM_TOOL is not set")
        if RUNNER:
            # A Windows executable carries a version resource instead,
            # checked by the Windows tests.
            self.skipTest("no property list in a Windows executable")
        raw = macho_section(TOOL) if sys.platform == "darwin" else elf_section(self, TOOL)
        self.assertTrue(raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'))
        plist = plistlib.loads(raw)
        # plistlib keeps the document's order: exactly these keys, in this order.
        self.assertEqual(list(plist.items()), EXPECTED)


if __name__ == "__main__":
    unittest.main()
