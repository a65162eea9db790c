"""What each scenario of the VM run must show, judged from the files the guest
wrote. Output is read with Python's json module; where the bytes themselves
are the contract (a whole failure line), they are compared byte for byte."""

import json
import os
import re
import statistics

import print_files
import world
from artifacts import (Artifacts, expect, expect_bytes, expect_link_dropped, expect_no_connection,
                       expect_received, expect_sockets_closed, quiet_line, result_line,
                       btvirt_ended, sdp_requests_from_a, timed_runs)
from scenarios import SCENARIOS

# The Linux tool names this machine "이 컴퓨터에" (this computer), not the Mac.
NOT_PAIRED_SUFFIX = " 는 이 컴퓨터에 짝지어져(페어링) 있지 않음"
PRETTY_ADDRESS = re.compile(r"^([0-9A-F]{2}:){5}[0-9A-F]{2}$")
PRINT_KEYS = {"address", "bytes", "channel", "channelMs", "connectMs", "ms", "mtu", "name", "ok",
              "writeMs"}
CHANNEL_FAIL_KEYS = {"address", "channel", "channelMs", "connectMs", "detail", "error", "ms",
                     "name", "ok"}
ENTRY_KEYS = {"address", "channel", "connected", "name", "printer"}
# The Linux tool's chunk size (docs/linux.md): a failed write begins at a
# multiple of it.
CHUNK = 990
# The documented bounds of a print whose link drops while it writes: the
# connection (10 s), the channel (10 s), one write (10 s), the status wait
# (3 s) and the closing wait (0.8 s).
PRINT_BOUND_S = 10 + 10 + 10 + 3 + 0.8
WRITE_FAIL_DETAIL = re.compile(r"^writeSync 0x[0-9a-f]{8} at (\d+)/(\d+)$")


# --- the scenarios ---------------------------------------------------------

def check_stack_probe(art, setup):
    problems = []
    obj = result_line(art, problems)
    small = print_files.small_receipt()
    if obj is not None:
        expect(problems, obj == {"ok": True, "bytes": len(small), "status": 0x12},
               "our own RFCOMM client saw %r: the VM's stack itself is broken" % obj)
    expect_received(problems, art, small)
    return problems


def check_auth(art, setup):
    problems = []
    result_line(art, problems)
    expect_bytes(problems, art, '{"authorization":"allowed","ok":true}')
    return problems


def _check_list(art, want_connected):
    problems = []
    obj = result_line(art, problems)
    before, after = art.facts.get("connected_before"), art.facts.get("connected_after")
    expect(problems, before == after == want_connected,
           "premise: BlueZ showed Connected %r before and %r after, wanted %r"
           % (before, after, want_connected))
    if obj is None:
        return problems
    expect(problems, set(obj) == {"authorization", "devices", "ok"}, "members %s" % sorted(obj))
    expect(problems, obj.get("ok") is True and obj.get("authorization") == "allowed",
           "ok/authorization: %r/%r" % (obj.get("ok"), obj.get("authorization")))
    devices = obj.get("devices")
    if not isinstance(devices, list):
        problems.append("devices is not an array")
        return problems
    for entry in devices:
        if not isinstance(entry, dict) or set(entry) != ENTRY_KEYS:
            problems.append("device entry %r does not have exactly %s" % (entry, sorted(ENTRY_KEYS)))
            continue
        expect(problems, isinstance(entry["address"], str) and PRETTY_ADDRESS.match(entry["address"]),
               "address %r is not upper case with colons" % entry["address"])
        expect(problems, type(entry["channel"]) is int and 0 <= entry["channel"] <= 255,
               "channel %r" % entry["channel"])
        expect(problems, type(entry["connected"]) is bool and type(entry["printer"]) is bool,
               "connected/printer not booleans in %r" % entry)
    addresses = [e.get("address") for e in devices if isinstance(e, dict)]
    expect(problems, world.ADDRESS_C not in addresses, "the unpaired printer C is listed")
    printers = [e for e in devices if isinstance(e, dict) and e.get("address") == world.ADDRESS_B]
    if len(printers) != 1:
        problems.append("the printer %s is listed %d times" % (world.ADDRESS_B, len(printers)))
        return problems
    want = {"address": world.ADDRESS_B, "channel": world.SPP_CHANNEL, "connected": want_connected,
            "name": world.PRINTER_NAME, "printer": True}
    expect(problems, printers[0] == want, "printer entry %r, not %r" % (printers[0], want))
    return problems


