#!/usr/bin/env python3
"""Checks what unpacked packages hold of other people's works: no file may
hold the glyphs of a console font of Debian's console-data (GPL 2.0, which
the packages do not carry), and a package that holds the glyphs of a font it
embeds must carry that font's notice. Prints one line per problem; prints
nothing when there is none.

    check-third-party.py CONSOLE_FONT_LIST EMBEDDED_FONT NOTICE PACKAGE...

CONSOLE_FONT_LIST names console-data's fonts, one path a line (dpkg -L
console-data). EMBEDDED_FONT is a font as the debug screen holds it (256
glyphs of 8 bytes), NOTICE its notice, and each PACKAGE a folder holding an
unpacked package. A font is recognised by its printable glyphs (codes 32 to
126) one after the other, as a program that holds the font holds them; a
notice is matched whatever its line ends.
"""

import gzip
import pathlib
import struct
import sys

PRINTABLE = range(32, 127)


def printable_glyphs(console_font):
    """The printable glyphs of a PSF font (version 1 or 2), or None for a
    file that is no such font."""
    data = console_font.read_bytes()
    if data.startswith(b"\x1f\x8b"):
        data = gzip.decompress(data)
    if data.startswith(b"\x36\x04"):
        header, glyph_size = 4, data[3]
    elif data.startswith(b"\x72\xb5\x4a\x86"):
        header, _, _, glyph_size = struct.unpack_from("<IIII", data, 8)
    else:
        return None
    return data[header + PRINTABLE.start * glyph_size:header + PRINTABLE.stop * glyph_size]


def normalised(text):
    return text.replace(b"\r\n", b"\n")


def problems(console_fonts, embedded, notice, package):
    files = {path: path.read_bytes() for path in sorted(package.rglob("*")) if path.is_file()}
    for path, data in files.items():
        for name, glyphs in console_fonts.items():
            if glyphs in data:
                yield f"{path} holds the glyphs of console-data's {name}"
    holders = [path for path, data in files.items() if embedded in data]
    if holders and not any(normalised(data) == notice for data in files.values()):
        yield f"{package}: {holders[0].relative_to(package)} holds the debug screen's font, and no file is its notice"


def main(arguments):
    if len(arguments) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    font_list, embedded_font, notice, *packages = arguments
    console_fonts = {}
    for line in pathlib.Path(font_list).read_text().splitlines():
        path = pathlib.Path(line)
        glyphs = printable_glyphs(path) if path.is_file() else None
        if glyphs:
            console_fonts[path.name] = glyphs
    if not console_fonts:
        print(f"no console font in {font_list}")
        return 1
    font = pathlib.Path(embedded_font).read_bytes()
    embedded = font[PRINTABLE.start * 8:PRINTABLE.stop * 8]
    found = [problem for package in packages
             for problem in problems(console_fonts, embedded, normalised(pathlib.Path(notice).read_bytes()),
                                     pathlib.Path(package))]
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
