"""What the LE world of the VM runs, one scenario at a time (see
run_le_scenarios.py). The expectations live on the host
(harness/le_checks.py), keyed by the same names. "@le" stands for the path
of the 20 KiB print file."""

from dataclasses import dataclass

import world

STATUS_READY = 0x12


@dataclass(frozen=True)
class LeScenario:
    name: str
    args: tuple
    # "tool" runs vexlo-btprint; "raw" the raw GATT writer (nothing of the tool).
    program: str = "tool"
    printer_mode: str = world.LE_MODE_ANSWER
    # A job reaches the printer (the runner waits for its record).
    reaches_printer: bool = False


P = world.LE_ADDRESS_PRINTER
RAW = (world.LE_ADDRESS_POS, P, "@le")

LE_SCENARIOS = (
    # Whether the tool has LE is read from this answer. First of all, so
    # that bluetoothd meets the printer by its advertising (with its name),
    # not by a connection of the raw writer's.
    LeScenario("le_scan", ("scan", "--seconds", "3")),
    # The GATT printer and the stack without the tool: if these fail, the
    # VM's LE world is broken, not the tool.
    LeScenario("le_raw_writer", RAW + ("request",), program="raw", reaches_printer=True),
    LeScenario("le_raw_writer_command", RAW + ("command",), program="raw", reaches_printer=True),
    LeScenario("le_print_request", ("print", P, "@le", "--transport", "le"), reaches_printer=True),
    LeScenario("le_print_command", ("print", P, "@le", "--transport", "le", "--write-type", "command"),
               reaches_printer=True),
    LeScenario("le_print_silent", ("print", P, "@le", "--transport", "le", "--status-wait", "500"),
               printer_mode=world.LE_MODE_SILENT, reaches_printer=True),
    # Last: the printer is powered off for it, and on again afterwards.
    LeScenario("le_print_gone", ("print", P, "@le", "--transport", "le"),
               printer_mode=world.LE_MODE_GONE),
)
