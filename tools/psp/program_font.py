#!/usr/bin/env python3
"""Takes the debug screen's font back out of a linked program, for the
emulator tests to read the screen of a build whose font is not the project's
(the SDK's).

    program_font.py PROGRAM SYMBOL OUTPUT

SYMBOL names the font in PROGRAM's symbol table: 256 glyphs of 8 bytes, one
byte a pixel row, bit 7 the leftmost pixel. OUTPUT gets those 2048 bytes.

Needs Debian's python3-pyelftools.
"""

import sys

from elftools.elf.elffile import ELFFile

FONT_SIZE = 256 * 8


def font_bytes(elf, name):
    table = elf.get_section_by_name(".symtab")
    found = [s for s in table.iter_symbols() if s.name == name] if table else []
    if not found:
        raise ValueError(f"no symbol {name}")
    symbol = found[0]
    if symbol["st_size"] != FONT_SIZE:
        raise ValueError(f"{name} is {symbol['st_size']} bytes, not {FONT_SIZE}")
    section = elf.get_section(symbol["st_shndx"])
    start = symbol["st_value"] - section["sh_addr"]
    return section.data()[start:start + FONT_SIZE]


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, name, output = arguments
    try:
        with open(program, "rb") as stream:
            font = font_bytes(ELFFile(stream), name)
        with open(output, "wb") as stream:
            stream.write(font)
    except (OSError, ValueError) as problem:
        print(f"program_font: {program}: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
