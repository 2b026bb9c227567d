#!/usr/bin/env python3
"""Takes the debug screen's font from a Linux console font.

    psf_font.py CONSOLE_FONT OUTPUT

CONSOLE_FONT is an 8-pixel-high PSF (version 1) font, gzip-compressed or not,
whose first 256 glyphs are in character-code order, such as console-data's
cp850-8x8.psf.gz. OUTPUT gets those 256 glyphs, 8 bytes each: one byte a
pixel row, top row first, bit 7 the leftmost pixel.
"""

import gzip
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_HEADER_SIZE = 4
GLYPHS = 256
GLYPH_HEIGHT = 8


def screen_font(console_font):
    if console_font.startswith(b"\x1f\x8b"):
        console_font = gzip.decompress(console_font)
    if not console_font.startswith(PSF1_MAGIC):
        raise ValueError("not a PSF version 1 font")
    height = console_font[3]
    if height != GLYPH_HEIGHT:
        raise ValueError(f"its glyphs are {height} pixels high, not {GLYPH_HEIGHT}")
    glyphs = console_font[PSF1_HEADER_SIZE:PSF1_HEADER_SIZE + GLYPHS * GLYPH_HEIGHT]
    if len(glyphs) != GLYPHS * GLYPH_HEIGHT:
        raise ValueError(f"it holds fewer than {GLYPHS} glyphs")
    return glyphs


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(arguments[0], "rb") as source:
            font = screen_font(source.read())
        with open(arguments[1], "wb") as out:
            out.write(font)
    except (OSError, ValueError) as problem:
        print(f"psf_font.py: {arguments[0]}: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
