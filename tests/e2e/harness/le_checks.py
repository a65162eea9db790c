"""What each scenario of the LE world must show, judged from the files its
guest wrote (guest/run_le_scenarios.py). Output is read with Python's json
module; where the bytes themselves are the contract, they are compared byte
for byte. The tool's LE scenarios are judged only when the tool has LE:
where its `scan` answers the documented "not available" line, each of them
must answer that same line and is reported as SKIP; the GATT printer's and
the raw writer's checks run regardless."""

import json
import os
import re
import statistics

import print_files
import world
from artifacts import (Artifacts, expect, expect_bytes, expect_link_dropped, quiet_line, result_line,
                       btvirt_ended, sent_by_a, timed_runs)
from le_scenarios import LE_SCENARIOS, STATUS_READY

SCAN_KEYS = {"authorization", "devices", "ok"}
SCAN_ENTRY_KEYS = {"address", "addressType", "name", "printer", "services"}  # and "rssi" when given
PRINT_KEYS = {"address", "bytes", "channelMs", "connectMs", "ms", "mtu", "name", "ok", "service",
              "transport", "writeMs", "writeType"}
CONNECT_FAIL_KEYS = {"address", "connectMs", "detail", "error", "ms", "name", "ok"}
CONNECT_DETAIL = re.compile(r"^connect 0x[0-9a-f]{8}( \(.+\))?$")
NOT_FOUND_LINE = ('{"address":"%s","detail":"%s not found: the system does not know it and a scan of '
                  '5 s did not find it","error":"BT_NOT_FOUND","ok":false}'
                  % (world.LE_ADDRESS_PRINTER, world.LE_ADDRESS_PRINTER))
# The documented bounds of a print to a printer that is gone: the find (a
# scan of 5 s) or the connect (10 s), and a margin for the process itself.
GONE_BOUND_S = 5 + 10 + 5
NO_LE_REASON = 'the tool has no LE here: its scan answers "LE printing is not available on this system yet"'


def _chunk(att_mtu):
    return min(max(att_mtu, 23) - 3, 512)


def expect_job(problems, art, data, write_type, answered, chunk=None):
    """The printer's record of the job: the file whole then the status
    request, in writes of the chunk size (the request a write of its own),
    all of write_type, notifications on before the request, and one
    notified answer when the printer answers."""
    if art.received is None or art.printer is None:
        problems.append("the printer recorded no job")
        return
    want = data + world.STATUS_REQUEST
    if art.received != want:
        first = next((i for i, (a, b) in enumerate(zip(art.received, want)) if a != b),
                     min(len(art.received), len(want)))
        problems.append("the printer received %d bytes, not the %d of the file and the status "
                        "request; first difference at byte %d" % (len(art.received), len(want), first))
    job = art.printer
    if job.get("types") != ["unknown"]:
        expect(problems, job.get("types") == [write_type],
               "the printer saw writes of type %r, not only %r" % (job.get("types"), write_type))
    writes = len(job.get("sizes") or [])
    if art.hci is None or not sent_by_a(art.hci, "ATT: Write"):
        problems.append("premise: the HCI monitor did not see the run (hci0.txt)")
    else:
        # What went out on the air, by kind. btmon misses frames of a
        # burst of write commands, so their number is not compared; the
        # few requests beside them are bluetoothd's own (the notification
        # switch on, the peer's service-changed switch, and the notification
        # switch off: the tool does not wait for the link to go down, so
        # bluetoothd turns off what the tool's bus connection had on).
        requests = sent_by_a(art.hci, "ATT: Write Request (0x12)")
        commands = sent_by_a(art.hci, "ATT: Write Command (0x52)")
        if write_type == "request":
            expect(problems, commands == 0 and requests > 0,
                   "%d write requests and %d write commands went out for %d writes" % (requests, commands, writes))
        else:
            expect(problems, commands > 0 and requests <= 4,
                   "%d write commands and %d requests went out for %d writes" % (commands, requests, writes))
    expect(problems, job.get("status_requests") == 1, "the printer saw %r status requests, not 1"
           % job.get("status_requests"))
    expect(problems, job.get("notifying") is True, "notifications were not on when the job began")
    expect(problems, job.get("answers") == (1 if answered else 0), "the printer answered %r times"
           % job.get("answers"))
    sizes = job.get("sizes") or []
    att_mtu = job.get("mtu")
    if chunk is None and type(att_mtu) is int:
        chunk = _chunk(att_mtu)
    if chunk is not None:
        full, rest = divmod(len(data), chunk)
        want_sizes = [chunk] * full + ([rest] if rest else []) + [len(world.STATUS_REQUEST)]
        expect(problems, sizes == want_sizes, "writes of %s bytes, not %d of %d, then %d and 3 (ATT MTU %r)"
               % (sorted(set(sizes)), full, chunk, rest, att_mtu))


