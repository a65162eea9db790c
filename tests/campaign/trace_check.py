"""Checks on the simulated world's trace of one run, against the run's
result: connections and channels opened and closed in the right order and
exactly once, nothing used after its close, the printer's bytes a prefix of
the file (then the status request on success), the waits and timings the
result reports."""

import json
from decimal import Decimal

from oracle import any_channel, pretty, spp_channel
from output_check import expect

STATUS_REQUEST = b"\x10\x04\x01"
SLICE_MS = Decimal(50)
SDP_WAIT_MS = Decimal(8000)
CLOSING_WAIT_MS = Decimal(800)
SHORTEST_STATUS_WAIT_MS = 200
BAD_ARGUMENT = 0xE00002C2  # the tool's refusal of a channel above 255
CHANNEL_OPS = {"isOpen", "getMTU", "writeSync", "closeChannel"}
EVENTS = {"sdpQueryComplete", "rfcommChannelData", "rfcommChannelClosed"}
FNV_LONGEST = 1 << 18  # longer prints are compared by their bytes only
# What a run that ends before any connection may ask the platform for.
LISTING_OPS = {"makeUuid16", "pairedDevices", "authorization", "name", "addressString", "isConnected",
               "deviceClassMajor", "deviceClassMinor", "getServiceRecordForUUID", "services", "getRFCOMMChannelID"}
PREFLIGHT_OPS = {"makeUuid16", "authorization", "deviceWithAddressString", "name", "bluetoothUnavailable", "isPaired",
                 "addressString"}
AUTH_OPS = {"makeUuid16", "authorization"}
# A refused command line reaches no device and not the permission: making
# the Serial Port UUID (a value, nothing opened) is all it may do.
REFUSED_OPS = {"makeUuid16"}


def load(path):
    with open(path, "rb") as trace:
        return [json.loads(line, parse_float=Decimal) for line in trace]


def hex_status(status):
    return "0x%08x" % (status & 0xFFFFFFFF)


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


def whole_ms(duration):
    """Milliseconds truncated toward zero, as the tool reports them."""
    return int(duration)


def cost(device, op):
    return Decimal(str((device.get("costMs") or {}).get(op, 0)))


class Run:
    """One finished run: what went in and what came out."""

    def __init__(self, args, world, data, result, trace, target, options):
        self.args, self.world, self.data, self.result = args, world, data, result
        self.trace, self.target = trace, target
        self.channel_requested, self.status_wait = options

    def lines(self, op, device=None):
        return [(i, line) for i, line in enumerate(self.trace)
                if line["op"] == op and (device is None or line.get("device") == device)]


def check_no_job(run):
    """A run that ends before any connection asks the platform only what its command needs."""
    ops = [line["op"] for line in run.trace]
    command = run.args[0] if run.args else None
    if command == b"auth":
        # The permission comes from the platform; nothing is opened or asked
        # about any device.
        stray = set(ops) - AUTH_OPS
        expect(not stray, "auth asked the platform for %s" % sorted(stray))
        expect("authorization" in ops, "auth never asked for the permission")
    elif command == b"list":
        stray = set(ops) - LISTING_OPS
        expect(not stray, "list asked the platform for %s" % sorted(stray))
    elif command == b"print" and len(run.args) >= 3:
        stray = set(ops) - PREFLIGHT_OPS
        expect(not stray, "a print that never connects asked for %s" % sorted(stray))
    else:
        stray = set(ops) - REFUSED_OPS
        expect(not stray, "a refused command line asked the platform for %s" % sorted(stray))


