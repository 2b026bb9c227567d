#!/usr/bin/env python3
"""Writes a deterministic export listing for the benchmark.

Each block is a header "Export N, Name <module>, flags 0x0", the line behind
it, and data lines "0x" and eight hexadecimal digits, most of them followed by
a function name. The same arguments always give the same bytes.

    generate.py OUT --blocks N (--lines K | --size BYTES) [--line-length L] [--inverted]
                [--long-blocks M] [--mixed] [--encoding ENCODING]
    generate.py OUT --long-line (outside | header | data) --line-length L

--lines gives every block K data lines; --size spreads about BYTES of data
lines over the blocks. --line-length pads every data line to L characters.
--inverted gives the same listing with every NID's bits inverted: each .nids
file then changes, and nothing else does. --long-blocks adds M blocks of
LONG_BLOCK_LINES data lines behind the others. --mixed gives every named data
line a comment, half of them in English and half in Spanish or Japanese.
--encoding writes the listing in UTF-16 or UTF-32, little- or big-endian,
behind its byte order mark, instead of UTF-8.

--long-line writes one block of one data line instead, with one line of L
characters: a line before the block, the block's header or its data line.
"""

import argparse
import random

SEED = 20240501
WORDS = ["Kernel", "Io", "Thread", "Sema", "Mutex", "Event", "Flag", "Mbx", "Vpl", "Fpl",
         "Memory", "Partition", "Power", "Clock", "Display", "Ctrl", "Audio", "Utility",
         "Module", "Load", "Start", "Stop", "Get", "Set", "Create", "Delete", "Wait",
         "Signal", "Poll", "Refer", "Status", "Info", "Open", "Close", "Read", "Write"]
NAME_COUNT = 4096   # distinct function names to draw from
NAMED_SHARE = 0.75  # share of data lines that carry a name
COMMENTS = ["opens the file and returns its descriptor", "changes the size of the partition",
            "waits until the semaphore is free", "reads the data of the song playing"]
FOREIGN_COMMENTS = ["abre el fichero y devuelve su descriptor", "ファイルを開いて記述子を返す",
                    "cambia el tamaño de la partición", "パーティションの大きさを変える",
                    "espera a que el semáforo esté libre", "セマフォが空くまで待つ",
                    "lee los datos de la canción en curso", "再生中の曲のデータを読む"]
ENCODINGS = ["utf-8", "utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be"]
# Past the 16,384 records of the converter's 64 KiB write buffer, three times.
LONG_BLOCK_LINES = 50000


def function_names(rng):
    names = []
    for _ in range(NAME_COUNT):
        parts = rng.choices(WORDS, k=rng.randint(1, 4))
        names.append(" sce" + "".join(parts))
    return names


def data_lines(rng, names, count, line_length, inverted=False, mixed=False):
    """count data lines as one string, every one ending with its line break."""
    nids = rng.randbytes(4 * count)
    if inverted:
        nids = bytes(byte ^ 0xFF for byte in nids)
    digits = nids.hex().upper()
    unnamed = int(len(names) * (1 - NAMED_SHARE) / NAMED_SHARE)
    tails = rng.choices(names + [""] * unnamed, k=count)
    if line_length:
        # "0x", eight digits and the break take eleven characters.
        tails = [(tail or " f").ljust(line_length - 10, "_") for tail in tails]
    if mixed:
        comments = [COMMENTS, FOREIGN_COMMENTS]
        tails = [tail and f"{tail} // {rng.choice(comments[i % 2])}" for i, tail in enumerate(tails)]
    return "".join([f"0x{digits[i * 8:i * 8 + 8]}{tail}\n" for i, tail in enumerate(tails)])


def header(number, module):
    return f"Export {number}, Name {module}, flags 0x0\nFunctions:\n"


def write_long_line(out, kind, length):
    """The listing of one block with one line of length characters, of kind
    outside, header or data, written a MiB at a time."""
    block = header(0, "sceLong")
    before, start, after = {
        "outside": ("", "", "\n" + block + "0x1A2B3C4D"),
        "header": ("", block.split("\n")[0], "\nFunctions:\n0x1A2B3C4D"),
        "data": (block, "0x1A2B3C4D", ""),
    }[kind]
    chunk = "_" * (1 << 20)
    with open(out, "w", encoding="ascii", newline="\n") as listing:
        listing.write(before + start)
        for written in range(len(start), length, len(chunk)):
            listing.write(chunk[:length - written])
        listing.write(after + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--long-line", choices=["outside", "header", "data"],
                        help="one block, with one line of --line-length characters")
    parser.add_argument("--blocks", type=int)
    amount = parser.add_mutually_exclusive_group()
    amount.add_argument("--lines", type=int, help="data lines in each block")
    amount.add_argument("--size", type=int, help="bytes of data lines over all blocks")
    parser.add_argument("--line-length", type=int, default=0, help="characters of each data line")
    parser.add_argument("--inverted", action="store_true", help="every NID's bits inverted")
    parser.add_argument("--long-blocks", type=int, default=0, help=f"blocks of {LONG_BLOCK_LINES} lines behind")
    parser.add_argument("--mixed", action="store_true", help="comments in English, Spanish and Japanese")
    parser.add_argument("--encoding", choices=ENCODINGS, default="utf-8")
    args = parser.parse_args()
    if args.long_line:
        write_long_line(args.out, args.long_line, args.line_length)
        return
    if args.blocks is None or (args.lines is None and args.size is None):
        parser.error("--blocks and one of --lines and --size are needed")

    rng = random.Random(SEED)
    names = function_names(rng)
    if args.lines is not None:
        per_block = args.lines
    else:
        sample = data_lines(random.Random(SEED), names, 1000, args.line_length, mixed=args.mixed)
        average = len(sample) / 1000
        per_block = max(1, round(args.size / args.blocks / average))

    # Many small blocks go out together; large ones one at a time.
    batch = max(1, 65536 // per_block)
    with open(args.out, "w", encoding=args.encoding, newline="\n") as out:
        if args.encoding != "utf-8":
            out.write("\ufeff")
        for first in range(0, args.blocks, batch):
            text = []
            for number in range(first, min(first + batch, args.blocks)):
                text.append(header(number, f"sceModule{number:06d}_{rng.choice(WORDS)}"))
                text.append(data_lines(rng, names, per_block, args.line_length, args.inverted, args.mixed))
            out.write("".join(text))
        for number in range(args.blocks, args.blocks + args.long_blocks):
            out.write(header(number, f"sceModule{number:06d}_{rng.choice(WORDS)}"))
            out.write(data_lines(rng, names, LONG_BLOCK_LINES, args.line_length, args.inverted, args.mixed))


if __name__ == "__main__":
    main()