# --- the scenarios ---------------------------------------------------------

def _check_raw(art, write_type):
    problems = []
    obj = result_line(art, problems)
    data = print_files.le_receipt()
    att_mtu = (art.printer or {}).get("mtu")
    if obj is not None:
        chunk = obj.get("mtu")
        expect(problems, obj == {"bytes": len(data), "mtu": chunk, "ok": True, "status": STATUS_READY},
               "our own GATT writer saw %r: the VM's LE world itself is broken" % obj)
        expect(problems, type(att_mtu) is not int or chunk == _chunk(att_mtu),
               "the writer's chunk %r is not that of the ATT MTU %r" % (chunk, att_mtu))
    expect_job(problems, art, data, write_type, True)
    expect_link_dropped(problems, art)
    return problems


def check_le_raw_writer(art, has_le):
    return _check_raw(art, "request")


def check_le_raw_writer_command(art, has_le):
    return _check_raw(art, "command")


def check_le_scan(art, has_le):
    problems = []
    obj = result_line(art, problems)
    if obj is None:
        return problems
    expect(problems, set(obj) == SCAN_KEYS, "members %s, not %s" % (sorted(obj), sorted(SCAN_KEYS)))
    expect(problems, obj.get("ok") is True and obj.get("authorization") == "allowed",
           "ok/authorization: %r/%r" % (obj.get("ok"), obj.get("authorization")))
    devices = obj.get("devices")
    if not isinstance(devices, list):
        return problems + ["devices is not an array"]
    addresses = [d.get("address") for d in devices if isinstance(d, dict)]
    expect(problems, addresses == sorted(addresses), "devices not sorted by address: %r" % addresses)
    for entry in devices:
        if not isinstance(entry, dict) or not SCAN_ENTRY_KEYS <= set(entry) <= SCAN_ENTRY_KEYS | {"rssi"}:
            problems.append("device entry %r does not have the members %s (and rssi)"
                            % (entry, sorted(SCAN_ENTRY_KEYS)))
        elif "rssi" in entry:
            # btvirt measures none (127, "not available"), which the tool leaves out.
            expect(problems, type(entry["rssi"]) is int and -128 <= entry["rssi"] < 127,
                   "rssi %r" % entry["rssi"])
    found = [d for d in devices if isinstance(d, dict) and d.get("address") == world.LE_ADDRESS_PRINTER]
    if len(found) != 1:
        return problems + ["the printer %s is found %d times in %r" % (world.LE_ADDRESS_PRINTER, len(found),
                                                                      devices)]
    want = {"address": world.LE_ADDRESS_PRINTER, "addressType": "public", "name": world.LE_PRINTER_NAME,
            "printer": True, "services": [world.LE_SERVICE]}
    got = {k: found[0].get(k) for k in want}
    expect(problems, got == want, "printer entry %r, not %r" % (got, want))
    expect(problems, world.LE_ADDRESS_POS not in addresses, "the scanning machine found itself")
    return problems