def check_list_idle(art, setup):
    return _check_list(art, False)


def check_list_linked(art, setup):
    return _check_list(art, True)


def _check_print(art, data, status):
    problems = []
    obj = result_line(art, problems)
    if obj is not None:
        keys = PRINT_KEYS | ({"status"} if status is not None else set())
        expect(problems, set(obj) == keys, "members %s, not %s" % (sorted(obj), sorted(keys)))
        want = {"ok": True, "address": world.ADDRESS_B, "name": world.PRINTER_NAME,
                "channel": world.SPP_CHANNEL, "bytes": len(data)}
        if status is not None:
            want["status"] = status
        got = {k: obj.get(k) for k in want}
        expect(problems, got == want, "result %r, not %r" % (got, want))
        timings = {k: obj.get(k) for k in ("connectMs", "channelMs", "writeMs", "ms")}
        expect(problems, all(type(v) is int and v >= 0 for v in timings.values()),
               "timings %r are not whole milliseconds" % timings)
        if all(type(v) is int for v in timings.values()):
            expect(problems, timings["ms"] >= max(timings["connectMs"], timings["channelMs"],
                                                  timings["writeMs"]),
                   "ms %r is shorter than a part of the run %r" % (timings["ms"], timings))
        mtu = obj.get("mtu")
        expect(problems, type(mtu) is int and 1 <= mtu <= 65535, "mtu %r" % mtu)
    expect_received(problems, art, data)
    expect_link_dropped(problems, art)
    return problems


def check_print_auto_channel(art, setup):
    problems = _check_print(art, print_files.large_receipt(), 0x12)
    # As root the tool reads the channel from bluetoothd's records: a printer
    # whose records are known costs no SDP query.
    queries = sdp_requests_from_a(problems, art)
    expect(problems, queries in (None, 0),
           "A sent %r SDP requests although the records were readable" % queries)
    obj = quiet_line(art)
    if obj and type(obj.get("mtu")) is int:
        expect(problems, obj["bytes"] > obj["mtu"], "the file fitted in one chunk: pick a bigger one")
    return problems


def check_print_unprivileged(art, setup):
    problems = _check_print(art, print_files.large_receipt(), 0x12)
    cache = art.facts.get("cache", {})
    expect(problems, cache.get("root_sees_records") is True and cache.get("nobody_can_read") is False,
           "premise: bluetoothd's record cache should be readable by root only, saw %r" % cache)
    # Without the cache the channel can only have come from a live query.
    queries = sdp_requests_from_a(problems, art)
    expect(problems, queries is None or queries >= 1,
           "A sent no SDP request, yet the channel was found without the record cache")
    return problems


def check_print_given_channel(art, setup):
    return _check_print(art, print_files.small_receipt(), 0x00)


def check_print_silent_printer(art, setup):
    return _check_print(art, print_files.small_receipt(), None)


def check_print_printer_hangs_up(art, setup):
    problems = _check_print(art, print_files.large_receipt(), None)
    if art.printer is not None:
        expect(problems, art.printer.get("closed_by") == "printer",
               "premise: the printer did not hang up first (%r)" % art.printer.get("closed_by"))
    return problems


def check_print_dead_channel(art, setup):
    problems = []
    obj = result_line(art, problems)
    if obj is not None:
        expect(problems, set(obj) == CHANNEL_FAIL_KEYS,
               "members %s, not %s" % (sorted(obj), sorted(CHANNEL_FAIL_KEYS)))
        want = {"ok": False, "error": "BT_CHANNEL_FAIL", "channel": world.DEAD_CHANNEL,
                "address": world.ADDRESS_B, "name": world.PRINTER_NAME}
        got = {k: obj.get(k) for k in want}
        expect(problems, got == want, "result %r, not %r" % (got, want))
        # The kernel answers ECONNREFUSED; the Linux backend's errno table
        # turns that into 0xe00002f0 ("nothing listens on that channel").
        want_detail = "openRFCOMMChannel(%d) 0xe00002f0" % world.DEAD_CHANNEL
        expect(problems, obj.get("detail") == want_detail,
               "detail %r, not %r" % (obj.get("detail"), want_detail))
    expect_no_connection(problems, art)
    expect_link_dropped(problems, art)
    return problems


