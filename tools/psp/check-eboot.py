#!/usr/bin/env python3
"""Checks what the system reads of each EBOOT.PBP before it starts the
module: PARAM.SFO titles it "QYT Tester" and asks for the larger user memory
(MEMSIZE, a 32-bit number, 1), and ICON0.PNG, the Game menu's icon, is a
whole PNG picture of 144 x 80. Prints one line per check and fails on any
mismatch.

    check-eboot.py EBOOT...
"""

import struct
import sys
import zlib

PBP_MAGIC = b"\0PBP"
SFO_MAGIC = b"\0PSF"
SFO_TEXT, SFO_NUMBER = 0x0204, 0x0404
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICON_SIZE = (144, 80)
# Samples per pixel of each PNG colour type.
SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def parts(pbp):
    """PARAM.SFO and ICON0.PNG, by the offsets of the header."""
    if not pbp.startswith(PBP_MAGIC):
        raise ValueError("not an EBOOT.PBP")
    offsets = struct.unpack_from("<8I", pbp, 8)
    return pbp[offsets[0]:offsets[1]], pbp[offsets[1]:offsets[2]]


def sfo_entries(sfo):
    """{key: (format, value)}."""
    if not sfo.startswith(SFO_MAGIC):
        raise ValueError("PARAM.SFO is no parameter file")
    keys_at, data_at, count = struct.unpack_from("<III", sfo, 8)
    entries = {}
    for i in range(count):
        key_offset, kind, used, _, data_offset = struct.unpack_from("<HHIII", sfo, 20 + 16 * i)
        start = keys_at + key_offset
        key = sfo[start:sfo.index(b"\0", start)].decode()
        data = sfo[data_at + data_offset:data_at + data_offset + used]
        entries[key] = (kind, struct.unpack("<I", data)[0] if kind == SFO_NUMBER else data.rstrip(b"\0").decode())
    return entries


def png_problem(png):
    """What is wrong with a PNG file of ICON_SIZE, or None."""
    if not png:
        return "there is no ICON0.PNG"
    if not png.startswith(PNG_SIGNATURE):
        return "ICON0.PNG has no PNG signature"
    at, chunks, image_data = len(PNG_SIGNATURE), [], b""
    while at + 12 <= len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        data = png[at + 8:at + 8 + length]
        crc = png[at + 8 + length:at + 12 + length]
        if len(data) != length or len(crc) != 4 or struct.unpack(">I", crc)[0] != zlib.crc32(kind + data):
            return f"its {kind.decode(errors='replace')} chunk is cut short or fails its CRC"
        chunks.append((kind, data))
        image_data += data if kind == b"IDAT" else b""
        at += 12 + length
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND" or at != len(png):
        return "its chunks do not run from IHDR to IEND"
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (width, height) != ICON_SIZE:
        return f"it is {width} x {height}, not {ICON_SIZE[0]} x {ICON_SIZE[1]}"
    if colour not in SAMPLES or interlace != 0:
        return f"colour type {colour}, interlace {interlace}: not a plain picture"
    row_bytes = 1 + (width * SAMPLES[colour] * depth + 7) // 8  # a filter byte, then the pixels
    try:
        pixels = zlib.decompress(image_data)
    except zlib.error as problem:
        return f"its image data does not inflate: {problem}"
    if len(pixels) != height * row_bytes:
        return f"its image data holds {len(pixels)} bytes, not {height * row_bytes}"
    return None


def checks(pbp):
    sfo, icon = parts(pbp)
    entries = sfo_entries(sfo)
    yield "TITLE is QYT Tester", entries.get("TITLE") == (SFO_TEXT, "QYT Tester"), entries.get("TITLE")
    yield "MEMSIZE is the number 1", entries.get("MEMSIZE") == (SFO_NUMBER, 1), entries.get("MEMSIZE")
    problem = png_problem(icon)
    yield f"ICON0.PNG is a PNG of {ICON_SIZE[0]} x {ICON_SIZE[1]}", problem is None, problem


def main(arguments):
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failed = 0
    for path in arguments:
        try:
            with open(path, "rb") as stream:
                results = list(checks(stream.read()))
        except (OSError, ValueError, struct.error) as problem:
            results = [("its parts can be read", False, problem)]
        for what, passed, seen in results:
            print(f"{'ok' if passed else 'FAILED'}: {path}: {what}" + ("" if passed else f" (seen: {seen})"))
            failed += not passed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
