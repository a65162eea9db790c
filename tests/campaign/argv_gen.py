"""Random command lines and print files for whole runs.

Arguments are bytes: the tool gets them as the operating system passes them,
so they may be empty, not UTF-8, huge numbers, repeated or unknown options.
A file is described by a kind and made inside the run's own folder.
"""

import re

COMMAND_WORDS = [b"auth", b"list", b"print"]
ODD_COMMANDS = [b"", b"AUTH", b"Auth", b"auth ", b"au", b"printer", b"--channel", b"\xff\xfe", b"li",
                b"\xed\xa0\x80", b"\xc3\xa9", b"print\n"]
NUMBERS = [b"0", b"1", b"2", b"3", b"30", b"255", b"256", b"-1", b"+7", b"007", b"200", b"199", b"50", b"-300",
           b"3000", b"9223372036854775807", b"-9223372036854775808", b"9223372036854775808",
           b"99999999999999999999999", b"", b"-", b"+", b" 5", b"5 ", b"1.5", b"0x10", b"\xff", b"\xd9\xa3"]
KEYS = [b"--channel", b"--status-wait", b"--CHANNEL", b"--status", b"-c", b"", b"--channel=3", b"\xff"]
# The longest status wait the campaign lets a printer ignore; longer ones
# get a printer that closes, so that every run ends soon in virtual time.
LONGEST_IGNORED_WAIT_MS = 20000


def read_integer(value):
    """The tool's reading of an option value, or None."""
    if not re.fullmatch(rb"[+-]?[0-9]+", value):
        return None
    number = int(value)
    return number if -2**63 <= number < 2**63 else None


def effective_options(args):
    """(channel, status wait) as the pairs after the file path leave them."""
    channel, wait = 0, 3000
    for key in range(3, len(args) - 1, 2):
        value = read_integer(args[key + 1])
        if args[key] == b"--channel":
            channel = 0 if value is None else value
        elif args[key] == b"--status-wait":
            wait = 3000 if value is None else value
    return channel, wait


def typed_address(rng, target):
    """How a caller might type the target's address, or something else."""
    if target is not None and rng.random() < 0.85:
        digits = target["address"].replace("-", "").replace(":", "")
        text = rng.choice("-:").join(digits[i:i + 2] for i in range(0, 12, 2))
        text = rng.choice([text.upper(), text.lower(), text])
        return text.encode()
    return rng.choice([b"", b"00:11:22:33:44:55", b"aa-bb-cc-dd-ee-ff", b"00:11:22:33:44", b"zz:11:22:33:44:55",
                       b"00-11-22-33-44-55-66", b"\xff\xff", b"00/11/22/33/44/55", b"00:11-22:33-44:55"])


def file_kind(rng, mtu):
    """A description of the print file: its kind and size."""
    mtu = max(mtu, 1)
    roll = rng.random()
    if roll < 0.07:
        return {"kind": "missing"}
    if roll < 0.12:
        return {"kind": "empty"}
    if roll < 0.15:
        return {"kind": "directory"}
    if roll < 0.20:
        return {"kind": "data", "size": 1}
    if roll < 0.55:
        size = max(1, rng.choice([mtu - 1, mtu, mtu + 1, 2 * mtu, 2 * mtu + 1, 3 * mtu - 1]))
        return {"kind": "data", "size": min(size, 300000)}
    if roll < 0.985:
        return {"kind": "data", "size": rng.randrange(1, 6000)}
    # Large files only where they take few writes.
    if mtu >= 512:
        return {"kind": "data", "size": rng.randrange(1 << 20, 3 << 20)}
    return {"kind": "data", "size": rng.randrange(6000, 20000)}


def file_bytes(rng, size):
    """Print data; sometimes with status requests and their pieces inside it."""
    data = bytearray(rng.getrandbits(8 * size).to_bytes(size, "little"))
    if size >= 3 and rng.random() < 0.25:
        for _ in range(rng.randrange(1, 4)):
            at = rng.randrange(size - 2)
            data[at:at + 3] = rng.choice([b"\x10\x04\x01", b"\x10\x04\x02", b"\x10\x10\x04"])
    return bytes(data)


def file_name(rng):
    return rng.choice([b"receipt.bin", b"r\xe9\xff.bin", "전표.bin".encode(), b"a b\\c\"d.bin", b"-.bin"])


def options(rng):
    args = []
    for _ in range(rng.choice([0, 0, 1, 1, 2, 3, 5])):
        key = rng.choice(KEYS[:2] * 3 + KEYS)
        args += [key, rng.choice(NUMBERS)]
    if rng.random() < 0.1:
        args.append(rng.choice(KEYS))  # a key with no value after it
    return args


def command_line(rng, target):
    """(args, file description or None). args[1:] are the arguments after the program."""
    roll = rng.random()
    if roll < 0.03:
        return [], None
    if roll < 0.10:
        return [rng.choice(ODD_COMMANDS)] + options(rng)[:2], None
    if roll < 0.17:
        return [b"auth"] + options(rng)[:2], None
    if roll < 0.28:
        return [b"list"] + options(rng)[:2], None
    mtu = target["rfcomm"]["mtu"] if target is not None else 990
    described = file_kind(rng, mtu)
    described["name"] = file_name(rng)
    args = [b"print"]
    count = rng.random()
    if count < 0.02:
        return args, None
    args.append(typed_address(rng, target))
    if count < 0.04:
        return args, None
    args.append(b"@FILE@")  # replaced by the file's path in the run's folder
    return args + options(rng), described
