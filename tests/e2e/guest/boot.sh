#!/bin/sh
# The guest side of one end-to-end run, inside the chroot on the host's root.
# Brings up a system bus, three virtual controllers, bluetoothd and the
# virtual printer, then A's side, which pairs and runs the scenarios. Every
# log goes to the run folder; the last file written is out/guest-finished.

. /run/e2e/guest/guest-common.sh
RAW=$RUN/bin/raw_rfcomm_client
start_guest ""

(btvirt -B -l3; echo "btvirt ended with status $?") > "$OUT/btvirt.log" 2>&1 &
wait_for 10 test -e /sys/class/bluetooth/hci2 || finish "btvirt made no controllers"
say "controllers: $(ls /sys/class/bluetooth | tr '\n' ' ')"

/usr/libexec/bluetooth/bluetoothd -n -d -f "$GUEST/main.conf" > "$OUT/bluetoothd.log" 2>&1 &

cd "$GUEST" || finish "no guest folder"
# Python starts slowly under emulation: the printer (B's side) and the
# runner (A's side, which pairs first) start together and wait for each other.
/usr/bin/python3 virtual_printer.py "$OUT" > "$OUT/printer.log" 2>&1 &
/usr/bin/python3 run_scenarios.py "$OUT" "$TOOL" "$RAW" > "$OUT/scenarios.log" 2>&1
status=$?
cat "$OUT/scenarios.log"
finish "scenarios ran (status $status)"
