"""Small helpers for the guest scripts: bluetoothd's D-Bus objects, and the
kernel's L2CAP sockets for bringing a baseband link up."""

import socket
import time

import dbus

BLUEZ = "org.bluez"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
PROPERTIES = "org.freedesktop.DBus.Properties"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"


def managed_objects(bus, timeout_s=10):
    manager = dbus.Interface(bus.get_object(BLUEZ, "/", introspect=False), OBJECT_MANAGER)
    return manager.GetManagedObjects(timeout=timeout_s)


def adapter_path(name):
    return "/org/bluez/" + name


def device_path(adapter_name, address):
    return "%s/dev_%s" % (adapter_path(adapter_name), address.replace(":", "_"))


def properties(bus, path):
    return dbus.Interface(bus.get_object(BLUEZ, path), PROPERTIES)


def set_property(bus, path, interface, name, value):
    properties(bus, path).Set(interface, name, value)


def get_property(bus, path, interface, name):
    return properties(bus, path).Get(interface, name)


def device_properties(bus, adapter_name, address):
    """The Device1 properties of address under adapter_name, or None."""
    objects = managed_objects(bus)
    found = objects.get(dbus.ObjectPath(device_path(adapter_name, address)))
    if found is None or DEVICE not in found:
        return None
    return found[DEVICE]


def wait_until(what, condition, timeout_s, step_s=0.1):
    """Polls condition() until it is truthy; raises TimeoutError naming what."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(step_s)


def wait_for_adapters(bus, names, timeout_s):
    def all_present():
        try:
            objects = managed_objects(bus)
        except dbus.DBusException:
            return False
        return all(dbus.ObjectPath(adapter_path(n)) in objects for n in names)

    wait_until("adapters " + ", ".join(names), all_present, timeout_s)


SDP_PSM = 1


def open_sdp_link(local_address, remote_address, timeout_s=15):
    """An L2CAP connection to the remote's SDP server: it brings the baseband
    link up (with the remote's name and class) and holds it while open."""
    sock = socket.socket(socket.AF_BLUETOOTH, socket.SOCK_SEQPACKET, socket.BTPROTO_L2CAP)
    try:
        sock.bind((local_address, 0))
        sock.settimeout(timeout_s)
        sock.connect((remote_address, SDP_PSM))
    except OSError:
        sock.close()
        raise
    return sock
