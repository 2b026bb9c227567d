#!/usr/bin/env python3
"""The straightforward converter, for comparison: reads the listing line by
line and writes each block's .nids file with struct.pack, echoing every line
it reads as txt2nids does. It gives the same files and console text as
txt2nids for well-formed listings.

    reference.py LISTING
"""

import struct
import sys


def main():
    out = sys.stdout.buffer
    with open(sys.argv[1], "rb") as listing:

        def read():
            """The next line without its break, and whether it had one."""
            line = listing.readline()
            if line.endswith(b"\r\n"):
                return line[:-2], True
            if line.endswith(b"\n"):
                return line[:-1], True
            return line, False

        def echo(text, had_break):
            out.write(text + (b"\n\n" if had_break else b"\n"))

        line, had_break = read()
        while had_break:  # a read without a break ended at the end of the input
            if not line.startswith(b"Export "):
                line, had_break = read()
                continue
            echo(line, had_break)
            start = line.index(b"Name ") + 5
            name = line[start:line.index(b",", start)] + b".nids"
            out.write(b"Fichero a generar: " + name + b"\n")
            with open(name, "wb") as nids:
                skipped, had_break = read()  # the line behind the header is dropped
                if skipped or had_break:
                    line, had_break = read()
                    while line.startswith(b"0"):
                        echo(line, had_break)
                        nids.write(struct.pack("<I", int(line[2:10], 16)))
                        line, had_break = read()
            out.write(b"\n")


if __name__ == "__main__":
    main()
