"""What the end-to-end run does inside the VM, one scenario at a time.

Each scenario names a command line, who runs it, how the virtual printer
behaves, and which extra facts the runner gathers around the run. The
expectations live on the host (harness/checks.py), keyed by the same names.
Arguments "@large", "@small" and "@huge" stand for the paths of the print
files.
"""

from dataclasses import dataclass, field

import world

STATUS_READY = 0x12  # a receipt printer's "online, paper present"-style byte
STATUS_ZERO = 0x00   # a zero status must still be reported


@dataclass(frozen=True)
class Scenario:
    name: str
    args: tuple
    # "tool" runs vexlo-btprint; "probe" runs the guest's own RFCOMM client.
    program: str = "tool"
    as_nobody: bool = False
    printer_mode: str = world.MODE_ANSWER
    printer_status: int = STATUS_READY
    # The printer sends XON at link-up, before the request.
    printer_xon: bool = False
    # The printer is expected to get a connection (the runner waits for the
    # printer to finish with it before gathering facts).
    reaches_printer: bool = False
    # Hold a baseband link to B open while the command runs.
    hold_link: bool = False
    # Run a second copy of the command at the same moment (its files end in
    # ".second").
    twice: bool = False
    # Record the command's sockets and what became of them (strace), into
    # calls.txt.
    trace_calls: bool = False
    # What becomes of the system around the run: "" nothing; "adapter_off"
    # A's adapter powered off for the run and on again after it;
    # "bluetoothd_stopped" bluetoothd ended for good (so that scenario runs
    # last of all, after the real-stack runs).
    system: str = ""
    # Extra facts: "cache_hidden" (can the runner's user read bluetoothd's
    # record cache of B).
    facts: tuple = field(default_factory=tuple)
    # SIGTERM the command once the printer has received the whole print file
    # and the status request: the tool is in its status wait then.
    stop_in_status_wait: bool = False


B = world.ADDRESS_B

SCENARIOS = (
    # Our own client first: if it fails, the VM's stack is broken, not the tool.
    Scenario("stack_probe", ("--channel", str(world.SPP_CHANNEL), "@small"),
             program="probe", reaches_printer=True),
    Scenario("auth", ("auth",)),
    Scenario("list_idle", ("list",)),
    Scenario("list_linked", ("list",), hold_link=True),
    Scenario("print_auto_channel", ("print", B, "@large"), reaches_printer=True),
    Scenario("print_unprivileged", ("print", B, "@large"), as_nobody=True,
             reaches_printer=True, facts=("cache_hidden",)),
    Scenario("print_given_channel",
             ("print", B.lower().replace(":", "-"), "@small", "--channel", str(world.SPP_CHANNEL)),
             printer_status=STATUS_ZERO, reaches_printer=True),
    Scenario("print_dead_channel",
             ("print", B, "@small", "--channel", str(world.DEAD_CHANNEL))),
    Scenario("print_silent_printer", ("print", B, "@small", "--status-wait", "500"),
             printer_mode=world.MODE_SILENT, reaches_printer=True),
    Scenario("print_printer_hangs_up", ("print", B, "@large"),
             printer_mode=world.MODE_CLOSE, reaches_printer=True),
    Scenario("print_known_unpaired",
             ("print", world.ADDRESS_C.lower().replace(":", "-"), "@small")),
    Scenario("print_unknown_address", ("print", world.ADDRESS_NOBODY, "@small")),
    Scenario("print_malformed_address", ("print", "00:AA:01:01:00", "@small")),
    # What a real printer brings: its link drops in the middle of a large
    # print; two prints at the same moment; a link someone else holds.
    Scenario("print_link_drops", ("print", B, "@huge"), printer_mode=world.MODE_DROP,
             reaches_printer=True, trace_calls=True),
    Scenario("print_two_at_once", ("print", B, "@small"), printer_mode=world.MODE_LATE,
             reaches_printer=True, twice=True, trace_calls=True),
    Scenario("print_while_linked", ("print", B, "@small"), hold_link=True, reaches_printer=True,
             trace_calls=True),
    # A printer set to XON/XOFF greets every link with 0x11: that byte is
    # no answer to the status request, whether an answer follows or not.
    # bluetoothd hands the printer its end only after the link is up, later
    # than a small file takes to send: the large one keeps the tool writing
    # until the printer reads, so the XON comes before the request, as it
    # does from a real printer.
    Scenario("print_xon_then_answer", ("print", B, "@huge"), printer_xon=True,
             reaches_printer=True),
    # Bluetooth unavailable is no pairing problem: the print fails at the
    # connection, whatever the device.
    Scenario("print_adapter_off", ("print", B, "@small"), system="adapter_off"),
    Scenario("print_xon_then_silence", ("print", B, "@huge", "--status-wait", "500"),
             printer_mode=world.MODE_SILENT, printer_xon=True, reaches_printer=True),
    # The application stops the job (its own timeout) while the tool waits
    # for a printer that never answers: the run ends at once with its line,
    # the channel and the link closed.
    Scenario("print_stopped_in_status_wait", ("print", B, "@small", "--status-wait", "30000"),
             printer_mode=world.MODE_SILENT, reaches_printer=True, stop_in_status_wait=True),
    Scenario("print_bluetoothd_stopped", ("print", B, "@small"), system="bluetoothd_stopped"),
)
