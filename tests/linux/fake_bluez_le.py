"""A fake bluetoothd for Bluetooth Low Energy on a private system bus: the
objects and calls of BlueZ 5.66's documented D-Bus API that the tool's LE
conversation uses, played as bluetoothd plays them, with faults.

Run: /usr/bin/python3 fake_bluez_le.py --config WORLD.json --log CALLS.jsonl --job JOB.bin
with DBUS_SYSTEM_BUS_ADDRESS naming the bus. It owns org.bluez once every
object of the world is in place.

What it serves:
- "/": org.freedesktop.DBus.ObjectManager (GetManagedObjects,
  InterfacesAdded, InterfacesRemoved), and the test's org.vexlo.FakeBluetoothd
  (Sync, answered once every call received before it is in the log).
- /org/bluez/hciN: org.bluez.Adapter1 (SetDiscoveryFilter, StartDiscovery,
  StopDiscovery, ConnectDevice).
- /org/bluez/hciN/dev_XX_XX_XX_XX_XX_XX: org.bluez.Device1 (Connect,
  Disconnect); once connected, its GATT objects below it:
  serviceXXXX (org.bluez.GattService1), serviceXXXX/charYYYY
  (org.bluez.GattCharacteristic1: StartNotify, StopNotify, WriteValue,
  ReadValue) and, under a characteristic that notifies or indicates, its
  client configuration descriptor (org.bluez.GattDescriptor1).
- org.freedesktop.DBus.Properties on every object: Get, GetAll, Set, and a
  PropertiesChanged for every change, as bluetoothd sends them.

The world (JSON, every field but the addresses optional):
{
  "adapters": [{"name": "hci0", "address": "00:1A:7D:DA:71:01", "powered": true}],
  "startDiscovery": null,          # or the D-Bus error name StartDiscovery replies with
  "devices": [{
    "adapter": "hci0",
    "address": "C0:11:22:33:44:10",
    "addressType": "public",       # or "random"
    "name": "LE Printer",          # null: no Name property (bluetoothd has none)
    "rssi": -58,                   # given when it advertises; null: none
    "uuids": ["000018f0-0000-1000-8000-00805f9b34fb"],
    "class": null,                 # a number: known over Classic (Class property)
    "known": true,                 # in GetManagedObjects from the start; false: a
                                   # discovery adds it (InterfacesAdded)
    "advertiseAfterMs": 100,       # after StartDiscovery: InterfacesAdded (not known)
                                   # or PropertiesChanged RSSI (known); null: never
    "advertiseWithoutDiscovery": false,  # advertise even after a refused StartDiscovery
    "nameAfterMs": null,           # the Name comes this long after the advertising, as
                                   # from a scan response (PropertiesChanged Name, Alias)
    "connected": false,            # a link that is up before the run (another program's)
    "mtu": 185,                    # the ATT MTU the characteristics show
    "services": [{"uuid": "...", "characteristics": [{"uuid": "...", "flags": ["write", "notify"]}]}],
    "write": null,                 # the characteristic the printer reads the job from
                                   # (default: the first that takes writes)
    "notify": null,                # the one it answers on (default: the first that
                                   # notifies or indicates)
    "status": 18,                  # the byte it notifies for DLE EOT 1; null: never answers
    "statusBeforeReply": false,    # the answer notified before the request's write is
                                   # answered (else 20 ms after)
    "notifyBeforeStatus": null,    # bytes notified just before the first write's reply
    "connectAfterMs": 30,          # how long a connect takes
    "connect": "ok",               # "never" (no reply until a Disconnect cancels it)
                                   # or the D-Bus error name the reply carries
    "connectDevice": "ok",         # Adapter1.ConnectDevice: "unknown" (bluetoothd
                                   # without -E) or the error name it is refused with
    "resolveAfterReplyMs": null,   # services resolved only this long after the
                                   # connect's reply (bluetoothd: before it)
    "dropWhileResolving": false,   # with resolveAfterReplyMs: the link drops instead
    "dropAfterBytes": null,        # the link drops at the write that would take the
                                   # printer past this many bytes
    "startNotify": "ok",           # "never": StartNotify gets no reply
    "writeNeverAnswered": false    # the first write of the job gets no reply
  }]
}

The log: one JSON object a line, for every call: "sender", "path",
"interface", "method", "args" (D-Bus values as JSON: byte arrays as lower-case
hex text); a characteristic's calls have its "uuid", and a WriteValue also
"bytes" (hex) and "type" (the option, or null when absent). Events the fake
makes itself have "event" instead of "method" (an advertisement, a
notification, a cancelled connect, a dropped link). Every entry has "at", the
system's monotonic clock in seconds. The job file holds every byte the write
characteristic took, in order.
"""