def check_lifecycle(run, key):
    """Opened once, closed once, in order; nothing used after its close; a
    link that was up before the run is not the run's to close."""
    connection = "never"
    channel = "never"
    link_was_up = False
    for i, line in enumerate(run.trace):
        op = line["op"]
        if op == "printerSummary":
            continue
        if connection == "closed":
            # A failed print that began with the permission undecided reads it
            # once more after its clean-up.
            expect((op in ("addressString", "name") and line.get("device") == key)
                   or (op == "authorization" and run.world.get("authorization", 3) == 0),
                   "%s after the connection closed (line %d)" % (op, i))
        if line.get("device") != key:
            continue
        if op == "isConnected" and connection == "never":
            link_was_up = line["result"]
        elif op == "openConnection":
            expect(connection == "never", "a second openConnection")
            connection = ("borrowed" if link_was_up else "open") if line["status"] == 0 else "failed"
        elif op == "closeConnection":
            expect(connection != "borrowed", "closeConnection of a link that was up before the run")
            expect(connection == "open", "closeConnection without an open connection")
            expect(channel != "open", "the connection closed before its channel")
            connection = "closed"
        elif op == "openRFCOMMChannelSync":
            expect(connection in ("open", "borrowed") and channel == "never", "openRFCOMMChannelSync out of order")
            channel = "opening" if line["status"] == 0 and line["returnedChannel"] else "refused"
        elif op == "isOpen":
            expect(channel == "opening", "isOpen out of order")
            channel = "open" if line["result"] else "refused"
        elif op == "closeChannel":
            expect(channel == "open", "closeChannel on a channel that is not open (%s)" % channel)
            channel = "closed"
        elif op in CHANNEL_OPS:
            expect(channel == "open", "%s on a channel that is %s" % (op, channel))
        elif op == "runLoopSlice":
            pass
    expect(connection in ("never", "failed", "closed", "borrowed"), "the connection was left open")
    expect(channel != "open", "the channel was left open")
    # The run loop never runs once the channel is closed.
    closes = [i for i, line in enumerate(run.trace) if line["op"] == "closeChannel"]
    if closes:
        expect(not any(line["op"] == "runLoopSlice" for line in run.trace[closes[0]:]), "run loop after closeChannel")
    return connection, channel


def takes_in_before_the_request(run, i):
    """Whether the slice at i is one of those that take in, without waiting,
    what the printer sent before the status request: the slices and their
    events that follow it end in the request's write."""
    following = i + 1
    while following < len(run.trace) and run.trace[following]["op"] in {"runLoopSlice"} | EVENTS:
        following += 1
    if following == len(run.trace):
        return False
    line = run.trace[following]
    return line["op"] == "writeSync" and line["length"] == 3


def check_slices(run):
    for i, line in enumerate(run.trace):
        if line["op"] != "runLoopSlice":
            continue
        before = run.trace[i - 1]["t"]
        if line["limit"] == line["t"] == before and takes_in_before_the_request(run, i):
            continue
        expect(Decimal(0) < line["limit"] - before <= SLICE_MS, "a slice of %s ms" % (line["limit"] - before))


def wait_after(run, start, device, ending_op=None):
    """(end time, whether ending_op came, index of the next call) of the slices that follow line `start`."""
    i = start + 1
    ended = False
    while i < len(run.trace) and run.trace[i]["op"] in {"runLoopSlice"} | EVENTS:
        ended = ended or run.trace[i]["op"] == ending_op
        i += 1
    following = run.trace[i]
    return following["t"] - cost(device, following["op"]), ended, i


def expected_channel(run, key):
    """The channel the job had to choose, from the world and what the trace shows of the SDP query."""
    device = run.target
    if run.channel_requested > 0:
        expect(not run.lines("performSDPQuery", key), "an SDP query for a requested channel")
        return run.channel_requested
    spp = spp_channel(run.world, device)
    anyc = any_channel(device)
    queried = run.lines("performSDPQuery", key)
    if spp == 0 and anyc == 0:
        expect(len(queried) == 1, "no SDP query although the records give no channel")
        query_index, query = queried[0]
        if query["status"] == 0:
            end, completed, after = wait_after(run, query_index, device, "sdpQueryComplete")
            if completed:
                expect(run.trace[after - 1]["op"] == "sdpQueryComplete", "the run loop ran on after the SDP query")
            waited = end - query["t"]
            expect(waited <= SDP_WAIT_MS + SLICE_MS, "the SDP wait lasted %s ms" % waited)
            expect(completed or waited >= SDP_WAIT_MS, "the SDP wait ended early after %s ms" % waited)
            if completed:
                description = device["sdpQuery"]
                device = dict(device)
                if "sppRecord" in description:
                    device["sppRecord"] = description["sppRecord"]
                if "services" in description:
                    device["services"] = description["services"]
                spp = spp_channel(run.world, device)
                anyc = any_channel(device)
    else:
        expect(not queried, "an SDP query although the records give a channel")
    return spp or anyc or 1


