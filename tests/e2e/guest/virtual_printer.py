#!/usr/bin/python3
"""The receipt printer of the VM, on controller B.

It registers a NoInputNoOutput agent (so A can pair by "Just Works"), names
and powers B (and the never-paired C), and offers the Serial Port Profile
through a Profile1 registration on a fixed channel: bluetoothd publishes the
SDP record and hands every incoming RFCOMM connection over as a descriptor.

Per connection it records every byte to a capture file and answers each
status request 0x10 0x04 0x01 as the control file says:
  {"mode": "answer" | "silent" | "close", "status": N, "capture": PATH, "xon": BOOL}
"xon" sends world.XON the moment the connection is handed over, as a
printer set to XON/XOFF flow control does, before any request.
"close" hangs up right after the status request instead of answering;
"late" answers only after world.LATE_ANSWER_S; "drop" stops reading once
world.DROP_AFTER_BYTES have come in and drops the whole link to A. When the connection ends it
writes PATH + ".json" with what happened. A second connection while the
first one's capture is still open records to PATH + ".second".
"""

import json
import os
import signal
import socket
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

import bluez
import world

AGENT_PATH = "/vexlo/e2e/agent"
PROFILE_PATH = "/vexlo/e2e/serial_port"


def log(message):
    print("printer: [%.2f] %s" % (time.monotonic(), message), flush=True)


def read_control(path, fallback_capture):
    try:
        with open(path, encoding="utf-8") as f:
            control = json.load(f)
    except (OSError, ValueError):
        control = {}
    return (control.get("mode", world.MODE_ANSWER), int(control.get("status", 0x12)),
            control.get("capture", fallback_capture), bool(control.get("xon", False)))


class Agent(dbus.service.Object):
    """Accepts every pairing and service request without asking anyone."""

    @dbus.service.method("org.bluez.Agent1", in_signature="", out_signature="")
    def Release(self):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="o", out_signature="s")
    def RequestPinCode(self, device):
        return "0000"

    @dbus.service.method("org.bluez.Agent1", in_signature="os", out_signature="")
    def DisplayPinCode(self, device, pincode):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="o", out_signature="u")
    def RequestPasskey(self, device):
        return dbus.UInt32(0)

    @dbus.service.method("org.bluez.Agent1", in_signature="ouq", out_signature="")
    def DisplayPasskey(self, device, passkey, entered):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="ou", out_signature="")
    def RequestConfirmation(self, device, passkey):
        log("confirming pairing with %s" % device)

    @dbus.service.method("org.bluez.Agent1", in_signature="o", out_signature="")
    def RequestAuthorization(self, device):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="os", out_signature="")
    def AuthorizeService(self, device, uuid):
        pass

    @dbus.service.method("org.bluez.Agent1", in_signature="", out_signature="")
    def Cancel(self):
        pass


class PrinterConnection:
    """One RFCOMM connection that bluetoothd handed over."""

    def __init__(self, bus, sock, device, mode, status, capture_path, xon=False):
        self.bus = bus
        self.sock = sock
        self.device = device
        self.mode = mode
        self.status = status
        self.capture_path = capture_path
        self.capture = open(capture_path, "wb")
        self.received = 0
        self.tail = b""  # the last two bytes, for a request split across reads
        self.requests = 0
        self.answers = 0
        self.dropped_at = None
        self.finished = False
        self.xon_sent = False
        if xon:
            try:
                sock.send(bytes([world.XON]))
                self.xon_sent = True
            except OSError as error:
                log("sending XON failed: %s" % (error.strerror or error))
        sock.setblocking(False)
        GLib.io_add_watch(sock.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, self.on_ready)
        log("connection from %s, mode %s, capture %s" % (device, mode, capture_path))

    def on_ready(self, fd, condition):
        try:
            data = self.sock.recv(4096)
        except BlockingIOError:
            return True
        except OSError as error:
            self.finish("error: " + (error.strerror or str(error)))
            return False
        if not data:
            self.finish("peer")
            return False
        self.capture.write(data)
        self.capture.flush()
        self.received += len(data)
        if self.mode == world.MODE_DROP and self.received >= world.DROP_AFTER_BYTES:
            # Reads no more, so the tool's writes are still waiting when
            # the link goes, however long bluetoothd takes to drop it.
            self.drop_link()
            return False
        window = self.tail + data
        self.tail = window[-2:]
        for _ in range(window.count(world.STATUS_REQUEST)):
            self.requests += 1
            if self.mode == world.MODE_CLOSE:
                self.finish("printer")
                return False
            if self.mode == world.MODE_ANSWER:
                if not self.answer():
                    return False
            if self.mode == world.MODE_LATE:
                GLib.timeout_add(int(world.LATE_ANSWER_S * 1000), lambda: self.answer() and False)
        return True

    def answer(self):
        if self.finished:
            return False
        try:
            self.sock.send(bytes([self.status]))
        except OSError as error:
            self.finish("error on answering: " + (error.strerror or str(error)))
            return False
        self.answers += 1
        return True

    def drop_link(self):
        """As if the printer were switched off: B drops its whole link to A."""
        self.dropped_at = self.received
        log("dropping the link to A after %d bytes" % self.received)
        device = self.bus.get_object(bluez.BLUEZ, bluez.device_path(world.ADAPTER_B, world.ADDRESS_A))
        dbus.Interface(device, bluez.DEVICE).Disconnect(
            reply_handler=lambda: self.finish("printer dropped the link"),
            error_handler=lambda error: self.finish("dropping the link failed: %s" % error))

    def finish(self, closed_by):
        if self.finished:
            return
        self.finished = True
        # bluetoothd holds the descriptor too: only shutdown() ends the link.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.capture.close()
        summary = {"device": str(self.device), "mode": self.mode, "bytes": self.received,
                   "status_requests": self.requests, "answers": self.answers,
                   "closed_by": closed_by, "dropped_at": self.dropped_at,
                   "xon_sent": self.xon_sent}
        with open(self.capture_path + ".json", "w", encoding="utf-8") as f:
            json.dump(summary, f)
        log("connection ended: " + json.dumps(summary))


