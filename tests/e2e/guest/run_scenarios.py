#!/usr/bin/python3
"""A's side of the VM: pairs with the printer, then runs every scenario.

run_scenarios.py OUT TOOL RAW writes OUT/pairing.json (what BlueZ showed
after pairing), then for each scenario of scenarios.py OUT/scenarios/NAME/:
  stdout     the command's standard output, byte for byte
  stderr     its standard error
  run.json   argv, exit status, whether it timed out, wall seconds
  facts.json what BlueZ and the file system showed around the run
  received   what the virtual printer received, when it got a connection
  received.json  the printer's own account of that connection
  hci0.txt   A's HCI traffic during the run, decoded by btmon
  calls.txt  the command's socket calls (strace), when the scenario asks
A scenario run twice at the same moment keeps the second run's files with
".second" added. Last, OUT/real-stack.json: the wall time of the tool's
print of the 6 kB receipt beside that of RAW, the raw RFCOMM client, in
alternated runs. It judges nothing: the host checks these files. The one exception is a
refusal by B's kernel that the HCI trace shows to be a race of the virtual
controllers (refused_before_ready): that scenario runs again (at most twice
more), and each refused attempt is kept as NAME.refusedN. bluetoothd_health keeps the one
bluetoothd answering between scenarios.
"""

import json
import os
import signal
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
# Alternated runs of the tool and the raw client for the real-stack figure.
REAL_STACK_RUNS = 5
TRACED_CALLS = "trace=socket,connect,shutdown,close"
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


def set_adapter_a_powered(bus, powered):
    path = bluez.adapter_path(world.ADAPTER_A)
    bluez.set_property(bus, path, bluez.ADAPTER, "Powered", dbus.Boolean(powered))
    return wait_quietly(lambda: bool(bluez.get_property(bus, path, bluez.ADAPTER, "Powered")) == powered,
                        10)


def stop_bluetoothd(bus):
    """Ends bluetoothd for good and waits until its name has left the bus."""
    subprocess.run(["pkill", "-TERM", "-x", "bluetoothd"], check=False, timeout=10)
    names = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                           "org.freedesktop.DBus")
    return wait_quietly(lambda: not names.NameHasOwner(bluez.BLUEZ), 10)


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


def run_bounded(commands, timeout_s, stop_when=None):
    """Starts every command at once and waits for all, each bounded by the
    same deadline; [(stdout, stderr, run)] in the order given. stop_when:
    once it holds, every command still running gets SIGTERM."""
    started = time.monotonic()
    processes = [subprocess.Popen(c, stdout=subprocess.PIPE, stderr=subprocess.PIPE) for c in commands]
    stopped_at = None
    while stop_when is not None and stopped_at is None and time.monotonic() < started + timeout_s:
        if all(p.poll() is not None for p in processes):
            break
        if stop_when():
            stopped_at = round(time.monotonic() - started, 3)
            for p in processes:
                if p.poll() is None:
                    p.send_signal(signal.SIGTERM)
        else:
            time.sleep(0.02)
    outcomes = []
    for command, process in zip(commands, processes):
        run = {"argv": command, "timed_out": False}
        try:
            stdout, stderr = process.communicate(timeout=max(0.1, started + timeout_s - time.monotonic()))
            run["exit_status"] = process.returncode
        except subprocess.TimeoutExpired:
            process.kill()
            stdout, stderr = process.communicate()
            run["timed_out"], run["exit_status"] = True, None
        run["seconds"] = round(time.monotonic() - started, 3)
        if stop_when is not None:
            run["stopped_at"] = stopped_at
        outcomes.append((stdout, stderr, run))
    return outcomes


def attempt(scenario, bus, here, command, cache):
    """One run of the command with everything around it recorded in here."""
    os.makedirs(here)
    capture = os.path.join(here, "received")
    with open(os.path.join(os.path.dirname(os.path.dirname(here)), "printer-control.json"), "w",
              encoding="utf-8") as f:
        json.dump({"mode": scenario.printer_mode, "status": scenario.printer_status,
                   "capture": capture, "xon": scenario.printer_xon}, f)

    facts = {}
    if "cache_hidden" in scenario.facts:
        facts["cache"] = cache_visibility(cache)
    link = hold_baseband_link(bus) if scenario.hold_link else None
    monitor = hci_monitor.HciMonitor(os.path.join(here, "hci0.txt"))
    facts["connected_before"] = printer_connected(bus)
    if scenario.system == "adapter_off":
        facts["adapter_off"] = set_adapter_a_powered(bus, False)
    if scenario.system == "bluetoothd_stopped":
        facts["bluetoothd_stopped"] = stop_bluetoothd(bus)

    copies = ["", ".second"] if scenario.twice else [""]
    commands = []
    for suffix in copies:
        if scenario.trace_calls:
            calls = os.path.join(here, "calls.txt" + suffix)
            commands.append(["strace", "-f", "-qq", "-e", TRACED_CALLS, "-o", calls] + command)
        else:
            commands.append(command)
    stop_when = None
    if scenario.stop_in_status_wait:
        # The file and the request, all of it at the printer: the tool waits
        # for the answer.
        whole = sum(os.path.getsize(a) for a in command[1:] if os.path.isfile(a)) + len(world.STATUS_REQUEST)
        stop_when = lambda: os.path.exists(capture) and os.path.getsize(capture) >= whole  # noqa: E731
    outcomes = run_bounded(commands, TOOL_TIMEOUT_S, stop_when)
    if scenario.system == "bluetoothd_stopped":
        monitor.stop()
        for suffix, (stdout, stderr, run) in zip(copies, outcomes):
            keep_outcome(here, suffix, stdout, stderr, run, scenario)
        return facts
    if scenario.system == "adapter_off":
        facts["adapter_on_again"] = set_adapter_a_powered(bus, True)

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

    for suffix, (stdout, stderr, run) in zip(copies, outcomes):
        keep_outcome(here, suffix, stdout, stderr, run, scenario)
    return facts