def check_writes(run, key, live):
    """The chunks, the status request, and what the printer received."""
    data = run.data
    mtu_lines = run.lines("getMTU", key)
    mtu = max(mtu_lines[0][1]["result"], 1) if mtu_lines else None
    writes = run.lines("writeSync", key)
    keep = run.target["printer"].get("keepReceived", True)
    offset = 0
    received = bytearray()
    request = None  # the status request's write line
    failed = None
    for _, line in writes:
        expect(failed is None and request is None, "a write after the last one")
        if offset < len(data):
            expect(line["length"] == min(mtu, len(data) - offset), "chunk of %d at %d" % (line["length"], offset))
            if line["status"] != 0:
                failed = (line["status"], offset)
                continue
            if keep:
                expect(bytes.fromhex(line["data"]) == data[offset:offset + line["length"]],
                       "the printer got other bytes at %d" % offset)
            received += data[offset:offset + line["length"]]
            offset += line["length"]
        else:
            expect(line["length"] == 3, "the status request is %d bytes" % line["length"])
            if line["status"] == 0:
                if keep:
                    expect(line["data"] == STATUS_REQUEST.hex(), "the status request is %s" % line["data"])
                received += STATUS_REQUEST
            request = line
    summaries = run.lines("printerSummary", key)
    expect(len(summaries) == (1 if live else 0), "%d printer summaries" % len(summaries))
    if summaries:
        summary = summaries[0][1]
        expect(summary["bytes"] == len(received), "the printer counted %d bytes, sent %d" % (summary["bytes"], len(received)))
        expect(summary["writes"] == sum(1 for _, line in writes if line["status"] == 0), "write count differs")
        if len(received) <= FNV_LONGEST:
            expect(summary["fnv1a64"] == fnv1a64(received), "the printer's bytes hash differently")
    return mtu, offset, failed, request


def check_status_wait(run, request):
    """After the status request: the status wait, the closing wait, and the status byte."""
    index = next(i for i, line in enumerate(run.trace) if line is request)
    # A failed status request skips the status wait.
    wait = Decimal(max(run.status_wait, SHORTEST_STATUS_WAIT_MS)) if request["status"] == 0 else None
    end, _, close_index = wait_after(run, index, run.target)
    expect(run.trace[close_index]["op"] == "closeChannel", "the waits end in %s" % run.trace[close_index]["op"])
    span = run.trace[index + 1:close_index]
    data = [i for i, line in enumerate(span, index + 1) if line["op"] == "rfcommChannelData" and line["data"]]
    closed = [i for i, line in enumerate(span, index + 1) if line["op"] == "rfcommChannelClosed"]
    waited = end - request["t"]
    status_phase = wait + SLICE_MS if wait is not None else 0
    expect(waited <= status_phase + CLOSING_WAIT_MS + SLICE_MS, "waited %s ms for the printer" % waited)
    status = run.result.get("status")
    if status is not None:
        expect(wait is not None and data, "status %r without a byte from the printer" % status)
        first = run.trace[data[0]]
        expect(status == int(first["data"][:2], 16), "status %r, the printer sent %s first" % (status, first["data"]))
        expect(first["t"] - request["t"] <= status_phase, "a byte after the status wait became the status")
        expect(data[0] + 1 == close_index, "the run loop ran on after the status byte")
    elif wait is not None and data:
        late = run.trace[data[0]]["t"] - request["t"]
        expect(late > wait, "no status although the printer answered after %s ms" % late)
    # The printer may have closed the channel while the tool took in what it
    # had sent before the request: then no wait follows the request at all.
    taken_in = index - 1
    while taken_in >= 0 and run.trace[taken_in]["op"] in {"runLoopSlice"} | EVENTS:
        taken_in -= 1
    closed_before = any(line["op"] == "rfcommChannelClosed" for line in run.trace[taken_in + 1:index])
    if closed_before:
        expect(close_index == index + 1, "the run loop ran on after the printer closed the channel")
    elif closed:
        expect(closed[0] + 1 == close_index, "the run loop ran on after the printer closed the channel")
    elif status is None:
        expect(waited >= (wait or 0) + CLOSING_WAIT_MS, "stopped waiting after %s ms" % waited)


