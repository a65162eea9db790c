"""A throwaway system bus with a mock bluetoothd on it, for whole runs of the
tool against real D-Bus traffic.

The bus is a dbus-daemon of its own with a config written for the test; the
tool finds it through DBUS_SYSTEM_BUS_ADDRESS. The mock is python-dbusmock's
bluez5 template, which serves org.bluez's ObjectManager and lets the test
add adapters and devices through its org.bluez.Mock methods; a test may
start another bluetoothd of its own in its place.
"""

import os
import shutil
import subprocess
import tempfile
import time

import dbus

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    {extra}
  </policy>
</busconfig>
"""

# A policy that refuses every call to bluetoothd, as a locked-down system
# would.
DENY_BLUEZ = '<deny send_destination="org.bluez"/>'

DEVICE_IFACE = "org.bluez.Device1"
MOCK_IFACE = "org.bluez.Mock"

# Waiting for a process to come up: a bound for the test, not a measurement.
STARTUP_BOUND_SECONDS = 20


class PrivateBus:
    """A private system bus, optionally with the bluez5 mock on it.

    Use as a context manager; everything it started is stopped on exit.
    """

    def __init__(self, policy_extra="", with_bluez=True, activatable_bluez=False, bluez_command=None):
        """activatable_bluez: the bus could start org.bluez on demand; starting
        it only leaves the file named by activation_marker behind.
        bluez_command: the command line of another bluetoothd to start instead
        of the mock; it finds the bus through DBUS_SYSTEM_BUS_ADDRESS and owns
        org.bluez once it is ready."""
        self.policy_extra = policy_extra
        self.with_bluez = with_bluez
        self.bluez_command = bluez_command
        self.activatable_bluez = activatable_bluez
        self.processes = []
        self.folder = None
        self.address = None
        self.connection = None

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="vexlo-bus-")
        # Open to other users, so that runs as an unprivileged user reach the
        # socket too.
        os.chmod(self.folder, 0o755)
        socket_path = os.path.join(self.folder, "system_bus_socket")
        services = os.path.join(self.folder, "services")
        os.mkdir(services)
        if self.activatable_bluez:
            with open(os.path.join(services, "org.bluez.service"), "w", encoding="utf-8") as out:
                out.write("[D-BUS Service]\nName=org.bluez\nExec=/usr/bin/touch %s\nUser=root\n"
                          % self.activation_marker())
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(BUS_CONFIG.format(socket=socket_path, services=services, extra=self.policy_extra))
        try:
            daemon = self._start(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                 stdout=subprocess.PIPE)
            # The daemon prints its address once it listens.
            self.address = daemon.stdout.readline().decode().strip().split(",")[0]
            if not self.address:
                raise RuntimeError("dbus-daemon did not start")
            self.connection = dbus.bus.BusConnection(self.address)
            if self.with_bluez:
                command = self.bluez_command or ["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "bluez5"]
                self._start(command, env=self.environment(), stdout=subprocess.DEVNULL)
                self._wait_for_name("org.bluez")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.connection is not None:
            self.connection.close()
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=STARTUP_BOUND_SECONDS)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            if process.stdout is not None:
                process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def activation_marker(self):
        return os.path.join(self.folder, "org.bluez-was-started")

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.address
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def _start(self, argv, **kwargs):
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def _wait_for_name(self, name):
        deadline = time.monotonic() + STARTUP_BOUND_SECONDS
        while not self.connection.name_has_owner(name):
            if time.monotonic() > deadline:
                raise RuntimeError(name + " did not appear on the private bus")
            time.sleep(0.05)

    # The mock's own methods.

    def _mock(self):
        return dbus.Interface(self.connection.get_object("org.bluez", "/"), MOCK_IFACE)

    def _recorder(self):
        return dbus.Interface(self.connection.get_object("org.bluez", "/"), "org.freedesktop.DBus.Mock")

    def clear_calls(self):
        self._recorder().ClearCalls()

    def managed_objects_calls(self):
        """How many GetManagedObjects calls the mock answered since clear_calls()."""
        return len(self._recorder().GetMethodCalls("GetManagedObjects"))

    def add_adapter(self, name):
        return str(self._mock().AddAdapter(name, "vexlo test host"))

    def add_device(self, adapter, address, name, device_class=None, paired=False, connected=False):
        """Adds a device; returns its object path."""
        path = str(self._mock().AddDevice(adapter, address, name))
        if paired:
            self._mock().PairDevice(adapter, address, dbus.Int32(0))
        if connected:
            self._mock().ConnectDevice(adapter, address)
        if device_class is not None:
            # Pairing in the mock leaves Class alone; it is set here instead.
            device = self.connection.get_object("org.bluez", path)
            device.UpdateProperties(DEVICE_IFACE, {"Class": dbus.UInt32(device_class)},
                                    dbus_interface="org.freedesktop.DBus.Mock")
        return path
