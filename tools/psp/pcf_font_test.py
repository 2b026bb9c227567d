#!/usr/bin/env python3
"""Unit tests of pcf_font.py on small fonts made here."""

import gzip
import struct
import unittest

import pcf_font

LSB_FIRST = 0  # bytes and bits least significant first, rows padded to a byte
MSB_FIRST = pcf_font.BYTE_ORDER_MSB | pcf_font.BIT_ORDER_MSB | 2  # rows padded to 4 bytes


def reversed_bits(byte):
    return int(f"{byte:08b}"[::-1], 2)


def x11_font(glyphs, codes, table_format=MSB_FIRST, ascent=7, descent=1, width=8):
    """A PCF font of `glyphs`, each (left bearing, right bearing, ascent,
    rows with bit 7 the leftmost inked pixel), and `codes`, {character code:
    glyph}."""
    endian = ">" if table_format & pcf_font.BYTE_ORDER_MSB else "<"
    bounds = struct.pack(endian + "6h", 0, width, width, ascent, descent, 0)
    accelerators = struct.pack(endian + "8B", 0, 1, 1, 1, 0, 0, 0, 0) + \
        struct.pack(endian + "iii", ascent, descent, 0) + bounds + bounds
    metrics = struct.pack(endian + "H", len(glyphs)) + b"".join(
        bytes(0x80 + v for v in (lsb, rsb, width, glyph_ascent, len(rows) - glyph_ascent))
        for lsb, rsb, glyph_ascent, rows in glyphs)
    row_bytes = 1 << (table_format & pcf_font.PAD_MASK)
    bitmaps, offsets = b"", []
    for *_, rows in glyphs:
        offsets.append(len(bitmaps))
        for row in rows:
            first = row if table_format & pcf_font.BIT_ORDER_MSB else reversed_bits(row)
            bitmaps += bytes([first]) + bytes(row_bytes - 1)
    bitmaps = struct.pack(f"{endian}I{len(glyphs)}I", len(glyphs), *offsets) + bytes(16) + bitmaps
    first, last = min(codes), max(codes)
    encodings = struct.pack(endian + "5H", first, last, 0, 0, 0) + struct.pack(
        f"{endian}{last - first + 1}H", *(codes.get(code, pcf_font.NO_GLYPH) for code in range(first, last + 1)))
    parts = [(pcf_font.ACCELERATORS, table_format, accelerators),
             (pcf_font.METRICS, table_format | pcf_font.COMPRESSED_METRICS, metrics),
             (pcf_font.BITMAPS, table_format, bitmaps), (pcf_font.ENCODINGS, table_format, encodings)]
    font = pcf_font.PCF_MAGIC + struct.pack("<I", len(parts))
    body_at = len(font) + 16 * len(parts)
    body = b""
    for kind, part_format, data in parts:
        table = struct.pack("<I", part_format) + data
        font += struct.pack("<IIII", kind, part_format, len(table), body_at + len(body))
        body += table + bytes(-len(table) % 4)
    return font + body


# An 8x8 glyph of 'A', and one two pixels wide standing a pixel in from the
# left, its top row on the cell's second.
LETTER_A = [0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00]
NARROW = [0xC0, 0x40, 0x40, 0xC0]


def glyph_of(font, code):
    return list(font[code * 8:code * 8 + 8])


class ScreenFont(unittest.TestCase):
    def test_glyphs_in_their_cells(self):
        glyphs = [(0, 8, 7, LETTER_A), (1, 3, 6, NARROW)]
        codes = {ord("A"): 0, ord("|"): 1}
        for description, font in [
            ("most significant byte and bit first, rows in words", x11_font(glyphs, codes)),
            ("least significant first, rows in bytes", x11_font(glyphs, codes, LSB_FIRST)),
            ("gzip-compressed", gzip.compress(x11_font(glyphs, codes))),
        ]:
            with self.subTest(description):
                screen = pcf_font.screen_font(font)
                self.assertEqual(len(screen), 2048)
                self.assertEqual(glyph_of(screen, ord("A")), LETTER_A)
                self.assertEqual(glyph_of(screen, ord("|")), [0, 0x60, 0x20, 0x20, 0x60, 0, 0, 0])
                self.assertEqual(glyph_of(screen, ord("B")), [0] * 8, "a code without a glyph is blank")

    def test_refused(self):
        cases = [
            ("not a PCF font", b"\x36\x04\x00\x08" + bytes(2048), "not a PCF font"),
            ("cells 16 pixels high", x11_font([(0, 8, 7, LETTER_A)], {65: 0}, ascent=13, descent=3), "8x16"),
            ("cells 9 pixels wide", x11_font([(0, 8, 7, LETTER_A)], {65: 0}, width=9), "9x8"),
            ("a glyph past its cell's right edge", x11_font([(1, 9, 7, LETTER_A)], {65: 0}), "code 65 reaches outside"),
        ]
        for description, font, message in cases:
            with self.subTest(description):
                with self.assertRaisesRegex(pcf_font.FontError, message):
                    pcf_font.screen_font(font)


if __name__ == "__main__":
    unittest.main()
