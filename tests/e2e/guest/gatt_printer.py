#!/usr/bin/python3
"""The LE receipt printer of the VM, on controller hci1 of the LE world.

Made of bluetoothd's own GATT server API: an application registered with
GattManager1.RegisterApplication holding service 0x18F0 with the write
characteristic 0x2AF1 ("write", "write-without-response") and the notify
characteristic 0x2AF0 ("notify"), and an advertisement registered with
LEAdvertisingManager1.RegisterAdvertisement (type peripheral, the service
UUID 18f0, its LocalName, discoverable).

    gatt_printer.py OUT

What it does is driven by OUT/le-printer-control.json, which the runner
rewrites before each run and the printer reads again every 0.1 s:
  {"serial": N, "mode": "answer" | "silent" | "gone", "status": S, "capture": PATH}
"answer" notifies the one byte S after each status request 0x10 0x04 0x01;
"silent" never answers; "gone" stops advertising and powers hci1 off (and
a later control with another mode powers it on and advertises again). Once
a control is in effect the printer writes OUT/le-printer-state.json with its
serial, so the runner knows.

A job is everything one connection writes: the first write of a device
opens PATH (every byte, in order) and the device's disconnection closes it
and writes PATH + ".json": the bytes, each write's size and type ("request"
or "command", where bluetoothd says), the ATT MTU bluetoothd gave, whether notifications were on,
the status requests seen and the answers sent.
"""

import json
import os
import signal
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

import bluez
import world

APP_PATH = "/vexlo/e2e/le"
SERVICE_PATH = APP_PATH + "/service0"
WRITE_PATH = SERVICE_PATH + "/char0"
NOTIFY_PATH = SERVICE_PATH + "/char1"
ADVERTISEMENT_PATH = "/vexlo/e2e/le/advertisement0"

GATT_MANAGER = "org.bluez.GattManager1"
GATT_SERVICE = "org.bluez.GattService1"
GATT_CHARACTERISTIC = "org.bluez.GattCharacteristic1"
ADVERTISING_MANAGER = "org.bluez.LEAdvertisingManager1"
ADVERTISEMENT = "org.bluez.LEAdvertisement1"
CONTROL_POLL_MS = 100


def log(message):
    print("le-printer: [%.2f] %s" % (time.monotonic(), message), flush=True)


