#!/usr/bin/python3
"""The point-of-sale side of the LE world (hci0): runs every LE scenario.

run_le_scenarios.py OUT TOOL RAW writes OUT/le-world.json (the adapters'
addresses as bluetoothd shows them), then for each scenario of
le_scenarios.py OUT/scenarios/NAME/ with the same files as the Classic
runner: stdout, stderr, run.json, facts.json, received (what the GATT
printer recorded of the job), received.json (its account of it) and
hci0.txt (the point-of-sale side's HCI traffic, decoded by btmon: which
kind of ATT write went out). Last,
OUT/real-stack-le.json: the tool's LE print of the 20 KiB file beside that
of RAW, the raw GATT writer, in alternated runs (RAW alone when the tool
has no LE). It judges nothing: the host checks these files. The one
exception is a scan whose only advertising report of the printer reached
the kernel before its discovery had begun (reported_too_early): it runs
again (at most twice more), and each such attempt is kept as
le_scan.earlyN.
"""

import json
import os
import sys
import time

import dbus

import bluez
import hci_monitor
import print_files
import world
from le_scenarios import LE_SCENARIOS, STATUS_READY
from run_scenarios import run_bounded, wait_quietly

TOOL_TIMEOUT_S = 60
REAL_STACK_RUNS = 5
# How often the scan runs again when the printer's only advertising report
# came before the kernel's discovery had begun (reported_too_early).
MAX_EARLY_REPORTS = 2


def log(message):
    print("le-scenarios: [%.2f] %s" % (time.monotonic(), message), flush=True)


class PrinterControl:
    """The GATT printer's control file, and the wait until it is in effect."""

    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.serial = 0

    def set(self, mode, capture):
        self.serial += 1
        path = os.path.join(self.out_dir, "le-printer-control.json")
        with open(path + ".partial", "w", encoding="utf-8") as f:
            json.dump({"serial": self.serial, "mode": mode, "status": STATUS_READY, "capture": capture}, f)
        os.rename(path + ".partial", path)

        def in_effect():
            try:
                with open(os.path.join(self.out_dir, "le-printer-state.json"), encoding="utf-8") as f:
                    state = json.load(f)
            except (OSError, ValueError):
                return None
            return state if state.get("serial") == self.serial else None

        return bluez.wait_until("the printer to take mode " + mode, in_effect, 20)


def printer_connected(bus):
    """The printer's Connected as bluetoothd shows it under hci0 (False when
    it does not know the printer, None when bluetoothd does not answer)."""
    try:
        found = bluez.device_properties(bus, world.LE_ADAPTER_POS, world.LE_ADDRESS_PRINTER) or {}
    except dbus.DBusException as error:
        log("bluetoothd did not answer: %s" % error.get_dbus_name())
        return None
    return bool(found.get("Connected", False))


def command_for(scenario, tool, raw, paths):
    args = [paths[a[1:]] if a.startswith("@") else a for a in scenario.args]
    return ([tool] if scenario.program == "tool" else [raw]) + args


def reported_too_early(here):
    """btvirt answers a scan's start at once with one advertising report per
    advertiser and filters every later one as a duplicate; when that report
    reaches the kernel before its discovery has begun (before the
    "Discovering" event in hci0's trace), the kernel drops it and the scan
    finds nothing. That race lies between btvirt and the kernel, not in the
    tool: whether hci0's trace shows it, and the tool's answer lacks the
    printer."""
    try:
        with open(os.path.join(here, "hci0.txt"), encoding="utf-8", errors="replace") as f:
            trace = f.read()
        with open(os.path.join(here, "stdout"), encoding="utf-8", errors="replace") as f:
            answer = f.read()
    except OSError:
        return False
    begun = trace.find("@ MGMT Event: Discovering (0x0013)")
    seen = "Address: %s" % world.LE_ADDRESS_PRINTER
    return (begun > 0 and seen in trace[:begun] and seen not in trace[begun:]
            and world.LE_ADDRESS_PRINTER not in answer)


def run_one(scenario, bus, out_dir, command, control, tool_has_le):
    here = os.path.join(out_dir, "scenarios", scenario.name)
    stdout = attempt(scenario, bus, here, command, control, tool_has_le)
    early = 0
    while scenario.name == "le_scan" and early < MAX_EARLY_REPORTS and reported_too_early(here):
        # Each such attempt is kept beside the last for the record.
        early += 1
        log("%s: the printer's advertising came before the discovery began; again" % scenario.name)
        os.rename(here, "%s.early%d" % (here, early))
        stdout = attempt(scenario, bus, here, command, control, tool_has_le, {"early_reports": early})
    return stdout


