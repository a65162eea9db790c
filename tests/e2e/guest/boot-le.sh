#!/bin/sh
# The guest side of the LE world, inside the chroot on the host's root: a
# system bus, two LE-only virtual controllers (hci0 the point-of-sale
# machine, hci1 the printer), bluetoothd, the GATT printer on hci1, then the
# LE scenarios from hci0. Every log goes to the run folder; the last file
# written is out/guest-finished.

RUN=/run/e2e
GUEST=$RUN/guest
OUT=$RUN/out
TOOL=$RUN/bin/vexlo-btprint
RAW=$RUN/bin/raw_gatt_writer
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PYTHONDONTWRITEBYTECODE=1
mkdir -p "$OUT"

say() { echo "e2e-guest: $*"; echo "$(cut -d' ' -f1 /proc/uptime) $*" >> "$OUT/guest.log"; }
finish() { say "finished: $1"; echo "$1" > "$OUT/guest-finished"; exit 0; }

wait_for() { # seconds, test...
  limit=$1; shift
  i=0
  while ! "$@"; do
    i=$((i + 1))
    [ "$i" -gt $((limit * 10)) ] && return 1
    sleep 0.1
  done
}

say "guest up (LE world)"
echo 30 > /proc/sys/kernel/hung_task_timeout_secs 2>/dev/null
dmesg --follow > "$OUT/kernel.log" 2>&1 &
mkdir -p /run/dbus
dbus-daemon --config-file="$GUEST/dbus-system.conf" --fork --nopidfile || finish "dbus-daemon failed"
wait_for 10 test -S /run/dbus/system_bus_socket || finish "no system bus"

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
