"""The Linux tool's rows of the benchmarks: whole runs of vexlo-btprint
against a private system bus, each beside its anchor measured in the same
run.

  - start to exit: `auth` and `list` against an empty process (/bin/true),
    wall and CPU, on a bus whose dbus-daemon answers by itself (nothing owns
    org.bluez), so that what is timed is the tool and not a slow mock;
  - 1, 100 and 1000 paired devices served by python-dbusmock's bluez5
    template: the tool's own CPU (user + system of its process, from wait4)
    for `list` and for `auth`, and each against the same command with one
    device.

Needs dbus-daemon and Debian's python3-dbusmock for /usr/bin/python3.
"""

import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "linux"))

from private_bus import PrivateBus  # noqa: E402

DEVICE_COUNTS = [1, 100, 1000]
CPU_RUNS = 60
PRINTER_CLASS = 0x040680


def _cpu_of(argv, env):
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%r exited with %d" % (argv, os.waitstatus_to_exitcode(status)))
    return usage.ru_utime + usage.ru_stime


def _ms(seconds):
    return "%.3f" % (seconds * 1000)


def _bus_env(bus):
    env = bus.environment({"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    return env


def startup_rows(tool, folder):
    """Start to exit of auth and list against /bin/true, on a bus that answers
    by itself. Returns (rows, verdicts)."""
    with PrivateBus(with_bluez=False) as bus:
        env = _bus_env(bus)
        commands = [("empty process (/bin/true)", "/bin/true"), ("Linux auth", tool + " auth"),
                    ("Linux list", tool + " list")]
        export = os.path.join(folder, "linux-startup.json")
        subprocess.run(["hyperfine", "--shell=none", "--warmup", "30", "--min-runs", "300", "--style", "none",
                        "--export-json", export] + [command for _, command in commands],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(export) as results:
            measured = json.load(results)["results"]
        # CPU from wait4, alternated so that a drift in load hits all alike.
        cpu = {label: [] for label, _ in commands}
        for _ in range(CPU_RUNS * 2):
            for label, command in commands:
                cpu[label].append(_cpu_of(command.split(), env))
    base_wall = measured[0]["mean"]
    base_cpu = statistics.median(cpu[commands[0][0]])
    rows = ["| run | wall mean (ms) | ± σ (ms) | wall / empty | CPU median (ms) | CPU / empty |",
            "|---|---:|---:|---:|---:|---:|"]
    verdicts = []
    for (label, _), result in zip(commands, measured):
        own = statistics.median(cpu[label])
        rows.append("| %s | %s | %s | %.2f | %s | %.2f |" % (label, _ms(result["mean"]), _ms(result["stddev"]),
                                                            result["mean"] / base_wall, _ms(own), own / base_cpu))
        if label != commands[0][0]:
            wall_ratio = result["mean"] / base_wall
            cpu_ratio = own / base_cpu
            verdicts.append("%s start to exit: %.2fx wall, %.2fx CPU of an empty process (goal: at most 1.5x): %s"
                            % (label, wall_ratio, cpu_ratio,
                               "met" if wall_ratio <= 1.5 and cpu_ratio <= 1.5 else "SHORT"))
    return rows, verdicts


def _fill(bus, count):
    bus.add_adapter("hci0")
    for i in range(count):
        address = "00:11:22:%02X:%02X:%02X" % (i >> 16, (i >> 8) & 255, i & 255)
        bus.add_device("hci0", address, "Printer %d" % i, PRINTER_CLASS, paired=True)


def device_rows(tool):
    """Own CPU of list and auth with 1, 100 and 1000 paired devices. Returns
    (rows, verdicts)."""
    measured = {}
    for count in DEVICE_COUNTS:
        with PrivateBus() as bus:
            _fill(bus, count)
            env = _bus_env(bus)
            listed = json.loads(subprocess.run([tool, "list"], env=env, capture_output=True, check=True).stdout)
            if len(listed["devices"]) != count:
                sys.exit("list over %d devices listed %d" % (count, len(listed["devices"])))
            _cpu_of([tool, "list"], env)
            pairs = [(_cpu_of([tool, "list"], env), _cpu_of([tool, "auth"], env)) for _ in range(CPU_RUNS)]
            measured[count] = (statistics.median(p[0] for p in pairs), statistics.median(p[1] for p in pairs))
    one_list, one_auth = measured[1]
    rows = ["| paired devices | list CPU (ms) | list / 1 device | auth CPU (ms) | auth / 1 device |",
            "|---:|---:|---:|---:|---:|"]
    for count in DEVICE_COUNTS:
        listing, auth = measured[count]
        rows.append("| %d | %s | %.2f | %s | %.2f |" % (count, _ms(listing), listing / one_list, _ms(auth),
                                                      auth / one_auth))
    listing, auth = measured[1000]
    verdicts = [
        "Linux list with 1000 paired devices: %s ms of the tool's own CPU (goal: at most 10 ms): %s"
        % (_ms(listing), "met" if listing <= 0.010 else "SHORT"),
        # Within a tenth: the median of runs that differ only in noise.
        "Linux auth with 1000 paired devices: %.2fx its CPU with one (goal: no more): %s"
        % (auth / one_auth, "met" if auth <= one_auth * 1.1 else "SHORT"),
    ]
    return rows, verdicts