def check_timings(run, key):
    """Exact timings from the trace's virtual times; only when the time of day never jumps."""
    if run.world.get("wallClockSteps"):
        return
    device = run.target
    paired = run.lines("isPaired", key)[0][1]
    run_start = paired["t"] - cost(device, "isPaired")
    connect = run.lines("openConnection", key)[0][1]
    result = run.result
    expect(result["connectMs"] == whole_ms(connect["t"] - run_start), "connectMs %r" % result["connectMs"])
    if "channelMs" in result:
        opened = run.lines("openRFCOMMChannelSync", key)
        expected = whole_ms(cost(device, "openRFCOMMChannelSync")) if opened else 0
        expect(result["channelMs"] == expected, "channelMs %r, not %r" % (result["channelMs"], expected))
    if "writeMs" in result:
        start = run.lines("getMTU", key)[0][1]["t"]
        writes = run.lines("writeSync", key)
        last_chunk = writes[-2][1] if len(writes) >= 2 else None
        expect(last_chunk is not None, "no data write before the status request")
        expect(result["writeMs"] == whole_ms(last_chunk["t"] - start), "writeMs %r" % result["writeMs"])
    closing = [line for line in run.trace if line["op"] == "closeConnection"] or [connect]
    last = [line for line in run.trace if line["op"] != "printerSummary"][-1]
    low, high = whole_ms(closing[-1]["t"] - run_start), whole_ms(last["t"] - run_start)
    expect(low <= result["ms"] <= high, "ms %r outside %r..%r" % (result["ms"], low, high))


def check_job(run):
    """A print run that reached the connection: the trace and the result agree."""
    key = run.target["address"]
    result = run.result
    for line in run.trace:
        expect(line.get("device", key) == key, "%s on another device" % line["op"])
    _, channel = check_lifecycle(run, key)
    if "name" in result:
        expect(result["name"] == (run.target.get("name") or ""), "name %r" % result["name"])
        expect(result["address"] == pretty(key), "address %r" % result["address"])
    connects = run.lines("openConnection", key)
    expect(len(connects) == 1, "%d connection attempts" % len(connects))
    connect_status = connects[0][1]["status"]
    expect(connect_status & 0xFFFFFFFF == run.target.get("connectStatus", 0) & 0xFFFFFFFF, "connect status differs")
    if connect_status != 0:
        expect(result.get("error") == "BT_CONNECT_FAIL", "connect failed, result %r" % result.get("error"))
        expect(result["detail"] == "openConnection " + hex_status(connect_status), "detail %r" % result["detail"])
        check_timings(run, key)
        return
    opens = run.lines("openRFCOMMChannelSync", key)
    chosen = expected_channel(run, key)
    expect(result.get("channel") == chosen, "channel %r, expected %r" % (result.get("channel"), chosen))
    if chosen > 255:
        expect(not opens, "a channel above 255 was opened")
        expect(result.get("error") == "BT_CHANNEL_FAIL", "channel %d gave %r" % (chosen, result.get("error")))
        expect(result["detail"] == "openRFCOMMChannel(%d) %s" % (chosen, hex_status(BAD_ARGUMENT)), result["detail"])
        check_timings(run, key)
        return
    expect(len(opens) == 1 and opens[0][1]["channel"] == chosen, "opened %r" % [line for _, line in opens])
    opened = opens[0][1]
    if channel != "closed":
        expect(result.get("error") == "BT_CHANNEL_FAIL", "unusable channel gave %r" % result.get("error"))
        expect(result["detail"] == "openRFCOMMChannel(%d) %s" % (chosen, hex_status(opened["status"])),
               "detail %r" % result["detail"])
        expect(not run.lines("closeChannel", key), "closeChannel on a channel that never opened")
        check_timings(run, key)
        return
    live = opened["status"] == 0 and run.target["rfcomm"].get("isOpen", True)
    mtu, offset, failed, request = check_writes(run, key, live)
    if failed:
        status, at = failed
        expect(result.get("error") == "BT_WRITE_FAIL", "a failed write gave %r" % result.get("error"))
        expect(result["detail"] == "writeSync %s at %d/%d" % (hex_status(status), at, len(run.data)),
               "detail %r" % result["detail"])
        check_timings(run, key)
        return
    expect(result.get("ok") is True, "a clean transfer gave %r" % result.get("error"))
    expect(request is not None, "no status request")
    expect(result["bytes"] == len(run.data) == offset, "bytes %r of %d" % (result["bytes"], len(run.data)))
    expect(result["mtu"] == mtu, "mtu %r, channel said %r" % (result["mtu"], mtu))
    check_status_wait(run, request)
    check_timings(run, key)


def check(run):
    expect(all(isinstance(line.get("t"), (int, Decimal)) and isinstance(line.get("op"), str) for line in run.trace),
           "a trace line without time or op")
    check_slices(run)
    if run.target is None:
        check_no_job(run)
    else:
        check_job(run)