import argparse
import json
import os
import sys
import time

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BLUEZ = "org.bluez"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
INTROSPECTABLE = "org.freedesktop.DBus.Introspectable"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
GATT_SERVICE = "org.bluez.GattService1"
GATT_CHARACTERISTIC = "org.bluez.GattCharacteristic1"
GATT_DESCRIPTOR = "org.bluez.GattDescriptor1"
CONTROL = "org.vexlo.FakeBluetoothd"

CLIENT_CONFIGURATION = "00002902-0000-1000-8000-00805f9b34fb"
STATUS_REQUEST = b"\x10\x04\x01"
# How long after a status request's reply the printer's answer comes.
STATUS_AFTER_MS = 20


def error(name, text):
    return dbus.exceptions.DBusException(text, name=name)


def as_json(value):
    """A D-Bus value as plain JSON."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.ByteArray, bytes)):
        return bytes(value).hex()
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(int(b) for b in value).hex()
    if isinstance(value, dict):
        return {str(k): as_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [as_json(v) for v in value]
    if isinstance(value, (int, float)):
        return int(value) if isinstance(value, int) else float(value)
    return str(value)


def byte_array(data):
    return dbus.Array([dbus.Byte(b) for b in data], signature="y")


class Log:
    def __init__(self, path, job_path):
        self.out = open(path, "a", encoding="utf-8")
        self.job = open(job_path, "ab")

    def write(self, entry):
        # The system's monotonic clock, which the test's own clock is too.
        entry["at"] = time.monotonic()
        self.out.write(json.dumps(entry, sort_keys=True) + "\n")
        self.out.flush()

    def call(self, sender, path, interface, method, args, **extra):
        self.write(dict(extra, sender=str(sender), path=str(path), interface=interface, method=method,
                        args=as_json(list(args))))

    def event(self, path, name, **extra):
        self.write(dict(extra, path=str(path), event=name))

    def job_bytes(self, data):
        self.job.write(data)
        self.job.flush()


class BusObject(dbus.service.Object):
    """An object with properties, exported while it exists."""

    def __init__(self, fake, path, interfaces):
        self.fake = fake
        self.path = path
        # interface -> {name: D-Bus value}
        self.interfaces = interfaces
        super().__init__(fake.connection, path)

    def managed(self):
        """The object's entry in GetManagedObjects and InterfacesAdded, with the
        two standard interfaces bluetoothd lists too."""
        entry = {INTROSPECTABLE: dbus.Dictionary({}, signature="sv"),
                 PROPERTIES: dbus.Dictionary({}, signature="sv")}
        for interface, values in self.interfaces.items():
            entry[interface] = dbus.Dictionary(values, signature="sv")
        return dbus.Dictionary(entry, signature="sa{sv}")

    def change(self, interface, **values):
        """Sets properties and tells the bus, one PropertiesChanged."""
        self.interfaces[interface].update(values)
        self.PropertiesChanged(interface, dbus.Dictionary(values, signature="sv"), dbus.Array([], signature="s"))

    def drop(self, interface, name):
        """A property that is no longer there (invalidated)."""
        if self.interfaces[interface].pop(name, None) is not None:
            self.PropertiesChanged(interface, dbus.Dictionary({}, signature="sv"), dbus.Array([name], signature="s"))

    def value(self, interface, name, default=None):
        return self.interfaces.get(interface, {}).get(name, default)

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v", sender_keyword="sender")
    def Get(self, interface, name, sender=None):
        self.fake.log.call(sender, self.path, PROPERTIES, "Get", [interface, name])
        values = self.interfaces.get(str(interface))
        if values is None or str(name) not in values:
            raise error("org.freedesktop.DBus.Error.InvalidArgs", "No such property '%s'" % name)
        return values[str(name)]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}", sender_keyword="sender")
    def GetAll(self, interface, sender=None):
        self.fake.log.call(sender, self.path, PROPERTIES, "GetAll", [interface])
        return dbus.Dictionary(self.interfaces.get(str(interface), {}), signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ssv", out_signature="", sender_keyword="sender")
    def Set(self, interface, name, value, sender=None):
        self.fake.log.call(sender, self.path, PROPERTIES, "Set", [interface, name, value])
        raise error("org.bluez.Error.NotSupported", "Not Supported")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Root(dbus.service.Object):
    def __init__(self, fake):
        self.fake = fake
        super().__init__(fake.connection, "/")

    @dbus.service.method(OBJECT_MANAGER, in_signature="", out_signature="a{oa{sa{sv}}}", sender_keyword="sender")
    def GetManagedObjects(self, sender=None):
        self.fake.log.call(sender, "/", OBJECT_MANAGER, "GetManagedObjects", [])
        return dbus.Dictionary({dbus.ObjectPath(path): obj.managed() for path, obj in self.fake.objects.items()},
                               signature="oa{sa{sv}}")

    @dbus.service.signal(OBJECT_MANAGER, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OBJECT_MANAGER, signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Sync(self):
        pass


class Adapter(BusObject):
    def __init__(self, fake, described):
        self.described = described
        path = "/org/bluez/" + described["name"]
        super().__init__(fake, path, {ADAPTER: {
            "Address": dbus.String(described["address"]),
            "AddressType": dbus.String("public"),
            "Name": dbus.String("vexlo test host"),
            "Alias": dbus.String("vexlo test host"),
            "Class": dbus.UInt32(0x6c010c),
            "Powered": dbus.Boolean(described.get("powered", True)),
            "Discoverable": dbus.Boolean(False),
            "Pairable": dbus.Boolean(True),
            "Discovering": dbus.Boolean(False),
            "UUIDs": dbus.Array([], signature="s"),
        }})
        self.timers = []

    def devices(self):
        return [d for d in self.fake.devices if d.adapter is self]

    @dbus.service.method(ADAPTER, in_signature="a{sv}", out_signature="", sender_keyword="sender")
    def SetDiscoveryFilter(self, properties, sender=None):
        self.fake.log.call(sender, self.path, ADAPTER, "SetDiscoveryFilter", [properties])

    @dbus.service.method(ADAPTER, in_signature="", out_signature="", sender_keyword="sender")
    def StartDiscovery(self, sender=None):
        self.fake.log.call(sender, self.path, ADAPTER, "StartDiscovery", [])
        if not self.value(ADAPTER, "Powered"):
            raise error("org.bluez.Error.NotReady", "Resource Not Ready")
        refusal = self.fake.world.get("startDiscovery")
        for device in self.devices():
            if refusal is None or device.described.get("advertiseWithoutDiscovery", False):
                device.schedule_advertising()
        if refusal is not None:
            raise error(refusal, "Discovery refused")
        self.change(ADAPTER, Discovering=dbus.Boolean(True))

    @dbus.service.method(ADAPTER, in_signature="", out_signature="", sender_keyword="sender")
    def StopDiscovery(self, sender=None):
        self.fake.log.call(sender, self.path, ADAPTER, "StopDiscovery", [])
        for device in self.devices():
            device.stop_advertising()
        if not self.value(ADAPTER, "Discovering"):
            raise error("org.bluez.Error.Failed", "No discovery started")
        self.change(ADAPTER, Discovering=dbus.Boolean(False))

    @dbus.service.method(ADAPTER, in_signature="a{sv}", out_signature="o", sender_keyword="sender",
                         async_callbacks=("reply", "fail"))
    def ConnectDevice(self, properties, sender=None, reply=None, fail=None):
        self.fake.log.call(sender, self.path, ADAPTER, "ConnectDevice", [properties])
        address = str(properties.get("Address", "")).upper()
        device = next((d for d in self.devices() if d.address == address), None)
        if device is None:
            fail(error("org.bluez.Error.InvalidArguments", "Invalid arguments"))
            return
        how = device.described.get("connectDevice", "ok")
        if how == "unknown":
            fail(error("org.freedesktop.DBus.Error.UnknownMethod",
                       'Method "ConnectDevice" with signature "a{sv}" on interface "org.bluez.Adapter1" '
                       "doesn't exist"))
            return
        if how != "ok":
            fail(error(how, "Already Exists" if how.endswith("AlreadyExists") else "Refused"))
            return
        device.start_connect(lambda: reply(dbus.ObjectPath(device.path)), fail)


class Device(BusObject):
    def __init__(self, fake, adapter, described):
        self.described = described
        self.adapter = adapter
        self.address = described["address"].upper()
        path = adapter.path + "/dev_" + self.address.replace(":", "_")
        self.late_name = described.get("name") if described.get("nameAfterMs") is not None else None
        named = described.get("name") is not None and self.late_name is None
        properties = {
            "Address": dbus.String(self.address),
            "AddressType": dbus.String(described.get("addressType", "public")),
            "Alias": dbus.String(described["name"] if named else self.address.replace(":", "-")),
            "Paired": dbus.Boolean(False),
            "Bonded": dbus.Boolean(False),
            "Trusted": dbus.Boolean(False),
            "Blocked": dbus.Boolean(False),
            "LegacyPairing": dbus.Boolean(False),
            "Connected": dbus.Boolean(bool(described.get("connected", False))),
            "UUIDs": dbus.Array(described.get("uuids", []), signature="s"),
            "Adapter": dbus.ObjectPath(adapter.path),
            "ServicesResolved": dbus.Boolean(bool(described.get("connected", False))),
        }
        if named:
            properties["Name"] = dbus.String(described["name"])
        if described.get("class") is not None:
            properties["Class"] = dbus.UInt32(described["class"])
            properties["Icon"] = dbus.String("printer")
        self.exported = False
        self.gatt = []
        self.pending_connect = None
        # Replies held back for ever (kept, so that nothing answers for them).
        self.unanswered = []
        self.timers = []
        self.received = 0
        self.writes = 0
        self.mtu = int(described.get("mtu", 23))
        BusObject.__init__(self, fake, path, {DEVICE: properties})
        if not described.get("known", True):
            self.remove_from_connection()
        else:
            self.exported = True
        if described.get("connected", False):
            self.add_gatt(signal=False)

    # Advertising.

    def schedule_advertising(self):
        after = self.described.get("advertiseAfterMs", 100)
        if after is None:
            return
        self.timers.append(GLib.timeout_add(int(after), self.advertise))

    def stop_advertising(self):
        for timer in self.timers:
            GLib.source_remove(timer)
        self.timers = []

    def advertise(self):
        self.timers = []
        rssi = self.described.get("rssi")
        if not self.exported:
            if rssi is not None:
                self.interfaces[DEVICE]["RSSI"] = dbus.Int16(rssi)
            self.add_to_connection(self.fake.connection, self.path)
            self.exported = True
            self.fake.added(self)
        elif rssi is not None:
            self.change(DEVICE, RSSI=dbus.Int16(rssi))
        self.fake.log.event(self.path, "advertised")
        if self.late_name is not None:
            self.timers.append(GLib.timeout_add(int(self.described["nameAfterMs"]), self.named))
        return False

    def named(self):
        self.timers = []
        self.change(DEVICE, Name=dbus.String(self.late_name), Alias=dbus.String(self.late_name))
        self.late_name = None
        return False

    # The connection.

    def connected(self):
        return bool(self.value(DEVICE, "Connected"))

    def start_connect(self, reply, fail):
        """The connection as bluetoothd makes it: Connected, the GATT objects,
        ServicesResolved, then the reply (or the reply first, with
        resolveAfterReplyMs)."""
        if self.connected():
            reply()
            return
        how = self.described.get("connect", "ok")
        if how == "never":
            self.pending_connect = (reply, fail)
            return
        after = int(self.described.get("connectAfterMs", 30))
        if how != "ok":
            GLib.timeout_add(after, lambda: fail(error(how, "le-connection-abort-by-local")) and False)
            return
        self.pending_connect = (reply, fail)

        def link_up():
            if self.pending_connect is None:
                return False
            answer, _ = self.pending_connect
            self.pending_connect = None
            self.change(DEVICE, Connected=dbus.Boolean(True))
            resolve_after = self.described.get("resolveAfterReplyMs")
            if resolve_after is None:
                self.resolve()
                answer()
            else:
                answer()
                GLib.timeout_add(int(resolve_after), self.resolve_late)
            return False

        GLib.timeout_add(after, link_up)

    def resolve_late(self):
        if self.connected():
            if self.described.get("dropWhileResolving", False):
                self.link_down("linkLost")
            else:
                self.resolve()
        return False

    def resolve(self):
        self.add_gatt(signal=True)
        self.change(DEVICE, ServicesResolved=dbus.Boolean(True))
        return True

    def add_gatt(self, signal):
        handle = 0x000a
        write_uuid = self.described.get("write")
        notify_uuid = self.described.get("notify")
        self.write_path = None
        self.notify_path = None
        for service_spec in self.described.get("services", []):
            service_path = "%s/service%04x" % (self.path, handle)
            service = BusObject(self.fake, service_path, {GATT_SERVICE: {
                "UUID": dbus.String(service_spec["uuid"]),
                "Device": dbus.ObjectPath(self.path),
                "Primary": dbus.Boolean(service_spec.get("primary", True)),
                "Includes": dbus.Array([], signature="o"),
            }})
            self.gatt.append(service)
            handle += 1
            for char_spec in service_spec.get("characteristics", []):
                char = Characteristic(self.fake, self, "%s/char%04x" % (service_path, handle), service_path,
                                      char_spec)
                self.gatt.append(char)
                handle += 2
                flags = char.flags
                if self.write_path is None and (char.uuid == write_uuid or write_uuid is None and (
                        "write" in flags or "write-without-response" in flags)):
                    self.write_path = char.path
                if self.notify_path is None and (char.uuid == notify_uuid or notify_uuid is None and (
                        "notify" in flags or "indicate" in flags)):
                    self.notify_path = char.path
                if "notify" in flags or "indicate" in flags:
                    descriptor = BusObject(self.fake, "%s/desc%04x" % (char.path, handle), {GATT_DESCRIPTOR: {
                        "UUID": dbus.String(CLIENT_CONFIGURATION),
                        "Characteristic": dbus.ObjectPath(char.path),
                        "Value": dbus.Array([], signature="y"),
                    }})
                    self.gatt.append(descriptor)
                    handle += 1
            handle += 1
        if signal:
            for obj in self.gatt:
                self.fake.added(obj)

    def remove_gatt(self):
        for obj in reversed(self.gatt):
            self.fake.removed(obj)
        self.gatt = []

    def link_down(self, cause):
        """The link is gone: as bluetoothd tells it."""
        self.fake.log.event(self.path, cause)
        self.change(DEVICE, ServicesResolved=dbus.Boolean(False))
        self.remove_gatt()
        self.change(DEVICE, Connected=dbus.Boolean(False))

    @dbus.service.method(DEVICE, in_signature="", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "fail"))
    def Connect(self, sender=None, reply=None, fail=None):
        self.fake.log.call(sender, self.path, DEVICE, "Connect", [])
        if self.pending_connect is not None:
            fail(error("org.bluez.Error.InProgress", "In Progress"))
            return
        self.start_connect(reply, fail)

    @dbus.service.method(DEVICE, in_signature="", out_signature="", sender_keyword="sender")
    def Disconnect(self, sender=None):
        self.fake.log.call(sender, self.path, DEVICE, "Disconnect", [])
        if self.pending_connect is not None:
            _, fail = self.pending_connect
            self.pending_connect = None
            self.fake.log.event(self.path, "connectCancelled")
            fail(error("org.bluez.Error.Failed", "Operation cancelled"))
        if self.connected():
            self.link_down("disconnected")


class Characteristic(BusObject):
    def __init__(self, fake, device, path, service_path, described):
        self.device = device
        self.uuid = described["uuid"]
        self.flags = list(described.get("flags", []))
        properties = {
            "UUID": dbus.String(self.uuid),
            "Service": dbus.ObjectPath(service_path),
            "Value": dbus.Array([], signature="y"),
            "Notifying": dbus.Boolean(False),
            "Flags": dbus.Array(self.flags, signature="s"),
            "MTU": dbus.UInt16(device.mtu),
        }
        if "write-without-response" in self.flags:
            properties["WriteAcquired"] = dbus.Boolean(False)
        if "notify" in self.flags:
            properties["NotifyAcquired"] = dbus.Boolean(False)
        super().__init__(fake, path, {GATT_CHARACTERISTIC: properties})

    def notify(self, data):
        if self.value(GATT_CHARACTERISTIC, "Notifying") and self.device.connected():
            self.change(GATT_CHARACTERISTIC, Value=byte_array(data))
            self.fake.log.event(self.path, "notified", bytes=bytes(data).hex())

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "fail"))
    def StartNotify(self, sender=None, reply=None, fail=None):
        self.fake.log.call(sender, self.path, GATT_CHARACTERISTIC, "StartNotify", [], uuid=self.uuid)
        if self.device.described.get("startNotify", "ok") == "never":
            self.device.unanswered.append(reply)
            return
        if "notify" not in self.flags and "indicate" not in self.flags:
            fail(error("org.bluez.Error.NotSupported", "Operation is not supported"))
            return
        if not self.value(GATT_CHARACTERISTIC, "Notifying"):
            self.change(GATT_CHARACTERISTIC, Notifying=dbus.Boolean(True))
        reply()

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="", out_signature="", sender_keyword="sender")
    def StopNotify(self, sender=None):
        self.fake.log.call(sender, self.path, GATT_CHARACTERISTIC, "StopNotify", [], uuid=self.uuid)
        if self.value(GATT_CHARACTERISTIC, "Notifying"):
            self.change(GATT_CHARACTERISTIC, Notifying=dbus.Boolean(False))

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="a{sv}", out_signature="ay", sender_keyword="sender")
    def ReadValue(self, options, sender=None):
        self.fake.log.call(sender, self.path, GATT_CHARACTERISTIC, "ReadValue", [options])
        raise error("org.bluez.Error.NotPermitted", "Read not permitted")

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="aya{sv}", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "fail"), byte_arrays=True)
    def WriteValue(self, value, options, sender=None, reply=None, fail=None):
        data = bytes(value)
        kind = options.get("type")
        kind = None if kind is None else str(kind)
        self.fake.log.call(sender, self.path, GATT_CHARACTERISTIC, "WriteValue", [data, options],
                           uuid=self.uuid, bytes=data.hex(), type=kind)
        device = self.device
        if not device.connected():
            fail(error("org.bluez.Error.Failed", "Not connected"))
            return
        # bluetoothd's choice when the caller names none.
        effective = kind or ("request" if "write" in self.flags else "command")
        if effective == "request" and "write" not in self.flags or \
                effective == "command" and "write-without-response" not in self.flags:
            fail(error("org.bluez.Error.NotSupported", "Operation is not supported"))
            return
        if self.path != device.write_path:
            reply()
            return
        limit = device.described.get("dropAfterBytes")
        if limit is not None and device.received + len(data) > limit:
            device.link_down("linkLost")
            fail(error("org.bluez.Error.Failed", "Not connected"))
            return
        if device.writes == 0 and device.described.get("writeNeverAnswered", False):
            device.writes += 1
            device.unanswered.append(reply)
            return
        device.received += len(data)
        device.writes += 1
        self.fake.log.job_bytes(data)
        notify = self.fake.objects.get(device.notify_path)
        early = device.described.get("notifyBeforeStatus")
        if device.writes == 1 and early and notify is not None:
            notify.notify(bytes(early))
        status = device.described.get("status", 18)
        answers = data == STATUS_REQUEST and status is not None and notify is not None
        if answers and device.described.get("statusBeforeReply", False):
            notify.notify(bytes([status]))
            answers = False
        reply()
        if answers:
            GLib.timeout_add(STATUS_AFTER_MS, lambda: notify.notify(bytes([status])) and False)


class Fake:
    def __init__(self, world, log):
        self.world = world
        self.log = log
        self.connection = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        self.objects = {}
        self.root = Root(self)
        self.adapters = {}
        adapters = world.get("adapters") or [{"name": "hci0", "address": "00:1A:7D:DA:71:01"}]
        for described in adapters:
            adapter = Adapter(self, described)
            self.adapters[described["name"]] = adapter
            self.objects[adapter.path] = adapter
        self.devices = []
        first = adapters[0]["name"]
        for described in world.get("devices", []):
            device = Device(self, self.adapters[described.get("adapter", first)], described)
            self.devices.append(device)
            if device.exported:
                self.objects[device.path] = device
                for obj in device.gatt:
                    self.objects[obj.path] = obj

    def added(self, obj):
        self.objects[obj.path] = obj
        self.root.InterfacesAdded(dbus.ObjectPath(obj.path), obj.managed())

    def removed(self, obj):
        self.objects.pop(obj.path, None)
        obj.remove_from_connection()
        self.root.InterfacesRemoved(dbus.ObjectPath(obj.path),
                                    dbus.Array([INTROSPECTABLE, PROPERTIES, *obj.interfaces], signature="s"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--job", required=True)
    options = parser.parse_args()
    # What goes wrong in the fake itself is kept beside the log.
    sys.stderr = open(options.log + ".stderr", "a", encoding="utf-8", buffering=1)
    with open(options.config, encoding="utf-8") as f:
        world = json.load(f)
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    fake = Fake(world, Log(options.log, options.job))
    # The name last: whoever sees org.bluez sees every object.
    name = dbus.service.BusName(BLUEZ, fake.connection)
    loop = GLib.MainLoop()
    fake.name = name
    loop.run()


if __name__ == "__main__":
    main()
