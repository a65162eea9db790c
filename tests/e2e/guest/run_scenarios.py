#!/usr/bin/python3
"""A's side of the VM: pairs with the printer, then runs every scenario.

run_scenarios.py OUT TOOL writes OUT/pairing.json (what BlueZ showed after
pairing), then for each scenario of scenarios.py OUT/scenarios/NAME/:
  stdout     the command's standard output, byte for byte
  stderr     its standard error
  run.json   argv, exit status, whether it timed out, wall seconds
  facts.json what BlueZ and the file system showed around the run
  received   what the virtual printer received, when it got a connection
  received.json  the printer's own account of that connection
  hci0.txt   A's HCI traffic during the run, decoded by btmon
It judges nothing: the host checks these files. The one exception is a
refusal by B's kernel that the HCI trace shows to be a race of the virtual
controllers (refused_before_ready): that scenario runs again (at most twice
more), and each refused attempt is kept as NAME.refusedN. bluetoothd_health keeps the one
bluetoothd answering between scenarios.
"""

import json
import os
import subprocess
import sys
import time

import dbus

import bluetoothd_health
import bluez
import hci_monitor
import pair_printer
import print_files
import world
from scenarios import SCENARIOS

TOOL_TIMEOUT_S = 60
# How often a scenario runs again after B's kernel refused the link as not
# yet secure (refused_before_ready).
MAX_REFUSALS = 2
NOBODY = ["setpriv", "--reuid=%d" % world.UNPRIVILEGED_ID, "--regid=%d" % world.UNPRIVILEGED_ID,
          "--clear-groups", "--"]
HERE = os.path.dirname(os.path.abspath(__file__))


def log(message):
    print("scenarios: [%.2f] %s" % (time.monotonic(), message), flush=True)


def printer_connected(bus):
    """B's Connected as BlueZ shows it under A, None when bluetoothd does not answer."""
    for asking in range(2):
        try:
            found = bluez.device_properties(bus, world.ADAPTER_A, world.ADDRESS_B) or {}
            return bool(found.get("Connected", False))
        except dbus.DBusException as error:
            log("bluetoothd did not answer: %s" % error.get_dbus_name())
            if asking == 0 and not bluetoothd_health.unstick_bluetoothd():
                bluetoothd_health.report_stuck_bluetoothd()
                return None
    return None


def wait_quietly(condition, timeout_s):
    try:
        bluez.wait_until("", condition, timeout_s)
        return True
    except TimeoutError:
        return False


def hold_baseband_link(bus):
    sock = bluez.open_sdp_link(world.ADDRESS_A, world.ADDRESS_B)
    wait_quietly(lambda: printer_connected(bus), 10)
    return sock


def cache_visibility(cache):
    nobody = subprocess.run(NOBODY + ["cat", cache], capture_output=True, text=True, timeout=30)
    try:
        with open(cache, encoding="utf-8") as f:
            root_sees_records = "[ServiceRecords]" in f.read()
    except OSError:
        root_sees_records = False
    return {"root_sees_records": root_sees_records, "nobody_can_read": nobody.returncode == 0,
            "nobody_error": nobody.stderr.strip()}


def resolve(args, paths):
    return [paths[a[1:]] if a.startswith("@") else a for a in args]


