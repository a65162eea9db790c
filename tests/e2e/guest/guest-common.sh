# What both worlds' guest scripts start with, sourced by them: the run
# folder's names, the helpers, the kernel's log and a system bus of the
# run's own. Every log goes to the run folder; the last file written is
# out/guest-finished.

RUN=/run/e2e
GUEST=$RUN/guest
OUT=$RUN/out
TOOL=$RUN/bin/vexlo-btprint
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

# Brings up the kernel's log and the system bus; $1 names the world.
start_guest() {
  say "guest up$1"
  # The kernel's messages, kept as they come: the console shows errors only.
  # A task stuck in the kernel is reported (with its stack) after 30 s.
  echo 30 > /proc/sys/kernel/hung_task_timeout_secs 2>/dev/null
  dmesg --follow > "$OUT/kernel.log" 2>&1 &
  mkdir -p /run/dbus
  dbus-daemon --config-file="$GUEST/dbus-system.conf" --fork --nopidfile || finish "dbus-daemon failed"
  wait_for 10 test -S /run/dbus/system_bus_socket || finish "no system bus"
}
