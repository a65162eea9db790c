"""The small Bluetooth world that the end-to-end run builds inside the VM.

btvirt gives three BR/EDR controllers with fixed addresses. One bluetoothd
owns all three:
  hci0 (A)  the point-of-sale machine, where vexlo-btprint runs;
  hci1 (B)  the receipt printer: paired with A, Serial Port Profile on a
            channel other than 1, answers the status request;
  hci2 (C)  a second printer that A knows by name and class, never paired.
Both the guest scripts and the host-side checks read these values, so the
expectations cannot drift from what the guest set up.
"""

ADAPTER_A = "hci0"
ADAPTER_B = "hci1"
ADAPTER_C = "hci2"

ADDRESS_A = "00:AA:01:00:00:00"
ADDRESS_B = "00:AA:01:01:00:01"
ADDRESS_C = "00:AA:01:02:00:02"

# A well-formed address that no controller in the VM has.
ADDRESS_NOBODY = "00:AA:01:09:09:09"

PRINTER_NAME = "E2E Receipt Printer"
UNPAIRED_NAME = "E2E Unpaired Printer"

# Imaging major class, Printer minor bit: what a receipt printer advertises.
PRINTER_CLASS = 0x000680

SPP_UUID = "00001101-0000-1000-8000-00805f9b34fb"

# Not 1, so a tool that silently falls back to channel 1 is caught.
SPP_CHANNEL = 3
# Nothing listens here on B.
DEAD_CHANNEL = 5

STATUS_REQUEST = bytes([0x10, 0x04, 0x01])

# How the virtual printer behaves for one connection (see virtual_printer.py).
MODE_ANSWER = "answer"
MODE_SILENT = "silent"
MODE_CLOSE = "close"
# Stops reading once DROP_AFTER_BYTES have come in and drops the link to A
# (Device1.Disconnect on B's side), as a printer that is switched off or goes
# out of range in the middle of a print.
MODE_DROP = "drop"
DROP_AFTER_BYTES = 32 * 1024
# Answers the status request only after LATE_ANSWER_S, so that a connection
# is held that long.
MODE_LATE = "late"
LATE_ANSWER_S = 1.5

# XON (DC1): what a printer set to XON/XOFF flow control sends as soon as
# the link is up, long before anyone has asked it anything.
XON = 0x11

# The uid/gid of "nobody": cannot read bluetoothd's record cache.
UNPRIVILEGED_ID = 65534

# Where the run folder appears inside the guest.
GUEST_RUN_DIR = "/run/e2e"


# --- The LE world: a boot of its own (guest/boot-le.sh) ---------------------
#
# btvirt -L -l2 gives two LE-only controllers with public addresses, under
# one bluetoothd (guest/main-le.conf):
#   hci0  the point-of-sale machine, where vexlo-btprint runs (the first
#         powered adapter, which the tool takes for LE);
#   hci1  the LE receipt printer (guest/gatt_printer.py): a GATT service
#         0x18F0 made with bluetoothd's own server API, advertised.
LE_ADAPTER_POS = "hci0"
LE_ADAPTER_PRINTER = "hci1"
LE_ADDRESS_POS = "00:AA:01:00:00:00"
LE_ADDRESS_PRINTER = "00:AA:01:01:00:01"
LE_PRINTER_NAME = "E2E LE Printer"

LE_SERVICE = "000018f0-0000-1000-8000-00805f9b34fb"
LE_WRITE_CHARACTERISTIC = "00002af1-0000-1000-8000-00805f9b34fb"
LE_NOTIFY_CHARACTERISTIC = "00002af0-0000-1000-8000-00805f9b34fb"

# How the GATT printer behaves (gatt_printer.py): answers the status request
# by a notification, stays silent, or is gone (no advertising, powered off)
# before anyone connects.
LE_MODE_ANSWER = "answer"
LE_MODE_SILENT = "silent"
LE_MODE_GONE = "gone"

# What the tool answers where its backend has no LE (docs/le.md).
LE_NOT_AVAILABLE_LINE = ('{"detail":"LE printing is not available on this system yet",'
                         '"error":"BAD_ARGS","ok":false}')
