#!/usr/bin/env python3
"""Takes the debug screen's font from an X11 bitmap font.

    pcf_font.py X11_FONT OUTPUT

X11_FONT is a PCF font, gzip-compressed or not, whose cells are 8 pixels
high and at most 8 wide, such as the 8x8 Schumacher Clean font of Debian's
xfonts-base (clR8x8.pcf.gz). OUTPUT gets its glyphs of the character codes 0
to 255, 8 bytes each: one byte a pixel row, top row first, bit 7 the
leftmost pixel. A code the font has no glyph for is blank.
"""

import gzip
import struct
import sys

PCF_MAGIC = b"\1fcp"
ACCELERATORS, METRICS, BITMAPS, ENCODINGS = 2, 4, 8, 32
# Of a table's format word: rows padded to 1 << (format & 3) bytes, most
# significant byte first, most significant bit leftmost, metrics in 5 bytes.
PAD_MASK, BYTE_ORDER_MSB, BIT_ORDER_MSB, COMPRESSED_METRICS = 3, 4, 8, 0x100
NO_GLYPH = 0xFFFF
CELL = 8
CODES = 256


class FontError(Exception):
    pass


def tables(font):
    if not font.startswith(PCF_MAGIC):
        raise FontError("not a PCF font")
    count = struct.unpack_from("<I", font, 4)[0]
    found = {}
    for i in range(count):
        kind, _, _, offset = struct.unpack_from("<IIII", font, 8 + 16 * i)
        table_format = struct.unpack_from("<I", font, offset)[0]
        found[kind] = (table_format, offset + 4)
    for kind, name in [(ACCELERATORS, "accelerators"), (METRICS, "metrics"), (BITMAPS, "bitmaps"),
                       (ENCODINGS, "encodings")]:
        if kind not in found:
            raise FontError(f"no {name} table")
    return found


def order(table_format):
    return ">" if table_format & BYTE_ORDER_MSB else "<"


def cell_size(font, table):
    """The font's cell: its width (of every glyph, as a terminal font has it)
    and its ascent and descent."""
    table_format, at = table
    ascent, descent = struct.unpack_from(order(table_format) + "ii", font, at + 8)
    max_width = struct.unpack_from(order(table_format) + "h", font, at + 8 + 12 + 12 + 4)[0]
    return max_width, ascent, descent


def glyph_metrics(font, table):
    """(left bearing, right bearing, ascent, descent) of each glyph."""
    table_format, at = table
    endian = order(table_format)
    if table_format & COMPRESSED_METRICS:
        count = struct.unpack_from(endian + "H", font, at)[0]
        return [tuple(b - 0x80 for b in (lsb, rsb, ascent, descent))
                for lsb, rsb, _, ascent, descent in struct.iter_unpack("5B", font[at + 2:at + 2 + 5 * count])]
    count = struct.unpack_from(endian + "I", font, at)[0]
    return [(lsb, rsb, ascent, descent)
            for lsb, rsb, _, ascent, descent, _ in struct.iter_unpack(endian + "6h", font[at + 4:at + 4 + 12 * count])]


def glyph_rows(font, table, metrics):
    """Each glyph's rows of pixels, as bytes whose bit 7 is its leftmost
    inked column (a glyph that fits its cell is at most 8 wide)."""
    table_format, at = table
    endian = order(table_format)
    count = struct.unpack_from(endian + "I", font, at)[0]
    offsets = struct.unpack_from(f"{endian}{count}I", font, at + 4)
    data = at + 4 + 4 * count + 16
    row_bytes = 1 << (table_format & PAD_MASK)
    glyphs = []
    for offset, (_, _, ascent, descent) in zip(offsets, metrics):
        rows = []
        for row in range(ascent + descent):
            first = font[data + offset + row * row_bytes]
            rows.append(first if table_format & BIT_ORDER_MSB else int(f"{first:08b}"[::-1], 2))
        glyphs.append(rows)
    return glyphs


def glyph_index(font, table):
    """The glyph of each character code 0 to 255, or None."""
    table_format, at = table
    endian = order(table_format)
    first, last, first_byte, last_byte, _ = struct.unpack_from(endian + "5H", font, at)
    count = (last - first + 1) * (last_byte - first_byte + 1)
    indices = struct.unpack_from(f"{endian}{count}H", font, at + 10)
    index = [None] * CODES
    if first_byte != 0:
        return index  # a font of two-byte codes only
    for code in range(first, min(last + 1, CODES)):
        glyph = indices[code - first]
        index[code] = None if glyph == NO_GLYPH else glyph
    return index


def screen_font(data):
    if data.startswith(b"\x1f\x8b"):
        data = gzip.decompress(data)
    found = tables(data)
    width, ascent, descent = cell_size(data, found[ACCELERATORS])
    if ascent + descent != CELL or width > CELL:
        raise FontError(f"its cells are {width}x{ascent + descent}, not at most {CELL} wide and {CELL} high")
    metrics = glyph_metrics(data, found[METRICS])
    rows = glyph_rows(data, found[BITMAPS], metrics)
    out = bytearray(CODES * CELL)
    for code, glyph in enumerate(glyph_index(data, found[ENCODINGS])):
        if glyph is None:
            continue
        lsb, rsb, glyph_ascent, _ = metrics[glyph]
        if lsb < 0 or rsb > CELL:
            raise FontError(f"the glyph of code {code} reaches outside its cell")
        for row, pixels in enumerate(rows[glyph]):
            y = ascent - glyph_ascent + row
            if 0 <= y < CELL:
                out[code * CELL + y] = pixels >> lsb
    return bytes(out)


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(arguments[0], "rb") as source:
            font = screen_font(source.read())
        with open(arguments[1], "wb") as out:
            out.write(font)
    except (OSError, FontError, struct.error) as problem:
        print(f"pcf_font.py: {arguments[0]}: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
