#!/usr/bin/env python3
"""Unit tests of psf_font.py."""

import gzip
import unittest

import psf_font


def console_font(height=8, glyphs=256, mode=0):
    return b"\x36\x04" + bytes([mode, height]) + bytes(i % 256 for i in range(glyphs * height))


class ScreenFont(unittest.TestCase):
    def test_the_first_256_glyphs_behind_the_header(self):
        cases = [
            ("plain", console_font()),
            ("gzip-compressed", gzip.compress(console_font())),
            ("512 glyphs: the second half left out", console_font(glyphs=512, mode=1)),
        ]
        for description, font in cases:
            with self.subTest(description):
                self.assertEqual(psf_font.screen_font(font), bytes(i % 256 for i in range(2048)))

    def test_refused(self):
        cases = [
            ("not a PSF 1 font", b"\x72\xb5\x4a\x86" + bytes(2048), "not a PSF version 1"),
            ("glyphs 16 pixels high", console_font(height=16), "16 pixels high, not 8"),
            ("too few glyphs", console_font(glyphs=255), "fewer than 256"),
        ]
        for description, font, message in cases:
            with self.subTest(description):
                with self.assertRaisesRegex(ValueError, message):
                    psf_font.screen_font(font)


if __name__ == "__main__":
    unittest.main()
