#!/usr/bin/env python3
"""Compile checks of the macOS backend on a machine without the macOS SDK.

clang compiles Objective-C++ with ARC for syntax and types against our own
minimal declarations of Foundation, IOBluetooth and CoreBluetooth (sdk/).

  backend       every .mm of bluetooth/macos compiles, and every header there
                compiles on its own.
  declarations  the declarations are as strict as the frameworks: each call
                the frameworks reject is rejected here too, for its reason.
  rules         the backend's sources keep the rules a compile cannot see
                (no unbounded write, no adopted channel reference, one
                closeConnection call); needs no compiler.

Exit status 77 means the compiler is missing and nothing was checked.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys

SKIPPED = 77

# The flags of the real build (ARC, C++20, the project's warnings) and an
# Objective-C runtime that knows @available and ARC.
FLAGS = [
    "-x", "objective-c++", "-std=c++20", "-fsyntax-only",
    "-fobjc-arc", "-fobjc-runtime=macosx-10.15",
    "-Werror", "-Wall", "-Wextra", "-Wpedantic", "-Wshadow",
    "-Wconversion", "-Wno-sign-conversion",
]

# Calls the frameworks reject, each with the diagnostic that says why. Each
# body is compiled after PREAMBLE; the control case must compile.
PREAMBLE = """
#include "bluetooth/macos/frameworks.h"
#include <cstddef>
#include <cstdint>
void probe(IOBluetoothDevice* device, IOBluetoothRFCOMMChannel* channel,
           IOBluetoothSDPServiceRecord* record) {
  (void)device; (void)channel; (void)record;
"""

CONTROL = """
  IOBluetoothRFCOMMChannel* opened = nil;
  (void)[device openRFCOMMChannelSync:&opened withChannelID:1 delegate:nil];
  (void)opened;
  (void)[device isConnected];
  const BluetoothDeviceAddress address{{0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}};
  IOBluetoothDevice* byAddress = [IOBluetoothDevice deviceWithAddress:&address];
  (void)byAddress;
  IOBluetoothHostController* controller = [IOBluetoothHostController defaultController];
  const bool off = [controller powerState] == kBluetoothHCIPowerStateOFF;
  (void)off;
  std::uint8_t id = 0;
  (void)[record getRFCOMMChannelID:&id];
  unsigned char buffer[3] = {0x10, 0x04, 0x01};
  (void)[channel writeSync:buffer length:sizeof buffer];
  (void)[channel writeAsync:buffer length:sizeof buffer refcon:reinterpret_cast<void*>(std::uintptr_t{1})];
  BluetoothRFCOMMMTU mtu = [channel getMTU];
  (void)mtu;
  if (@available(macOS 10.15, *)) (void)[CBManager authorization];
"""

REJECTED = [
    ("writeSync takes a buffer that is not const",
     "  const void* data = nullptr;\n  (void)[channel writeSync:data length:1];\n",
     "cannot initialize a parameter of type 'void *'"),
    ("the channel slot is an autoreleasing out-parameter: only a local may be passed",
     "  struct Slot { IOBluetoothRFCOMMChannel* channel; } slot{nil};\n"
     "  (void)[device openRFCOMMChannelSync:&slot.channel withChannelID:1 delegate:nil];\n",
     "non-local object to __autoreleasing parameter"),
    ("the channel slot is declared as the framework does, which ARC reads as __autoreleasing",
     "  IOBluetoothRFCOMMChannel* __unsafe_unretained slot = nil;\n"
     "  (void)[device openRFCOMMChannelSync:&slot withChannelID:1 delegate:nil];\n",
     "'IOBluetoothRFCOMMChannel *__autoreleasing *'"),
    ("an RFCOMM channel ID is one unsigned byte",
     "  std::uint16_t id = 0;\n  (void)[record getRFCOMMChannelID:&id];\n",
     "BluetoothRFCOMMChannelID *"),
    ("a write length is 16 bits",
     "  unsigned char byte = 0;\n  std::size_t length = 1;\n"
     "  (void)[channel writeSync:&byte length:length];\n",
     "implicit conversion loses integer precision"),
    ("IOKit's status names are macros, so C++ names spelled the same break after the import",
     "  const int kIOReturnSuccess = 0;\n  (void)kIOReturnSuccess;\n",
     "expected unqualified-id"),
    ("under ARC a selector no declaration has is an error",
     "  (void)[device openConnectionWithoutWaiting];\n",
     "no visible @interface"),
    ("writeAsync takes a buffer that is not const",
     "  const void* data = nullptr;\n  (void)[channel writeAsync:data length:1 refcon:nullptr];\n",
     "cannot initialize a parameter of type 'void *'"),
    ("a writeAsync length is 16 bits",
     "  unsigned char byte = 0;\n  std::size_t length = 1;\n"
     "  (void)[channel writeAsync:&byte length:length refcon:nullptr];\n",
     "implicit conversion loses integer precision"),
    ("deviceWithAddress takes the address structure, not its text",
     "  (void)[IOBluetoothDevice deviceWithAddress:\"00-11-22-aa-bb-cc\"];\n",
     "cannot initialize a parameter of type 'const BluetoothDeviceAddress *'"),
    ("the backend looks devices up by their bytes: no address text lookup is declared",
     "  (void)[IOBluetoothDevice deviceWithAddressString:nil];\n",
     "no known class method"),
]

# What the backend's own code must not say, each with why. Checked in the
# text without its // comments, with no compiler: each is a rule a compile
# cannot see.
FORBIDDEN = [
    ("__bridge_transfer",
     "the channel from openRFCOMMChannelSync is kept by a plain strong reference: "
     "adopting a +1 that is really +0 over-releases it"),
    ("writeSync:",
     "writeSync:length: has no time limit; chunks are written with writeAsync:length:refcon: "
     "and their completion awaited with a bound"),
    ("deviceWithAddressString:",
     "what that call accepts is not settled; devices are looked up with deviceWithAddress:"),
]

# Calls the backend makes in exactly one place, the method the core calls.
ONCE = [
    ("closeConnection]", "macos_device.mm",
     "closeConnection drops the whole device: only the core's closeConnection, "
     "for a link this run opened, may call it"),
]


def start_compile(compiler, root, sdk, source):
    """Starts compiling source text given on stdin, or the file at a path
    when source is a path. The compiles of one check run side by side."""
    on_stdin = isinstance(source, str)
    command = [compiler, *FLAGS, f"-I{root}", "-isystem", str(sdk), "-" if on_stdin else str(source)]
    process = subprocess.Popen(command, stdin=subprocess.PIPE if on_stdin else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=root)
    if on_stdin:
        # A few lines: they fit the pipe, so the compiler can start at once.
        process.stdin.write(source)
        process.stdin.close()
    return process


def finish_compile(process, name):
    """Waits for a compile; returns (ok, diagnostics)."""
    output = process.stdout.read()
    process.wait()
    return process.returncode == 0, f"# {name}\n{output}"


def check_backend(compiler, root, sdk):
    backend = root / "bluetooth" / "macos"
    sources = sorted(backend.glob("*.mm"))
    headers = sorted(backend.glob("*.h"))
    if not sources:
        print(f"no .mm files under {backend.relative_to(root)}")
        return 1
    # A header is checked as the first thing a file reads: it must bring
    # everything it needs itself.
    started = [(path.relative_to(root).as_posix(),
                start_compile(compiler, root, sdk,
                              path if path.suffix == ".mm" else f'#include "{path.relative_to(root).as_posix()}"\n'))
               for path in sources + headers]
    failed = 0
    for relative, compile_run in started:
        ok, diagnostics = finish_compile(compile_run, relative)
        print(f"{'ok  ' if ok else 'FAIL'} {relative}")
        if not ok:
            print(diagnostics)
            failed += 1
    return 1 if failed else 0


def check_rules(root):
    backend = root / "bluetooth" / "macos"
    texts = {path.name: re.sub(r"//[^\n]*", "", path.read_text(encoding="utf-8"))
             for path in sorted(backend.iterdir()) if path.suffix in (".h", ".mm", ".cpp")}
    failed = 0
    for needle, why in FORBIDDEN:
        found = [name for name, text in texts.items() if needle in text]
        print(f"{'FAIL' if found else 'ok  '} no {needle} in the backend")
        if found:
            print(f"  in {', '.join(found)}: {why}")
            failed += 1
    for needle, where, why in ONCE:
        counts = {name: text.count(needle) for name, text in texts.items() if needle in text}
        ok = counts == {where: 1}
        print(f"{'ok  ' if ok else 'FAIL'} {needle} once, in {where}")
        if not ok:
            print(f"  found {counts}: {why}")
            failed += 1
    return 1 if failed else 0


def check_declarations(compiler, root, sdk):
    control = start_compile(compiler, root, sdk, PREAMBLE + CONTROL + "}\n")
    started = [(name, expected, start_compile(compiler, root, sdk, PREAMBLE + body + "}\n"))
               for name, body, expected in REJECTED]
    ok, diagnostics = finish_compile(control, "control")
    print(f"{'ok  ' if ok else 'FAIL'} the correct calls compile")
    failed = 0 if ok else 1
    if not ok:
        print(diagnostics)
    for name, expected, compile_run in started:
        compiled, diagnostics = finish_compile(compile_run, name)
        rejected_for_reason = not compiled and expected in diagnostics
        print(f"{'ok  ' if rejected_for_reason else 'FAIL'} rejected: {name}")
        if not rejected_for_reason:
            print(f"expected the diagnostic: {expected}\n{diagnostics}" if not compiled
                  else "it compiled; the declarations are looser than the framework's")
            failed += 1
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=["backend", "declarations", "rules"])
    parser.add_argument("--root", type=pathlib.Path, required=True, help="the repository root")
    parser.add_argument("--compiler", default="clang++-14")
    args = parser.parse_args()

    root = args.root.resolve()
    if args.what == "rules":
        return check_rules(root)
    compiler = shutil.which(args.compiler)
    if compiler is None:
        print(f"{args.compiler} not found: the macOS compile check is skipped (install clang-14)")
        return SKIPPED
    sdk = pathlib.Path(__file__).resolve().parent / "sdk"
    if args.what == "backend":
        return check_backend(compiler, root, sdk)
    return check_declarations(compiler, root, sdk)


if __name__ == "__main__":
    sys.exit(main())