def check_print_known_unpaired(art, setup):
    problems = []
    typed = world.ADDRESS_C.lower().replace(":", "-")
    known = (setup or {}).get("unpaired") or {}
    expect(problems, known.get("Paired") is False and known.get("Name") == world.UNPAIRED_NAME,
           "premise: BlueZ should know C by name and unpaired, saw %r" % known)
    result_line(art, problems)
    expect_bytes(problems, art, '{"address":"%s","detail":"%s%s","error":"BT_NOT_PAIRED",'
                 '"name":"%s","ok":false}' % (world.ADDRESS_C, typed, NOT_PAIRED_SUFFIX,
                                              world.UNPAIRED_NAME))
    expect_no_connection(problems, art)
    return problems


def check_print_unknown_address(art, setup):
    problems = []
    result_line(art, problems)
    expect_bytes(problems, art, '{"address":"%s","detail":"%s%s","error":"BT_NOT_PAIRED",'
                 '"name":"","ok":false}' % (world.ADDRESS_NOBODY, world.ADDRESS_NOBODY,
                                            NOT_PAIRED_SUFFIX))
    expect_no_connection(problems, art)
    return problems


def check_print_malformed_address(art, setup):
    problems = []
    result_line(art, problems)
    expect_bytes(problems, art, '{"detail":"00:AA:01:01:00","error":"BT_BAD_ADDRESS","ok":false}')
    expect_no_connection(problems, art)
    return problems


def check_print_link_drops(art, setup):
    problems = []
    huge = print_files.huge_receipt()
    obj = result_line(art, problems)
    seconds = art.run.get("seconds")
    expect(problems, type(seconds) in (int, float) and seconds < PRINT_BOUND_S,
           "took %r s, beyond the documented bounds (%.1f s)" % (seconds, PRINT_BOUND_S))
    if art.printer is not None:
        expect(problems, art.printer.get("dropped_at") is not None,
               "premise: the printer did not drop the link (%r)" % art.printer)
    if art.received is not None:
        sent = huge + world.STATUS_REQUEST
        expect(problems, art.received == sent[:len(art.received)],
               "the printer received bytes that are not the beginning of the file and the status request")
    if obj is not None:
        want = {"address": world.ADDRESS_B, "name": world.PRINTER_NAME, "channel": world.SPP_CHANNEL}
        got = {k: obj.get(k) for k in want}
        expect(problems, got == want, "result %r, not %r" % (got, want))
        if obj.get("ok") is True:
            # Every byte had left before the link went: success, no status.
            expect(problems, set(obj) == PRINT_KEYS, "members %s, not %s" % (sorted(obj), sorted(PRINT_KEYS)))
            expect(problems, obj.get("bytes") == len(huge), "bytes %r" % obj.get("bytes"))
        else:
            expect(problems, set(obj) == CHANNEL_FAIL_KEYS and obj.get("error") == "BT_WRITE_FAIL",
                   "not the BT_WRITE_FAIL line: %r" % obj)
            found = WRITE_FAIL_DETAIL.match(str(obj.get("detail")))
            expect(problems, found and int(found[2]) == len(huge) and int(found[1]) < len(huge)
                   and int(found[1]) % CHUNK == 0, "detail %r" % obj.get("detail"))
    expect_sockets_closed(problems, art)
    expect_link_dropped(problems, art)
    return problems


def check_print_two_at_once(art, setup):
    problems = []
    small = print_files.small_receipt()
    second = Artifacts(art.folder, ".second")
    results = [result_line(art, problems), result_line(second, problems)]
    for one in (art, second):
        expect_sockets_closed(problems, one)
        seconds = one.run.get("seconds")
        expect(problems, type(seconds) in (int, float) and seconds < PRINT_BOUND_S, "took %r s" % seconds)
    if None in results:
        return problems
    printed = [r for r in results if r.get("ok") is True]
    refused = [r for r in results if r.get("ok") is False]
    if len(printed) != 1 or len(refused) != 1:
        problems.append("not one print and one refusal: %r" % results)
        return problems
    keys = PRINT_KEYS | {"status"}
    expect(problems, set(printed[0]) == keys and printed[0].get("status") == 0x12
           and printed[0].get("bytes") == len(small), "the print: %r" % printed[0])
    # RFCOMM carries one connection per channel between two devices: the
    # kernel refuses the second while the first holds it (EBUSY).
    want = {"ok": False, "error": "BT_CHANNEL_FAIL", "channel": world.SPP_CHANNEL,
            "detail": "openRFCOMMChannel(%d) 0xe00002d5" % world.SPP_CHANNEL,
            "address": world.ADDRESS_B, "name": world.PRINTER_NAME}
    got = {k: refused[0].get(k) for k in want}
    expect(problems, set(refused[0]) == CHANNEL_FAIL_KEYS and got == want,
           "the refusal %r, not %r" % (refused[0], want))
    # Only the one that printed reached the printer, whichever it was.
    expect_received(problems, art, small)
    expect(problems, second.received is None, "the printer got a second connection")
    expect_link_dropped(problems, art)
    return problems


