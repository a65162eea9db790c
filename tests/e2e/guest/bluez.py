"""Small helpers over bluetoothd's D-Bus objects for the guest scripts."""

import time

import dbus

BLUEZ = "org.bluez"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
PROPERTIES = "org.freedesktop.DBus.Properties"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"


def managed_objects(bus):
    manager = dbus.Interface(bus.get_object(BLUEZ, "/"), OBJECT_MANAGER)
    return manager.GetManagedObjects()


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
