"""A system bus written from the D-Bus wire protocol, for answers no real
bluetoothd would send: huge, hostile, or shaped to the byte.

It listens on a Unix socket of its own, accepts every SASL EXTERNAL
handshake, answers Hello, and answers each method call with what the test's
handler returns for it. Only little-endian messages, and only the types the
tool reads, are written.
"""

import os
import shutil
import socket
import struct
import tempfile
import threading

METHOD_CALL, METHOD_RETURN, ERROR = 1, 2, 3
NO_REPLY_EXPECTED = 1

ALIGNMENT = {"y": 1, "b": 4, "u": 4, "i": 4, "s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1}


def _pad(buffer, alignment):
    buffer.extend(b"\0" * (-len(buffer) % alignment))


def _complete_type(signature, at):
    """The end of the single complete type starting at signature[at]."""
    code = signature[at]
    if code == "a":
        return _complete_type(signature, at + 1)
    if code in "({":
        close = ")" if code == "(" else "}"
        at += 1
        while signature[at] != close:
            at = _complete_type(signature, at)
        return at + 1
    return at + 1


def _split(signature):
    types, at = [], 0
    while at < len(signature):
        end = _complete_type(signature, at)
        types.append(signature[at:end])
        at = end
    return types


def _marshal(buffer, kind, value):
    code = kind[0]
    _pad(buffer, ALIGNMENT[code])
    if code == "y":
        buffer.append(value)
    elif code == "b":
        buffer.extend(struct.pack("<I", 1 if value else 0))
    elif code == "u":
        buffer.extend(struct.pack("<I", value))
    elif code == "i":
        buffer.extend(struct.pack("<i", value))
    elif code in "so":
        data = value.encode() if isinstance(value, str) else value
        buffer.extend(struct.pack("<I", len(data)) + data + b"\0")
    elif code == "g":
        data = value.encode()
        buffer.extend(bytes([len(data)]) + data + b"\0")
    elif code == "v":
        inner, inner_value = value
        _marshal(buffer, "g", inner)
        _marshal(buffer, inner, inner_value)
    elif code == "a":
        element = kind[1:]
        length_at = len(buffer)
        buffer.extend(b"\0\0\0\0")
        _pad(buffer, ALIGNMENT[element[0]])
        start = len(buffer)
        items = value.items() if element[0] == "{" else value
        for item in items:
            _marshal(buffer, element, item)
        struct.pack_into("<I", buffer, length_at, len(buffer) - start)
    elif code in "({":
        for member, member_value in zip(_split(kind[1:-1]), value):
            _marshal(buffer, member, member_value)
    else:
        raise ValueError("cannot write type " + kind)


def marshal_body(signature, values):
    buffer = bytearray()
    for kind, value in zip(_split(signature), values):
        _marshal(buffer, kind, value)
    return bytes(buffer)


def message(kind, serial, fields, body=b"", flags=NO_REPLY_EXPECTED):
    """One whole message: fields is a list of (code, signature, value)."""
    header = bytearray(b"l" + bytes([kind, flags, 1]) + struct.pack("<III", len(body), serial, 0))
    array = bytearray(header)
    start = len(array)
    for code, signature, value in fields:
        _pad(array, 8)
        array.append(code)
        _marshal(array, "g", signature)
        _marshal(array, signature, value)
    struct.pack_into("<I", array, 12, len(array) - start)
    _pad(array, 8)
    return bytes(array) + body


def method_return(serial, reply_serial, signature="", body=b""):
    fields = [(5, "u", reply_serial)]
    if signature:
        fields.append((8, "g", signature))
    return message(METHOD_RETURN, serial, fields, body)


def error_reply(serial, reply_serial, name, text="hostile"):
    body = marshal_body("s", [text])
    return message(ERROR, serial, [(4, "s", name), (5, "u", reply_serial), (8, "g", "s")], body)


def parse_call(data):
    """(serial, {field code: value}, whole length) of the message at the
    start of data, or None while it is not all there."""
    if len(data) < 16:
        return None
    body_length, serial, fields_length = struct.unpack_from("<III", data, 4)
    header_end = 16 + fields_length
    total = header_end + (-header_end % 8) + body_length
    if len(data) < total:
        return None
    fields = {}
    at = 16
    while at < header_end:
        at += -at % 8
        code = data[at]
        signature_length = data[at + 1]
        signature = data[at + 2:at + 2 + signature_length].decode()
        at += 3 + signature_length
        if signature in ("s", "o"):
            at += -at % 4
            (length,) = struct.unpack_from("<I", data, at)
            fields[code] = data[at + 4:at + 4 + length].decode()
            at += 5 + length
        elif signature == "g":
            length = data[at]
            fields[code] = data[at + 1:at + 1 + length].decode()
            at += 2 + length
        elif signature == "u":
            at += -at % 4
            (fields[code],) = struct.unpack_from("<I", data, at)
            at += 4
        else:
            raise ValueError("unexpected header field type " + signature)
    return serial, fields, total


class Call:
    def __init__(self, serial, fields):
        self.serial = serial
        self.path = fields.get(1, "")
        self.interface = fields.get(2, "")
        self.member = fields.get(3, "")
        self.destination = fields.get(6, "")


class WireBus:
    """handler(call) -> bytes to send back for a method call (built with
    method_return/error_reply and the call's serial), or None to send
    nothing. Hello is answered by the bus itself. calls records every call
    after Hello."""

    def __init__(self, handler):
        self.handler = handler
        self.calls = []
        self.folder = None
        self.listener = None
        self.threads = []
        self.peers = []
        self.serial = 1000

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="vexlo-wire-bus-")
        self.path = os.path.join(self.folder, "system_bus_socket")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        thread = threading.Thread(target=self._accept, daemon=True)
        thread.start()
        self.threads.append(thread)
        return self

    def __exit__(self, *exc):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        for peer in self.peers:
            try:
                peer.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            peer.close()
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + self.path
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def _accept(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            self.peers.append(peer)
            thread = threading.Thread(target=self._serve, args=(peer,), daemon=True)
            thread.start()
            self.threads.append(thread)

    def _next_serial(self):
        self.serial += 1
        return self.serial

    def _serve(self, peer):
        data = b""
        try:
            while b"BEGIN\r\n" not in data:
                chunk = peer.recv(65536)
                if not chunk:
                    return
                data += chunk
            peer.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
            data = data.split(b"BEGIN\r\n", 1)[1]
            while True:
                parsed = parse_call(data)
                if parsed is None:
                    chunk = peer.recv(1 << 20)
                    if not chunk:
                        return
                    data += chunk
                    continue
                serial, fields, total = parsed
                data = data[total:]
                call = Call(serial, fields)
                if call.member == "Hello":
                    body = marshal_body("s", [":1.1"])
                    peer.sendall(method_return(self._next_serial(), serial, "s", body))
                    continue
                self.calls.append(call)
                answer = self.handler(call, self._next_serial())
                if answer:
                    peer.sendall(answer)
        except OSError:
            return


def introspect_answer(serial, reply_serial, children):
    xml = "<node>" + "".join('<node name="%s"/>' % name for name in children) + "</node>"
    return method_return(serial, reply_serial, "s", marshal_body("s", [xml]))


def adapter_properties(address, powered=True):
    return {"Address": ("s", address), "Powered": ("b", powered)}


def device_properties(address, name, paired=True, device_class=0x040680):
    return {"Address": ("s", address), "Name": ("s", name), "Paired": ("b", paired),
            "Connected": ("b", False), "Class": ("u", device_class)}


def managed_objects_answer(serial, reply_serial, objects):
    """objects: {path: {interface: {property: (signature, value)}}}"""
    return method_return(serial, reply_serial, "a{oa{sa{sv}}}", marshal_body("a{oa{sa{sv}}}", [objects]))
