#!/usr/bin/env python3
"""Unit tests of check-eboot.py on small EBOOT.PBP files made here."""

import importlib.util
import os
import struct
import unittest
import zlib


def load(file_name):
    """A checker of this folder as a module: its file name is no module name."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), file_name)
    spec = importlib.util.spec_from_file_location(file_name.replace("-", "_")[:-3], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


check_eboot = load("check-eboot.py")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width=144, height=80, colour=6, pixels=None):
    """A whole PNG picture, 8 bits a sample."""
    row = 1 + width * check_eboot.SAMPLES[colour]
    data = zlib.compress(bytes(height * row) if pixels is None else pixels)
    return (check_eboot.PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def sfo(entries):
    """A parameter file of (key, format, value) entries."""
    keys, data, table = b"", b"", b""
    for key, kind, value in entries:
        value = struct.pack("<I", value) if kind == check_eboot.SFO_NUMBER else value.encode() + b"\0"
        table += struct.pack("<HHIII", len(keys), kind, len(value), len(value), len(data))
        keys += key.encode() + b"\0"
        data += value
    keys_at = 20 + len(table)
    return check_eboot.SFO_MAGIC + struct.pack("<IIII", 0x101, keys_at, keys_at + len(keys), len(entries)) \
        + table + keys + data


def pbp(parameters, icon):
    header_size = 8 + 8 * 4
    offsets = [header_size, header_size + len(parameters)] + [header_size + len(parameters) + len(icon)] * 6
    return check_eboot.PBP_MAGIC + struct.pack("<I8I", 0x10000, *offsets) + parameters + icon


GOOD_SFO = [("MEMSIZE", 0x0404, 1), ("TITLE", 0x0204, "QYT Tester")]


class Checks(unittest.TestCase):
    def failed(self, eboot):
        return [what for what, passed, _ in check_eboot.checks(eboot) if not passed]

    def test_each_fault_fails_its_check_alone(self):
        cut_icon = png()[:-6]
        bad_crc = bytearray(png())
        bad_crc[-5] ^= 1
        cases = [
            ("a good EBOOT.PBP", pbp(sfo(GOOD_SFO), png()), []),
            ("another title", pbp(sfo([GOOD_SFO[0], ("TITLE", 0x0204, "Other")]), png()), ["TITLE is QYT Tester"]),
            ("MEMSIZE as text", pbp(sfo([("MEMSIZE", 0x0204, "1"), GOOD_SFO[1]]), png()),
             ["MEMSIZE is the number 1"]),
            ("no MEMSIZE", pbp(sfo(GOOD_SFO[1:]), png()), ["MEMSIZE is the number 1"]),
            ("no icon", pbp(sfo(GOOD_SFO), b""), ["ICON0.PNG is a PNG of 144 x 80"]),
            ("an icon of another size", pbp(sfo(GOOD_SFO), png(width=80)), ["ICON0.PNG is a PNG of 144 x 80"]),
            ("an icon cut short", pbp(sfo(GOOD_SFO), cut_icon), ["ICON0.PNG is a PNG of 144 x 80"]),
            ("an icon whose CRC fails", pbp(sfo(GOOD_SFO), bytes(bad_crc)), ["ICON0.PNG is a PNG of 144 x 80"]),
            ("an icon short of pixels", pbp(sfo(GOOD_SFO), png(pixels=bytes(100))),
             ["ICON0.PNG is a PNG of 144 x 80"]),
        ]
        for name, eboot, failed in cases:
            with self.subTest(name):
                self.assertEqual(self.failed(eboot), failed)

    def test_a_file_that_is_no_eboot_is_refused(self):
        with self.assertRaises(ValueError):
            list(check_eboot.checks(b"\x7fELF" + bytes(60)))
        with self.assertRaises(ValueError):
            list(check_eboot.checks(pbp(b"\0XYZ" + bytes(16), png())))


if __name__ == "__main__":
    unittest.main()
