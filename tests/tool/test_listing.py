"""`list`: which paired devices are reported, with what, and what the
platform is asked on the way."""
import unittest

from simworld import ToolTestCase, run

A, B, C = "00-00-00-00-00-0a", "00-00-00-00-00-0b", "00-00-00-00-00-0c"


def device(address, major=6, minor=0x20, **fields):
    return dict({"name": "dev " + address[-2:], "address": address, "paired": True,
                 "classMajor": major, "classMinor": minor}, **fields)


def entry(address, channel, printer=True, connected=False, name=None):
    return {"address": address.replace("-", ":").upper(), "channel": channel, "connected": connected,
            "name": "dev " + address[-2:] if name is None else name, "printer": printer}


SPP = lambda channel, status=0: {"status": status, "channel": channel}  # noqa: E731


class Listing(ToolTestCase):
    def listing(self, world):
        r = run(["list"], world=world)
        result = self.assertOneLine(r)
        self.assertEqual(list(result), ["authorization", "devices", "ok"])
        self.assertIs(result["ok"], True)
        return r, result

    def test_which_devices_are_listed(self):
        cases = [
            ("no paired devices", {"devices": []}, []),
            ("no list from the platform", {"pairedList": False, "devices": [device(A)]}, []),
            ("headset without SPP", {"devices": [device(A, major=4, minor=1)]}, []),
            ("camera/scanner bits only", {"devices": [device(A, minor=0x08 | 0x10)]}, []),
            ("printer bit among others", {"devices": [device(A, minor=0x20 | 0x10)]}, [entry(A, 0)]),
            ("SPP 2 on a non-printer", {"devices": [device(A, major=1, sppRecord=SPP(2))]},
             [entry(A, 2, printer=False)]),
            ("printer with SPP 1", {"devices": [device(A, sppRecord=SPP(1), services=[SPP(9)])]}, [entry(A, 1)]),
            ("printer, services yield 4 first",
             {"devices": [device(A, services=[{"status": 1, "channel": 7}, SPP(4), SPP(5)])]}, [entry(A, 4)]),
            ("printer with no records is channel 0, not 1", {"devices": [device(A)]}, [entry(A, 0)]),
            ("SPP lookup 0 with status 0: non-printer left out",
             {"devices": [device(A, major=1, sppRecord=SPP(0), services=[SPP(3)])]}, []),
            ("SPP lookup 0 with status 0: printer falls back to the services",
             {"devices": [device(A, sppRecord=SPP(0), services=[SPP(3)])]}, [entry(A, 3)]),
            ("SPP record whose lookup fails: non-printer left out",
             {"devices": [device(A, major=1, sppRecord=SPP(5, status=-536870212))]}, []),
            ("other RFCOMM record on a non-printer does not list it",
             {"devices": [device(A, major=1, services=[SPP(3)])]}, []),
            ("a non-record in the services list rejects it",
             {"devices": [device(A, services=[SPP(3), "notARecord"])]}, [entry(A, 0)]),
            ("non-devices in the paired list are skipped, order kept",
             {"devices": [device(B, sppRecord=SPP(2)), {"notADevice": True}, device(C, major=4),
                          device(A, sppRecord=SPP(3))]},
             [entry(B, 2), entry(A, 3)]),
            ("unpaired devices are not listed",
             {"devices": [device(A, paired=False, sppRecord=SPP(1)), device(B, sppRecord=SPP(1))]},
             [entry(B, 1)]),
            ("connected state as the platform says",
             {"devices": [device(A, connected=True, sppRecord=SPP(1))]}, [entry(A, 1, connected=True)]),
            ("no name and no address",
             {"devices": [{"paired": True, "classMajor": 6, "classMinor": 0x20}]},
             [{"address": "", "channel": 0, "connected": False, "name": "", "printer": True}]),
        ]
        for label, world, expected in cases:
            with self.subTest(label):
                _, result = self.listing(world)
                self.assertEqual(result["devices"], expected)
                self.assertEqual(result["authorization"], "allowed")

    def test_nothing_is_opened_and_services_are_read_only_without_spp(self):
        world = {"devices": [
            device(A, major=4, minor=1),                           # skipped
            device(B, major=1, sppRecord=SPP(2)),                  # listed by SPP: no services read
            device(C, services=[SPP(6)]),                          # printer without SPP: services read
        ]}
        r, result = self.listing(world)
        self.assertEqual(result["devices"], [entry(B, 2, printer=False), entry(C, 6)])
        asked = lambda d: {e["op"] for e in r.trace if e.get("device") == d}  # noqa: E731
        self.assertNotIn("services", asked(A) | asked(B))
        self.assertIn("services", asked(C))
        # Only questions: no connection, no query, no channel, no run loop,
        # no lookup by address; the permission asked once.
        questions = {"makeUuid16", "pairedDevices", "authorization", "name", "addressString", "isConnected",
                     "deviceClassMajor", "deviceClassMinor", "getServiceRecordForUUID", "services",
                     "getRFCOMMChannelID"}
        ops = r.op_names(skip=())
        self.assertEqual(set(ops) - questions, set())
        self.assertEqual(ops.count("authorization"), 1)

    def test_denied_permission_still_lists(self):
        _, result = self.listing({"authorization": 2, "devices": [device(A, sppRecord=SPP(1))]})
        self.assertEqual(result["authorization"], "denied")
        self.assertEqual(result["devices"], [entry(A, 1)])

    def test_address_shown_upper_case_with_colons(self):
        _, result = self.listing({"devices": [device("aa-bb-cc-dd-ee-0f", sppRecord=SPP(1))]})
        self.assertEqual(result["devices"][0]["address"], "AA:BB:CC:DD:EE:0F")

    def test_empty_devices_is_an_empty_array(self):
        r = run(["list"], world={"authorization": 0})
        self.assertEqual(r.stdout, b'{"authorization":"notDetermined","devices":[],"ok":true}\n')

    def test_default_world(self):
        r = run(["list"])
        self.assertEqual(r.stdout,
                         b'{"authorization":"allowed","devices":['
                         b'{"address":"00:11:22:AA:BB:CC","channel":1,"connected":false,'
                         b'"name":"Receipt Printer","printer":true},'
                         b'{"address":"00:11:22:AA:BB:02","channel":0,"connected":false,'
                         b'"name":"Label Printer","printer":true}],"ok":true}\n')


if __name__ == "__main__":
    unittest.main()
