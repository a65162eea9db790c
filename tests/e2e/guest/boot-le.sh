#!/bin/sh
# The guest side of the LE world, inside the chroot on the host's root: a
# system bus, two LE-only virtual controllers (hci0 the point-of-sale
# machine, hci1 the printer), bluetoothd, the GATT printer on hci1, then the
# LE scenarios from hci0. Every log goes to the run folder; the last file
# written is out/guest-finished.

. /run/e2e/guest/guest-common.sh
RAW=$RUN/bin/raw_gatt_writer
start_guest " (LE world)"

(btvirt -L -l2; echo "btvirt ended with status $?") > "$OUT/btvirt.log" 2>&1 &
wait_for 10 test -e /sys/class/bluetooth/hci1 || finish "btvirt made no controllers"
say "controllers: $(ls /sys/class/bluetooth | tr '\n' ' ')"

/usr/libexec/bluetooth/bluetoothd -n -d -f "$GUEST/main-le.conf" > "$OUT/bluetoothd.log" 2>&1 &

cd "$GUEST" || finish "no guest folder"
# The printer and the runner start together (Python starts slowly under
# emulation); the runner waits for the printer's ready file.
/usr/bin/python3 gatt_printer.py "$OUT" > "$OUT/printer.log" 2>&1 &
/usr/bin/python3 run_le_scenarios.py "$OUT" "$TOOL" "$RAW" > "$OUT/scenarios.log" 2>&1
status=$?
cat "$OUT/scenarios.log"
finish "scenarios ran (status $status)"