def check_print_while_linked(art, setup):
    problems = _check_print(art, print_files.small_receipt(), 0x12)
    expect(problems, art.facts.get("connected_before") is True,
           "premise: the runner's link to the printer was not up (%r)" % art.facts.get("connected_before"))
    expect_sockets_closed(problems, art)
    return problems


def _check_xon_printer(art, status):
    problems = _check_print(art, print_files.huge_receipt(), status)
    if art.printer is not None:
        expect(problems, art.printer.get("xon_sent") is True,
               "premise: the printer did not send XON at link-up (%r)" % art.printer)
    return problems


def check_print_xon_then_answer(art, setup):
    # The answer, not the XON that came before the question.
    return _check_xon_printer(art, 0x12)


def check_print_xon_then_silence(art, setup):
    # XON alone answers nothing: no status after the whole wait.
    problems = _check_xon_printer(art, None)
    obj = quiet_line(art)
    if obj and type(obj.get("ms")) is int and type(obj.get("writeMs")) is int:
        waited = obj["ms"] - obj["connectMs"] - obj["channelMs"] - obj["writeMs"]
        expect(problems, waited >= 500 + 800 - 50,
               "the tool stopped waiting after %d ms, before the status wait and the closing "
               "wait were over" % waited)
    return problems


def check_print_stopped_in_status_wait(art, setup):
    # SIGTERM in the status wait: the success line without a status, the
    # file and the request at the printer and nothing after them, the link
    # dropped; well before the 30 s the wait would have lasted.
    problems = _check_print(art, print_files.small_receipt(), None)
    stopped_at = art.run.get("stopped_at")
    expect(problems, stopped_at is not None, "premise: the runner never sent SIGTERM")
    expect(problems, art.run.get("exit_status") == 0, "exit status %r, not 0" % art.run.get("exit_status"))
    if stopped_at is not None and type(art.run.get("seconds")) in (int, float):
        expect(problems, art.run["seconds"] - stopped_at < 5,
               "the run took %.2f s after SIGTERM to end" % (art.run["seconds"] - stopped_at))
    return problems


CONNECT_FAIL_KEYS = {"address", "connectMs", "detail", "error", "ms", "name", "ok"}
UNAVAILABLE_DETAIL = re.compile(r"^\S+ 0x[0-9a-f]{8}( \(.+\))?$")


def _check_unavailable(art, fact, name, detail_check):
    """A print on a system whose Bluetooth is unavailable: BT_CONNECT_FAIL at
    once, never BT_NOT_PAIRED, and nothing reaches the printer."""
    problems = []
    expect(problems, art.facts.get(fact) is True, "premise: %s did not take effect (%r)"
           % (fact, art.facts))
    obj = result_line(art, problems)
    if obj is not None:
        expect(problems, set(obj) == CONNECT_FAIL_KEYS,
               "members %s, not %s" % (sorted(obj), sorted(CONNECT_FAIL_KEYS)))
        want = {"ok": False, "error": "BT_CONNECT_FAIL", "connectMs": 0, "address": world.ADDRESS_B,
                "name": name}
        got = {k: obj.get(k) for k in want}
        expect(problems, got == want, "result %r, not %r" % (got, want))
        detail = obj.get("detail")
        expect(problems, isinstance(detail, str) and UNAVAILABLE_DETAIL.match(detail)
               and detail_check(detail), "detail %r does not name the cause" % (detail,))
    expect_no_connection(problems, art)
    return problems