class Exported(dbus.service.Object):
    """An object with fixed properties of one interface, for bluetoothd to read."""

    def __init__(self, bus, path, interface, properties):
        super().__init__(bus, path)
        self.path = path
        self.interface = interface
        self.properties = properties

    @dbus.service.method(bluez.PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != self.interface:
            raise dbus.exceptions.DBusException("no such interface",
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        return self.properties

    @dbus.service.method(bluez.PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.signal(bluez.PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class WriteCharacteristic(Exported):
    def __init__(self, bus, printer):
        super().__init__(bus, WRITE_PATH, GATT_CHARACTERISTIC, {
            "UUID": world.LE_WRITE_CHARACTERISTIC,
            "Service": dbus.ObjectPath(SERVICE_PATH),
            "Flags": dbus.Array(["write", "write-without-response"], signature="s"),
        })
        self.printer = printer

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="aya{sv}", out_signature="")
    def WriteValue(self, value, options):
        self.printer.written(bytes(value), options)

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        raise dbus.exceptions.DBusException("not readable", name="org.bluez.Error.NotPermitted")


class NotifyCharacteristic(Exported):
    def __init__(self, bus, printer):
        super().__init__(bus, NOTIFY_PATH, GATT_CHARACTERISTIC, {
            "UUID": world.LE_NOTIFY_CHARACTERISTIC,
            "Service": dbus.ObjectPath(SERVICE_PATH),
            "Flags": dbus.Array(["notify"], signature="s"),
        })
        self.printer = printer
        self.notifying = False

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="", out_signature="")
    def StartNotify(self):
        self.notifying = True
        self.printer.notify_started()

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="", out_signature="")
    def StopNotify(self):
        self.notifying = False

    @dbus.service.method(GATT_CHARACTERISTIC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        raise dbus.exceptions.DBusException("not readable", name="org.bluez.Error.NotPermitted")

    def notify(self, data):
        """bluetoothd notifies every subscribed client of a Value change."""
        self.PropertiesChanged(GATT_CHARACTERISTIC,
                               {"Value": dbus.Array([dbus.Byte(b) for b in data], signature="y")}, [])


class Application(dbus.service.Object):
    """The object tree bluetoothd reads at RegisterApplication."""

    def __init__(self, bus, printer):
        super().__init__(bus, APP_PATH)
        self.service = Exported(bus, SERVICE_PATH, GATT_SERVICE, {
            "UUID": world.LE_SERVICE, "Primary": True,
            "Includes": dbus.Array([], signature="o")})
        self.write = WriteCharacteristic(bus, printer)
        self.notify = NotifyCharacteristic(bus, printer)

    @dbus.service.method(bluez.OBJECT_MANAGER, in_signature="", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return {dbus.ObjectPath(o.path): {o.interface: o.properties}
                for o in (self.service, self.write, self.notify)}


class Advertisement(Exported):
    def __init__(self, bus):
        super().__init__(bus, ADVERTISEMENT_PATH, ADVERTISEMENT, {
            "Type": "peripheral",
            "ServiceUUIDs": dbus.Array(["18f0"], signature="s"),
            "LocalName": world.LE_PRINTER_NAME,
            "Discoverable": True,
        })

    @dbus.service.method(ADVERTISEMENT, in_signature="", out_signature="")
    def Release(self):
        log("advertisement released")


class Job:
    """What one connection wrote."""

    def __init__(self, device, capture_path, mode, status):
        self.device = device
        self.capture_path = capture_path
        self.capture = open(capture_path, "wb")
        self.mode = mode
        self.status = status
        self.bytes = 0
        self.sizes = []
        self.types = []
        self.mtu = None
        self.tail = b""
        self.requests = 0
        self.answers = 0
        self.notifying = False

    def finish(self, closed_by):
        self.capture.close()
        summary = {"device": self.device, "mode": self.mode, "bytes": self.bytes,
                   "sizes": self.sizes, "types": sorted(set(self.types)),
                   "command_writes": self.types.count("command"),
                   "request_writes": self.types.count("request"), "mtu": self.mtu,
                   "notifying": self.notifying, "status_requests": self.requests,
                   "answers": self.answers, "closed_by": closed_by}
        with open(self.capture_path + ".json", "w", encoding="utf-8") as f:
            json.dump(summary, f)
        log("job ended: " + json.dumps(summary))


class Printer:
    def __init__(self, bus, out_dir):
        self.bus = bus
        self.out_dir = out_dir
        self.control_path = os.path.join(out_dir, "le-printer-control.json")
        self.control = {"serial": 0, "mode": world.LE_MODE_ANSWER, "status": 0x12, "capture": None}
        self.control_mtime = None
        self.job = None
        self.unexpected = 0
        self.app = Application(bus, self)
        self.advertisement = Advertisement(bus)
        self.advertising = False
        self.adapter = bluez.adapter_path(world.LE_ADAPTER_PRINTER)
        bus.add_signal_receiver(self.on_properties_changed, signal_name="PropertiesChanged",
                                dbus_interface=bluez.PROPERTIES, bus_name=bluez.BLUEZ,
                                path_keyword="path")

    # --- bluetoothd's side ---------------------------------------------------

    def written(self, data, options):
        device = str(options.get("device", ""))
        if self.job is None or self.job.device != device:
            if self.job is not None:
                self.job.finish("another device wrote")
            capture = self.control.get("capture")
            if not capture:
                self.unexpected += 1
                capture = os.path.join(self.out_dir, "le-unexpected-%d.received" % self.unexpected)
            if os.path.exists(capture):
                capture += ".second"
            self.job = Job(device, capture, self.control["mode"], int(self.control["status"]))
            self.job.notifying = self.app.notify.notifying
            log("job from %s, mode %s, capture %s" % (device, self.job.mode, capture))
        job = self.job
        job.capture.write(data)
        job.capture.flush()
        job.bytes += len(data)
        job.sizes.append(len(data))
        # bluetoothd 5.66 does not say which kind of write it was (later
        # versions pass "type"); A's HCI trace tells it on the host.
        job.types.append(str(options.get("type", "unknown")))
        if "mtu" in options:
            job.mtu = int(options["mtu"])
        window = job.tail + data
        job.tail = window[-2:]
        for _ in range(window.count(world.STATUS_REQUEST)):
            job.requests += 1
            if job.mode == world.LE_MODE_ANSWER:
                # After this write's reply has gone, as a printer answers.
                GLib.idle_add(self.answer, job)

    def answer(self, job):
        if self.job is job:
            self.app.notify.notify(bytes([job.status]))
            job.answers += 1
        return False

    def notify_started(self):
        if self.job is not None:
            self.job.notifying = True

    def on_properties_changed(self, interface, changed, invalidated, path=None):
        if (interface == bluez.DEVICE and "Connected" in changed and not changed["Connected"]
                and self.job is not None and str(path) == self.job.device):
            self.job.finish("disconnected")
            self.job = None
            self.app.notify.notifying = False

    # --- the runner's side ---------------------------------------------------

    def poll_control(self):
        try:
            mtime = os.stat(self.control_path).st_mtime_ns
        except OSError:
            return True
        if mtime == self.control_mtime:
            return True
        self.control_mtime = mtime
        try:
            with open(self.control_path, encoding="utf-8") as f:
                control = json.load(f)
        except (OSError, ValueError):
            self.control_mtime = None  # half written: read it again next time
            return True
        if control.get("serial") == self.control.get("serial"):
            return True
        self.control = control
        serial = control.get("serial")

        def done(error=None):
            if error is not None:
                log("applying %r failed: %s" % (control, error))
            partial = os.path.join(self.out_dir, "le-printer-state.json.partial")
            with open(partial, "w", encoding="utf-8") as f:
                json.dump({"serial": serial, "mode": control["mode"], "advertising": self.advertising,
                           "powered": self.powered(), "error": str(error) if error else None}, f)
            os.rename(partial, os.path.join(self.out_dir, "le-printer-state.json"))
            log("control %r in effect" % (control,))

        self.apply(control["mode"], done)
        return True

    def powered(self):
        return bool(bluez.get_property(self.bus, self.adapter, bluez.ADAPTER, "Powered"))

    def apply(self, mode, done):
        """Puts the mode in effect, then calls done(error or None). bluetoothd
        reads the advertisement from this process before it answers its
        registration, so that call goes out asynchronously."""
        try:
            if mode == world.LE_MODE_GONE:
                self.stop_advertising()
                self.set_powered(False)
                done()
            else:
                self.set_powered(True)
                self.start_advertising(done)
        except (dbus.DBusException, TimeoutError) as error:
            done(error)

    def set_powered(self, powered):
        if self.powered() == powered:
            return
        bluez.set_property(self.bus, self.adapter, bluez.ADAPTER, "Powered", dbus.Boolean(powered))
        bluez.wait_until("hci1 Powered %s" % powered, lambda: self.powered() == powered, 10)
        if powered:
            bluez.set_property(self.bus, self.adapter, bluez.ADAPTER, "Discoverable", True)

    def manager(self, interface):
        return dbus.Interface(self.bus.get_object(bluez.BLUEZ, self.adapter), interface)

    def start_advertising(self, done):
        if self.advertising:
            done()
            return

        def registered():
            self.advertising = True
            done()

        self.manager(ADVERTISING_MANAGER).RegisterAdvertisement(
            dbus.ObjectPath(ADVERTISEMENT_PATH), {}, timeout=10, reply_handler=registered,
            error_handler=done)

    def stop_advertising(self):
        if not self.advertising:
            return
        self.manager(ADVERTISING_MANAGER).UnregisterAdvertisement(dbus.ObjectPath(ADVERTISEMENT_PATH),
                                                                  timeout=10)
        self.advertising = False

    def register(self, done):
        """The application, then the advertisement; done(error or None)."""
        bluez.set_property(self.bus, self.adapter, bluez.ADAPTER, "Alias", world.LE_PRINTER_NAME)
        self.set_powered(True)
        bluez.set_property(self.bus, self.adapter, bluez.ADAPTER, "Discoverable", True)
        self.manager(GATT_MANAGER).RegisterApplication(
            dbus.ObjectPath(APP_PATH), {}, timeout=10,
            reply_handler=lambda: self.start_advertising(done), error_handler=done)


def main():
    out_dir = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    bluez.wait_for_adapters(bus, [world.LE_ADAPTER_POS, world.LE_ADAPTER_PRINTER], 20)
    printer = Printer(bus, out_dir)
    loop = GLib.MainLoop()

    def registered(error=None):
        if error is not None:
            log("registration failed: %s" % error)
            loop.quit()
            return
        GLib.timeout_add(CONTROL_POLL_MS, printer.poll_control)
        with open(os.path.join(out_dir, "le-printer-ready"), "w", encoding="utf-8") as f:
            f.write("ready\n")
        log("ready: service %s advertised on %s" % (world.LE_SERVICE, world.LE_ADAPTER_PRINTER))

    printer.register(registered)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
