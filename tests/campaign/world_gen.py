"""Random simulated worlds: every fault a world file can express.

A world is a plain dict in the world-file shape. The generator keeps the
target device (the one a print run addresses) apart so the argument
generator can address it, and it keeps virtual waits bounded so that a run
always ends quickly.
"""

import random

STATUS_FAILURES = [-536870212, -536870911, -1, 1, 0x7FFFFFFF, 0xE00002BC, 0xE00002C0, 0xFFFFFFFF, 0x80000000]
DEVICE_OPERATIONS = [
    "name", "addressString", "isPaired", "isConnected", "deviceClassMajor", "deviceClassMinor",
    "getServiceRecordForUUID", "services", "getRFCOMMChannelID", "performSDPQuery", "openConnection",
    "closeConnection", "openRFCOMMChannelSync", "isOpen", "getMTU", "writeSync", "closeChannel",
]
MTUS = [0, 1, 2, 3, 7, 64, 127, 672, 990, 991, 1021, 4096, 65535]
NAMES = ["Receipt Printer", "", "영수증 프린터", "a/b\\c\"d", "tab\there", "line\nbreak", "\u0001\u001f",
         "\U0001F9FE emoji", "x" * 300]


def status(rng, failure_chance):
    return rng.choice(STATUS_FAILURES) if rng.random() < failure_chance else 0


def address(rng):
    """A well-formed address as a world file may hold it, in either separator and case."""
    digits = ["%02x" % rng.randrange(256) for _ in range(6)]
    text = rng.choice("-:").join(digits)
    return text.upper() if rng.random() < 0.3 else text


def odd_address(rng):
    return rng.choice([None, "", "not an address", "00112233aabb", "00-11-22-33-44", "GG-11-22-33-44-55"])


def record(rng):
    return {"status": status(rng, 0.2), "channel": rng.choice([0, 1, 2, 3, 5, 30, 255, rng.randrange(256)])}


def services(rng):
    if rng.random() < 0.3:
        return None
    return [record(rng) if rng.random() < 0.85 else "notARecord" for _ in range(rng.randrange(4))]


def sdp_query(rng):
    query = {
        "startStatus": status(rng, 0.15),
        # Far from the tool's 8 s wait, so that small costs cannot tip it.
        "completeAfterMs": rng.choice([None, 0, 1, 100, 2500, 7500, 8600, 30000]),
        "status": status(rng, 0.2),
    }
    if rng.random() < 0.6:
        query["sppRecord"] = record(rng) if rng.random() < 0.7 else None
    if rng.random() < 0.4:
        query["services"] = services(rng)
    return query


def rfcomm(rng):
    fields = {
        "openStatus": status(rng, 0.05),
        "returnsChannel": rng.random() < 0.96,
        "isOpen": rng.random() < 0.96,
        "mtu": rng.choice(MTUS) if rng.random() < 0.8 else rng.randrange(65536),
    }
    if rng.random() < 0.08:
        fields["listenChannels"] = rng.sample([1, 2, 3, 5, 30], rng.randrange(0, 4))
    if rng.random() < 0.2:
        fields["writeFailAtCall"] = rng.choice([1, 2, 3, rng.randrange(1, 40)])
        fields["writeFailStatus"] = rng.choice(STATUS_FAILURES)
    return fields


def byte_list(rng, longest):
    return [rng.randrange(256) for _ in range(rng.randrange(longest + 1))]


def printer(rng):
    fields = {
        "statusReply": rng.choice([[], [18], [0], [255, 1], byte_list(rng, 4)]),
        "replyAfterMs": rng.choice([0, 0, 1, 150, 199, 250, 2999, 3100, 5000]),
        # Mostly kept so the trace shows every byte; large files compare by hash.
        "keepReceived": rng.random() < 0.9,
    }
    if rng.random() < 0.25:
        fields["sends"] = [{"atMs": rng.choice([0, 1, 100, 4000]), "bytes": byte_list(rng, 3)}
                         for _ in range(rng.randrange(1, 3))]
    if rng.random() < 0.2:
        fields["closeAtMs"] = rng.choice([0, 1, 100, 199, 250, 3000, 3500, 4200])
    if rng.random() < 0.2:
        fields["closeAfterBytes"] = rng.choice([0, 1, 2, 500, 989, 990, 991, 2000, 5000, rng.randrange(8000)])
    return fields


def costs(rng):
    if rng.random() < 0.7:
        return None
    chosen = rng.sample(DEVICE_OPERATIONS, rng.randrange(1, 5))
    return {name: rng.choice([0, 0.5, 1, 3, 17]) for name in chosen}


def device(rng, addr):
    fields = {
        "name": rng.choice(NAMES) if rng.random() < 0.9 else None,
        "address": addr,
        "paired": rng.random() < 0.93,
        "connected": rng.random() < 0.2,
        "classMajor": rng.choice([6, 6, 6, 4, 0, 0xFFFFFFFF]),
        "classMinor": rng.choice([0x20, 0x20, 0x10, 0x30, 0, 0xFFFFFFFF]),
        "sppRecord": record(rng) if rng.random() < 0.7 else None,
        "services": services(rng),
        "sdpQuery": sdp_query(rng),
        "connectStatus": status(rng, 0.1),
        "rfcomm": rfcomm(rng),
        "printer": printer(rng),
    }
    spent = costs(rng)
    if spent:
        fields["costMs"] = spent
    return fields


def world(rng):
    """(world, target) where target is the device a print run aims at, or None."""
    fields = {
        "authorization": rng.choice([3] * 20 + [0, 1, 2, 4, -1, 2**63 - 1, -2**63, 2**32 + 3]),
        "sppUuid": rng.random() < 0.9,
        "pairedList": rng.random() < 0.92,
        "devices": [],
    }
    if rng.random() < 0.15:
        fields["wallClockSteps"] = [{"atMs": rng.choice([0, 1, 50, 3000]), "byMs": rng.choice([-86400000, -5, 3600000])}
                                  for _ in range(rng.randrange(1, 3))]
    used = set()
    target = None
    for _ in range(rng.randrange(0, 7)):
        if rng.random() < 0.1:
            fields["devices"].append({"notADevice": True})
            continue
        addr = address(rng) if rng.random() < 0.85 else odd_address(rng)
        digits = addr.replace("-", "").replace(":", "").lower() if addr else None
        if digits in used:
            continue
        used.add(digits)
        fields["devices"].append(device(rng, addr))
    candidates = [d for d in fields["devices"] if "notADevice" not in d and d["address"] and len(d["address"]) == 17]
    if candidates:
        target = rng.choice(candidates)
    return fields, target