def check_print_adapter_off(art, setup):
    problems = _check_unavailable(art, "adapter_off", world.PRINTER_NAME,
                                  lambda d: d == "Adapter1.Powered 0xe00002d7 (false)")
    expect(problems, art.facts.get("adapter_on_again") is True,
           "A's adapter did not come back on after the run: later scenarios would fail")
    return problems


def check_print_bluetoothd_stopped(art, setup):
    # Without bluetoothd nothing knows the printer's name.
    # The bus names the cause: nobody owns bluetoothd's name.
    return _check_unavailable(art, "bluetoothd_stopped", "",
                              lambda d: d.startswith("GetManagedObjects 0xe00002c0 (org.freedesktop.DBus.Error."))


CHECKS = {name[len("check_"):]: f for name, f in list(globals().items())
          if name.startswith("check_") and callable(f)}


# --- the whole run ---------------------------------------------------------

def environment_failure(out_dir):
    """Why the VM's own stack failed without the tool's doing, or None:
    the virtual controllers' process died, or set-up never reached pairing."""
    ended = btvirt_ended(out_dir)
    if ended:
        return ended
    if not os.path.exists(os.path.join(out_dir, "pairing.json")):
        return "the set-up did not reach a pairing"
    return None


def real_stack(out_dir):
    """(problems, note): the tool's print of the 6 kB receipt against the raw
    RFCOMM client, the median wall time of each over the alternated runs."""
    problems, seconds = timed_runs(out_dir, "real-stack.json", "the guest recorded no real-stack runs",
                                   lambda run, obj: obj.get("status") == 0x12)
    if problems or not seconds["tool"] or not seconds["raw"]:
        return problems or ["no runs"], ""
    tool, raw = statistics.median(seconds["tool"]), statistics.median(seconds["raw"])
    return problems, "tool %.3f s, raw client %.3f s, median of %d each: %.2fx" % (
        tool, raw, len(seconds["tool"]), tool / raw)


def check_run(out_dir, timed_out):
    """[(name, problems, note)] for the guest's set-up and every scenario."""
    setup_problems = []
    if timed_out:
        setup_problems.append("the VM was killed by the timeout")
    if not os.path.exists(os.path.join(out_dir, "guest-finished")):
        setup_problems.append("the guest did not finish its script")
    setup = None
    try:
        with open(os.path.join(out_dir, "pairing.json"), encoding="utf-8") as f:
            setup = json.load(f)
    except (OSError, ValueError):
        setup_problems.append("no pairing: see scenarios.log, printer.log and bluetoothd.log")
    broken = environment_failure(out_dir)
    if broken and setup is not None:
        setup_problems.append("the virtual controllers failed during the run: " + broken)
    if setup is not None:
        printer = setup.get("printer") or {}
        expect(setup_problems, printer.get("Paired") is True and printer.get("Class") == world.PRINTER_CLASS,
               "BlueZ shows the printer as %r" % printer)
    results = [("guest_setup", setup_problems, "")]

    for scenario in SCENARIOS:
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
        else:
            obj = quiet_line(art)
            notes = ["ms=%s" % obj["ms"]] if isinstance(obj, dict) and "ms" in obj else []
            if art.facts.get("unstuck_bluetoothd"):
                notes.append("bluetoothd then waited in accept() on its SDP socket and was let go")
            if art.facts.get("refusals"):
                notes.append("B's kernel refused the link as not yet secure %d time(s) first, "
                             "see %s.refused*" % (art.facts["refusals"], scenario.name))
            note = "; ".join(notes)
            results.append((scenario.name, check(art, setup), note))
    problems, note = real_stack(out_dir)
    results.append(("real_stack", problems, note))
    return results


def report(results):
    """Prints the verdicts and the closing line; returns how many failed. A
    result whose problems are None was skipped, its note the reason."""
    failed = skipped = 0
    for name, problems, note in results:
        if problems is None:
            skipped += 1
            print("SKIP %s  (%s)" % (name, note))
        elif problems:
            failed += 1
            print("FAIL %s" % name)
            for problem in problems:
                print("     - " + problem)
        else:
            print("PASS %s%s" % (name, "  (%s)" % note if note else ""))
    print("%d passed, %d failed%s" % (len(results) - failed - skipped, failed,
                                      ", %d skipped" % skipped if skipped else ""), flush=True)
    return failed
