"""Pairs controller A with the printer B, as a user would in the settings.

A meets B and the never-paired C through a baseband connection that each
makes to A (rather than by an inquiry: cancelling btvirt's emulated inquiry
can crash the emulator under load), which leaves bluetoothd knowing both by
name and class. A then pairs with B, trusts it, waits until bluetoothd has B's Serial
Port record (in its D-Bus UUIDs and in its record cache), and drops the
link, so that every scenario starts from a paired but unconnected printer.
"""

import os
import time

import dbus

import bluez
import world


def log(message):
    print("pairing: [%.2f] %s" % (time.monotonic(), message), flush=True)


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (int, dbus.Byte)):
        return int(value)
    return str(value)


def cache_path(adapter_address, device_address):
    return "/var/lib/bluetooth/%s/cache/%s" % (adapter_address, device_address)


def pair(bus, out_dir):
    """Returns what BlueZ then shows of B and C, and where B's records are cached."""
    bluez.wait_for_adapters(bus, [world.ADAPTER_A], 30)
    bluez.wait_until("the printer to be ready",
                     lambda: os.path.exists(os.path.join(out_dir, "printer-ready")), 60)

    a = bluez.adapter_path(world.ADAPTER_A)
    bluez.set_property(bus, a, bluez.ADAPTER, "Alias", "E2E Point of Sale")
    bluez.set_property(bus, a, bluez.ADAPTER, "Powered", True)

    def known(address):
        return bluez.device_properties(bus, world.ADAPTER_A, address) or {}

    def meet(address, name):
        # From the peer to A: an incoming connection request carries the
        # peer's class of device, which an outgoing connection never learns.
        link = bluez.open_sdp_link(address, world.ADDRESS_A)
        try:
            bluez.wait_until("A to learn the name and class of " + address,
                             lambda: str(known(address).get("Name", "")) == name
                             and int(known(address).get("Class", 0)) == world.PRINTER_CLASS, 30)
        finally:
            link.close()
        # btvirt forwards data with the sender's connection handle and each
        # controller numbers its links from the lowest free handle: a second
        # link while the first is still up would be numbered differently on
        # the two ends, and its data lost.
        bluez.wait_until("the link to %s to go" % address,
                         lambda: not known(address).get("Connected", True), 30)

    # Connectable (page scan on) only while the others come to meet A.
    bluez.set_property(bus, a, bluez.ADAPTER, "Discoverable", True)
    meet(world.ADDRESS_B, world.PRINTER_NAME)
    meet(world.ADDRESS_C, world.UNPAIRED_NAME)
    bluez.set_property(bus, a, bluez.ADAPTER, "Discoverable", False)
    log("met B and C")

    b = bluez.device_path(world.ADAPTER_A, world.ADDRESS_B)
    device = dbus.Interface(bus.get_object(bluez.BLUEZ, b), bluez.DEVICE)
    device.Pair(timeout=60)
    bluez.set_property(bus, b, bluez.DEVICE, "Trusted", True)
    log("paired with B")

    def has_spp():
        found = bluez.device_properties(bus, world.ADAPTER_A, world.ADDRESS_B) or {}
        return world.SPP_UUID in [str(u) for u in found.get("UUIDs", [])]

    bluez.wait_until("B's Serial Port UUID", has_spp, 30)
    log("B offers the Serial Port Profile")
    cache = cache_path(world.ADDRESS_A, world.ADDRESS_B)

    def cached():
        try:
            with open(cache, encoding="utf-8") as f:
                return "[ServiceRecords]" in f.read()
        except OSError:
            return False

    bluez.wait_until("bluetoothd's record cache of B", cached, 30)
    log("B's records are cached")

    device.Disconnect()
    bluez.wait_until("B to disconnect", lambda: not bluez.device_properties(
        bus, world.ADAPTER_A, world.ADDRESS_B).get("Connected", True), 30)
    log("disconnected from B")

    return {
        "printer": plain(bluez.device_properties(bus, world.ADAPTER_A, world.ADDRESS_B)),
        "unpaired": plain(bluez.device_properties(bus, world.ADAPTER_A, world.ADDRESS_C)),
        "cache": cache,
    }