def _check_print(art, write_type, status):
    problems = []
    obj = result_line(art, problems)
    data = print_files.le_receipt()
    att_mtu = (art.printer or {}).get("mtu")
    chunk = None
    if obj is not None:
        keys = PRINT_KEYS | ({"status"} if status is not None else set())
        expect(problems, set(obj) == keys, "members %s, not %s" % (sorted(obj), sorted(keys)))
        want = {"ok": True, "address": world.LE_ADDRESS_PRINTER, "name": world.LE_PRINTER_NAME,
                "bytes": len(data), "transport": "le", "service": world.LE_SERVICE, "writeType": write_type}
        if status is not None:
            want["status"] = status
        got = {k: obj.get(k) for k in want}
        expect(problems, got == want, "result %r, not %r" % (got, want))
        timings = {k: obj.get(k) for k in ("connectMs", "channelMs", "writeMs", "ms")}
        expect(problems, all(type(v) is int and v >= 0 for v in timings.values()),
               "timings %r are not whole milliseconds" % timings)
        if all(type(v) is int for v in timings.values()):
            expect(problems, timings["ms"] >= timings["connectMs"] + timings["channelMs"] + timings["writeMs"],
                   "ms %r is shorter than the parts of the run %r" % (timings["ms"], timings))
        if type(obj.get("mtu")) is int:
            chunk = obj["mtu"]
            # The chunk is min(ATT MTU - 3, 512) of the MTU bluetoothd gave
            # the printer's side for this connection.
            expect(problems, type(att_mtu) is not int or chunk == _chunk(att_mtu),
                   "mtu %r is not the chunk of the ATT MTU %r" % (chunk, att_mtu))
            expect(problems, chunk < len(data), "the file fitted in one chunk: pick a bigger one")
        else:
            problems.append("mtu %r" % obj.get("mtu"))
    expect_job(problems, art, data, write_type, status is not None, chunk)
    expect_link_dropped(problems, art)
    return problems


def check_le_print_request(art, has_le):
    return _check_print(art, "request", STATUS_READY)


def check_le_print_command(art, has_le):
    return _check_print(art, "command", STATUS_READY)


def check_le_print_silent(art, has_le):
    problems = _check_print(art, "request", None)
    obj = quiet_line(art)
    if isinstance(obj, dict) and all(type(obj.get(k)) is int for k in ("ms", "connectMs", "channelMs",
                                                                        "writeMs")):
        waited = obj["ms"] - obj["connectMs"] - obj["channelMs"] - obj["writeMs"]
        expect(problems, waited >= 500 + 800 - 50,
               "the tool stopped waiting after %d ms, before the status wait and the closing wait "
               "were over" % waited)
    return problems


def check_le_print_gone(art, has_le):
    problems = []
    state = art.facts.get("printer_state") or {}
    expect(problems, state.get("powered") is False and state.get("advertising") is False,
           "premise: the printer was not gone (%r)" % state)
    obj = result_line(art, problems)
    seconds = art.run.get("seconds")
    expect(problems, type(seconds) in (int, float) and seconds < GONE_BOUND_S,
           "took %r s, beyond the bounds of the find and the connect (%d s)" % (seconds, GONE_BOUND_S))
    if obj is not None and obj.get("error") == "BT_NOT_FOUND":
        expect_bytes(problems, art, NOT_FOUND_LINE)
    elif obj is not None:
        expect(problems, set(obj) == CONNECT_FAIL_KEYS,
               "members %s, not %s" % (sorted(obj), sorted(CONNECT_FAIL_KEYS)))
        want = {"ok": False, "error": "BT_CONNECT_FAIL", "address": world.LE_ADDRESS_PRINTER,
                "name": world.LE_PRINTER_NAME}
        got = {k: obj.get(k) for k in want}
        expect(problems, got == want, "result %r, not %r (or the BT_NOT_FOUND line)" % (got, want))
        expect(problems, isinstance(obj.get("detail"), str) and CONNECT_DETAIL.match(obj["detail"]),
               "detail %r is not the connect's" % obj.get("detail"))
    expect(problems, art.received is None, "the printer got a job although it was gone")
    return problems


CHECKS = {name[len("check_"):]: f for name, f in list(globals().items())
          if name.startswith("check_") and callable(f)}


# --- the whole run ---------------------------------------------------------