def attempt(scenario, bus, here, command, control, tool_has_le, more_facts=None):
    os.makedirs(here)
    capture = os.path.join(here, "received")
    facts = dict(more_facts or {})
    facts["printer_state"] = control.set(scenario.printer_mode, capture)
    facts["connected_before"] = printer_connected(bus)
    monitor = hci_monitor.HciMonitor(os.path.join(here, "hci0.txt"))
    stdout, stderr, run = run_bounded([command], TOOL_TIMEOUT_S)[0]
    monitor.stop()
    if scenario.reaches_printer and (scenario.program == "raw" or tool_has_le):
        facts["printer_finished"] = wait_quietly(lambda: os.path.exists(capture + ".json"), 10)
    facts["link_dropped"] = wait_quietly(lambda: printer_connected(bus) is False, 15)
    with open(os.path.join(here, "stdout"), "wb") as f:
        f.write(stdout)
    with open(os.path.join(here, "stderr"), "wb") as f:
        f.write(stderr)
    with open(os.path.join(here, "run.json"), "w", encoding="utf-8") as f:
        json.dump(run, f, indent=1)
    with open(os.path.join(here, "facts.json"), "w", encoding="utf-8") as f:
        json.dump(facts, f, indent=1)
    log("%s: exit %s, %d stdout bytes, %.2f s" % (scenario.name, run["exit_status"], len(stdout),
                                                   run["seconds"]))
    return stdout


def measure_real_stack(bus, out_dir, tool, raw, paths, control, tool_has_le):
    """The tool's LE print of the 20 KiB file and the raw writer's, alternated,
    each from an unconnected printer that answers at once."""
    folder = os.path.join(out_dir, "real-stack-le")
    os.makedirs(folder, exist_ok=True)
    programs = {
        "tool": [tool, "print", world.LE_ADDRESS_PRINTER, paths["le"], "--transport", "le"],
        "raw": [raw, world.LE_ADDRESS_POS, world.LE_ADDRESS_PRINTER, paths["le"], "request"],
    }
    order = ("tool", "raw") if tool_has_le else ("raw",)
    runs = []
    for i in range(REAL_STACK_RUNS):
        for name in (order if i % 2 == 0 else order[::-1]):
            capture = os.path.join(folder, "%s-%d.received" % (name, i))
            control.set(world.LE_MODE_ANSWER, capture)
            stdout, _, run = run_bounded([programs[name]], TOOL_TIMEOUT_S)[0]
            finished = wait_quietly(lambda: os.path.exists(capture + ".json"), 10)
            dropped = wait_quietly(lambda: printer_connected(bus) is False, 15)
            log("real stack LE: %s %.3f s" % (name, run["seconds"]))
            runs.append({"program": name, "seconds": run["seconds"], "exit_status": run["exit_status"],
                         "stdout": stdout.decode("utf-8", "replace"), "printer_finished": finished,
                         "link_dropped": dropped})
    with open(os.path.join(out_dir, "real-stack-le.json"), "w", encoding="utf-8") as f:
        json.dump({"tool_has_le": tool_has_le, "runs": runs}, f, indent=1)


def main():
    out_dir, tool, raw = sys.argv[1], sys.argv[2], sys.argv[3]
    paths = print_files.write_files(os.path.join(out_dir, "files"), print_files.LE_FILES)

    bus = dbus.SystemBus()
    bluez.wait_for_adapters(bus, [world.LE_ADAPTER_POS, world.LE_ADAPTER_PRINTER], 30)
    pos = bluez.adapter_path(world.LE_ADAPTER_POS)
    bluez.set_property(bus, pos, bluez.ADAPTER, "Alias", "E2E LE Point of Sale")
    bluez.set_property(bus, pos, bluez.ADAPTER, "Powered", True)
    bluez.wait_until("the LE printer to be ready",
                     lambda: os.path.exists(os.path.join(out_dir, "le-printer-ready")), 60)
    objects = bluez.managed_objects(bus)
    with open(os.path.join(out_dir, "le-world.json"), "w", encoding="utf-8") as f:
        json.dump({name: {"address": str(objects[dbus.ObjectPath(bluez.adapter_path(name))][bluez.ADAPTER]
                                         .get("Address", "")),
                          "powered": bool(objects[dbus.ObjectPath(bluez.adapter_path(name))][bluez.ADAPTER]
                                          .get("Powered", False))}
                   for name in (world.LE_ADAPTER_POS, world.LE_ADAPTER_PRINTER)}, f, indent=1)
    log("the LE printer is ready; running the scenarios")

    control = PrinterControl(out_dir)
    tool_has_le = True
    for scenario in LE_SCENARIOS:
        try:
            stdout = run_one(scenario, bus, out_dir, command_for(scenario, tool, raw, paths), control,
                             tool_has_le)
            if scenario.name == "le_scan":
                tool_has_le = stdout != (world.LE_NOT_AVAILABLE_LINE + "\n").encode()
                log("the tool %s LE" % ("has" if tool_has_le else "has no"))
        except Exception as error:  # one broken scenario must not hide the rest
            text = "%s: %s" % (type(error).__name__, error)
            log("%s: runner error %s" % (scenario.name, text))
            here = os.path.join(out_dir, "scenarios", scenario.name)
            os.makedirs(here, exist_ok=True)
            with open(os.path.join(here, "runner-error.txt"), "w", encoding="utf-8") as f:
                f.write(text + "\n")
    try:
        measure_real_stack(bus, out_dir, tool, raw, paths, control, tool_has_le)
    except Exception as error:
        log("real stack LE: runner error %s: %s" % (type(error).__name__, error))
    return 0


if __name__ == "__main__":
    sys.exit(main())