class SerialPortProfile(dbus.service.Object):
    def __init__(self, bus, out_dir):
        super().__init__(bus, PROFILE_PATH)
        self.system_bus = bus
        self.out_dir = out_dir
        self.unexpected = 0
        self.connections = []

    @dbus.service.method("org.bluez.Profile1", in_signature="", out_signature="")
    def Release(self):
        log("profile released")

    @dbus.service.method("org.bluez.Profile1", in_signature="oha{sv}", out_signature="")
    def NewConnection(self, device, fd, fd_properties):
        self.unexpected += 1
        fallback = os.path.join(self.out_dir, "unexpected-%d.received" % self.unexpected)
        mode, status, capture, xon = read_control(os.path.join(self.out_dir, "printer-control.json"),
                                             fallback)
        sock = socket.socket(fileno=fd.take())
        if os.path.exists(capture):
            capture += ".second"
        self.connections.append(PrinterConnection(self.system_bus, sock, device, mode, status, capture,
                                                  xon))

    @dbus.service.method("org.bluez.Profile1", in_signature="o", out_signature="")
    def RequestDisconnection(self, device):
        log("disconnection requested for %s" % device)


def set_up_controller(bus, adapter, alias, pairable):
    path = bluez.adapter_path(adapter)
    bluez.set_property(bus, path, bluez.ADAPTER, "Alias", alias)
    bluez.set_property(bus, path, bluez.ADAPTER, "Powered", True)
    bluez.set_property(bus, path, bluez.ADAPTER, "Pairable", pairable)
    bluez.set_property(bus, path, bluez.ADAPTER, "Discoverable", True)


def main():
    out_dir = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    bluez.wait_for_adapters(bus, [world.ADAPTER_A, world.ADAPTER_B, world.ADAPTER_C], 20)

    agent = Agent(bus, AGENT_PATH)
    agents = dbus.Interface(bus.get_object(bluez.BLUEZ, "/org/bluez"), "org.bluez.AgentManager1")
    agents.RegisterAgent(AGENT_PATH, "NoInputNoOutput")
    agents.RequestDefaultAgent(AGENT_PATH)

    profile = SerialPortProfile(bus, out_dir)
    profiles = dbus.Interface(bus.get_object(bluez.BLUEZ, "/org/bluez"), "org.bluez.ProfileManager1")
    profiles.RegisterProfile(PROFILE_PATH, world.SPP_UUID, {
        "Name": "E2E serial port",
        "Role": "server",
        "Channel": dbus.UInt16(world.SPP_CHANNEL),
        "RequireAuthentication": False,
        "RequireAuthorization": False,
        "AutoConnect": False,
    })

    set_up_controller(bus, world.ADAPTER_B, world.PRINTER_NAME, True)
    set_up_controller(bus, world.ADAPTER_C, world.UNPAIRED_NAME, False)

    with open(os.path.join(out_dir, "printer-ready"), "w", encoding="utf-8") as f:
        f.write("ready\n")
    log("ready on channel %d" % world.SPP_CHANNEL)

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del agent, profile


if __name__ == "__main__":
    main()