def keep_outcome(here, suffix, stdout, stderr, run, scenario):
    with open(os.path.join(here, "stdout" + suffix), "wb") as f:
        f.write(stdout)
    with open(os.path.join(here, "stderr" + suffix), "wb") as f:
        f.write(stderr)
    with open(os.path.join(here, "run%s.json" % suffix), "w", encoding="utf-8") as f:
        json.dump(run, f, indent=1)
    log("%s%s: exit %s, %d stdout bytes, %.2f s" % (scenario.name, suffix, run["exit_status"],
                                                     len(stdout), run["seconds"]))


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


def measure_real_stack(bus, out_dir, tool, raw, paths):
    """The tool's print of the 6 kB receipt and the raw client's, alternated,
    each from an unconnected printer that answers at once."""
    folder = os.path.join(out_dir, "real-stack")
    os.makedirs(folder, exist_ok=True)
    programs = {
        # The tool as a point-of-sale application runs it: the channel comes
        # from bluetoothd's records.
        "tool": [tool, "print", world.ADDRESS_B, paths["large"]],
        "raw": [raw, world.ADDRESS_A, world.ADDRESS_B, str(world.SPP_CHANNEL), paths["large"]],
    }
    runs = []
    for i in range(REAL_STACK_RUNS):
        for name in (("tool", "raw") if i % 2 == 0 else ("raw", "tool")):
            # A run that never reached the printer (B's kernel refusing the
            # link before it is ready, as in the scenarios) is made again.
            for attempt_number in range(1 + MAX_REFUSALS):
                capture = os.path.join(folder, "%s-%d-%d.received" % (name, i, attempt_number))
                with open(os.path.join(out_dir, "printer-control.json"), "w", encoding="utf-8") as f:
                    json.dump({"mode": world.MODE_ANSWER, "status": 0x12, "capture": capture}, f)
                stdout, _, run = run_bounded([programs[name]], TOOL_TIMEOUT_S)[0]
                finished = wait_quietly(lambda: os.path.exists(capture + ".json"), 10)
                dropped = wait_quietly(lambda: printer_connected(bus) is False, 15)
                log("real stack: %s %.3f s" % (name, run["seconds"]))
                if finished:
                    break
            runs.append({"program": name, "seconds": run["seconds"], "exit_status": run["exit_status"],
                         "stdout": stdout.decode("utf-8", "replace"), "attempts": attempt_number + 1,
                         "printer_finished": finished, "link_dropped": dropped})
    with open(os.path.join(out_dir, "real-stack.json"), "w", encoding="utf-8") as f:
        json.dump({"runs": runs}, f, indent=1)


def main():
    out_dir, tool, raw = sys.argv[1], sys.argv[2], sys.argv[3]
    paths = print_files.write_files(os.path.join(out_dir, "files"), print_files.FILES)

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
    # A scenario that ends bluetoothd for good runs after everything else.
    final = [s for s in SCENARIOS if s.system == "bluetoothd_stopped"]
    for scenario in [s for s in SCENARIOS if s not in final]:
        run_guarded(scenario, bus, out_dir, tool, paths, cache)
    try:
        measure_real_stack(bus, out_dir, tool, raw, paths)
    except Exception as error:
        log("real stack: runner error %s: %s" % (type(error).__name__, error))
    for scenario in final:
        run_guarded(scenario, bus, out_dir, tool, paths, cache)
    return 0


def run_guarded(scenario, bus, out_dir, tool, paths, cache):
    try:
        run_one(scenario, bus, out_dir, tool, paths, cache)
    except Exception as error:  # one broken scenario must not hide the rest
        text = "%s: %s" % (type(error).__name__, error)
        log("%s: runner error %s" % (scenario.name, text))
        here = os.path.join(out_dir, "scenarios", scenario.name)
        os.makedirs(here, exist_ok=True)
        with open(os.path.join(here, "runner-error.txt"), "w", encoding="utf-8") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    sys.exit(main())