def environment_failure(out_dir):
    """Why the LE world failed without the tool's doing, or None: the virtual
    controllers' process died, or the GATT printer never got ready."""
    ended = btvirt_ended(out_dir)
    if ended:
        return ended
    if not os.path.exists(os.path.join(out_dir, "le-world.json")):
        return "the LE printer never got ready"
    return None


def tool_has_le(out_dir):
    """False when the tool's scan answered the documented "not available" line."""
    try:
        with open(os.path.join(out_dir, "scenarios", "le_scan", "stdout"), "rb") as f:
            return f.read() != (world.LE_NOT_AVAILABLE_LINE + "\n").encode()
    except OSError:
        return True


def real_stack_le(out_dir, has_le):
    """(problems, note): the tool's LE print of the 20 KiB file against the
    raw GATT writer, the median wall time of each over the alternated runs."""
    problems, seconds = timed_runs(
        out_dir, "real-stack-le.json", "the guest recorded no LE real-stack runs",
        lambda run, obj: obj.get("status") == STATUS_READY and run.get("printer_finished") is True)
    if problems or not seconds["raw"]:
        return problems or ["no runs"], ""
    raw = statistics.median(seconds["raw"])
    if not has_le:
        return None, "%s; the raw writer alone: %.3f s, median of %d" % (NO_LE_REASON, raw, len(seconds["raw"]))
    if not seconds["tool"]:
        return ["no runs of the tool"], ""
    tool = statistics.median(seconds["tool"])
    return problems, "tool %.3f s, raw GATT writer %.3f s, median of %d each: %.2fx" % (
        tool, raw, len(seconds["tool"]), tool / raw)


def check_run(out_dir, timed_out):
    """[(name, problems or None for a skip, note)] for the LE world's set-up
    and every scenario."""
    setup_problems = []
    if timed_out:
        setup_problems.append("the VM was killed by the timeout")
    if not os.path.exists(os.path.join(out_dir, "guest-finished")):
        setup_problems.append("the guest did not finish its script")
    broken = environment_failure(out_dir)
    if broken:
        setup_problems.append("the LE world failed: %s (see scenarios.log, printer.log and bluetoothd.log)"
                              % broken)
    else:
        with open(os.path.join(out_dir, "le-world.json"), encoding="utf-8") as f:
            adapters = json.load(f)
        want = {world.LE_ADAPTER_POS: {"address": world.LE_ADDRESS_POS, "powered": True},
                world.LE_ADAPTER_PRINTER: {"address": world.LE_ADDRESS_PRINTER, "powered": True}}
        expect(setup_problems, adapters == want, "the LE adapters are %r, not %r" % (adapters, want))
    results = [("le_guest_setup", setup_problems, "")]

    has_le = tool_has_le(out_dir)
    for scenario in LE_SCENARIOS:
        art = Artifacts(os.path.join(out_dir, "scenarios", scenario.name))
        check = CHECKS.get(scenario.name)
        if check is None:
            results.append((scenario.name, ["no check is written for this scenario"], ""))
        elif not art.present or art.runner_error:
            problems = ["the guest recorded no run of it" if not art.present else
                        "the guest's runner failed during it"]
            if art.runner_error:
                problems.append("runner: " + art.runner_error)
            results.append((scenario.name, problems, ""))
        elif scenario.program == "tool" and not has_le:
            # Each word must still answer the documented line, at once.
            problems = []
            result_line(art, problems)
            expect_bytes(problems, art, world.LE_NOT_AVAILABLE_LINE)
            expect(problems, art.received is None, "the printer got a job from a tool without LE")
            results.append((scenario.name, problems or None, NO_LE_REASON))
        else:
            obj = quiet_line(art)
            notes = ["ms=%s" % obj["ms"]] if isinstance(obj, dict) and "ms" in obj else []
            if art.facts.get("early_reports"):
                notes.append("the printer's advertising reached the kernel before its discovery had "
                             "begun %d time(s) first, see %s.early*" % (art.facts["early_reports"],
                                                                       scenario.name))
            results.append((scenario.name, check(art, has_le), "; ".join(notes)))
    problems, note = real_stack_le(out_dir, has_le)
    results.append(("real_stack_le", problems, note))
    return results