def attempt(scenario, bus, here, command, cache):
    """One run of the command with everything around it recorded in here."""
    os.makedirs(here)
    capture = os.path.join(here, "received")
    with open(os.path.join(os.path.dirname(os.path.dirname(here)), "printer-control.json"), "w",
              encoding="utf-8") as f:
        json.dump({"mode": scenario.printer_mode, "status": scenario.printer_status,
                   "capture": capture}, f)

    facts = {}
    if "cache_hidden" in scenario.facts:
        facts["cache"] = cache_visibility(cache)
    link = hold_baseband_link(bus) if scenario.hold_link else None
    monitor = hci_monitor.HciMonitor(os.path.join(here, "hci0.txt"))
    facts["connected_before"] = printer_connected(bus)

    started = time.monotonic()
    run = {"argv": command, "timed_out": False}
    try:
        done = subprocess.run(command, capture_output=True, timeout=TOOL_TIMEOUT_S)
        stdout, stderr, run["exit_status"] = done.stdout, done.stderr, done.returncode
    except subprocess.TimeoutExpired as expired:
        stdout, stderr = expired.stdout or b"", expired.stderr or b""
        run["timed_out"], run["exit_status"] = True, None
    run["seconds"] = round(time.monotonic() - started, 3)

    facts["unstuck_bluetoothd"] = bluetoothd_health.unstick_bluetoothd()
    facts["connected_after"] = printer_connected(bus)
    monitor.stop()
    if link is not None:
        link.close()
    if scenario.reaches_printer:
        facts["printer_finished"] = wait_quietly(lambda: os.path.exists(capture + ".json"), 10)
    # Every scenario starts from an unconnected printer; whether the link goes
    # away by itself once the tool has exited is a fact worth keeping too.
    facts["link_dropped"] = wait_quietly(lambda: printer_connected(bus) is False, 15)

    with open(os.path.join(here, "stdout"), "wb") as f:
        f.write(stdout)
    with open(os.path.join(here, "stderr"), "wb") as f:
        f.write(stderr)
    with open(os.path.join(here, "run.json"), "w", encoding="utf-8") as f:
        json.dump(run, f, indent=1)
    log("%s: exit %s, %d stdout bytes, %.2f s" % (scenario.name, run["exit_status"], len(stdout),
                                                   run["seconds"]))
    return facts


def refused_before_ready(here):
    """B's kernel refused the RFCOMM link as not yet secure: it had not
    finished reading the new encryption key's size when A's request came.
    That race lies between btvirt and B's kernel, not in the command."""
    capture = os.path.join(here, "received")
    try:
        with open(os.path.join(here, "hci0.txt"), "rb") as f:
            refused = b"Connection refused - security block" in f.read()
    except OSError:
        return False
    return refused and not os.path.exists(capture)


def run_one(scenario, bus, out_dir, tool, paths, cache):
    if scenario.program == "tool":
        command = [tool]
    else:
        command = ["/usr/bin/python3", os.path.join(HERE, "rfcomm_probe.py")]
    command += resolve(scenario.args, paths)
    if scenario.as_nobody:
        command = NOBODY + command

    here = os.path.join(out_dir, "scenarios", scenario.name)
    facts = attempt(scenario, bus, here, command, cache)
    refusals = 0
    while (scenario.reaches_printer and refusals < MAX_REFUSALS
           and refused_before_ready(here)):
        # Each refused attempt is kept beside the last for the record.
        refusals += 1
        log("%s: the printer refused the link before it was ready; again" % scenario.name)
        os.rename(here, "%s.refused%d" % (here, refusals))
        facts = attempt(scenario, bus, here, command, cache)
        facts["refusals"] = refusals
    with open(os.path.join(here, "facts.json"), "w", encoding="utf-8") as f:
        json.dump(facts, f, indent=1)


def main():
    out_dir, tool = sys.argv[1], sys.argv[2]
    files_dir = os.path.join(out_dir, "files")
    os.makedirs(files_dir, exist_ok=True)
    paths = {}
    for key, (name, make) in print_files.FILES.items():
        paths[key] = os.path.join(files_dir, name)
        with open(paths[key], "wb") as f:
            f.write(make())
        os.chmod(paths[key], 0o644)

    bus = dbus.SystemBus()
    try:
        paired = pair_printer.pair(bus, out_dir)
    except Exception as error:
        log("pairing failed: %s: %s" % (type(error).__name__, error))
        return 1
    with open(os.path.join(out_dir, "pairing.json"), "w", encoding="utf-8") as f:
        json.dump(paired, f, indent=1, sort_keys=True)
    log("paired; running the scenarios")
    cache = paired["cache"]
    for scenario in SCENARIOS:
        try:
            run_one(scenario, bus, out_dir, tool, paths, cache)
        except Exception as error:  # one broken scenario must not hide the rest
            text = "%s: %s" % (type(error).__name__, error)
            log("%s: runner error %s" % (scenario.name, text))
            here = os.path.join(out_dir, "scenarios", scenario.name)
            os.makedirs(here, exist_ok=True)
            with open(os.path.join(here, "runner-error.txt"), "w", encoding="utf-8") as f:
                f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
