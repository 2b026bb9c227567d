#!/usr/bin/env python3
"""Fingerprints of the files a run leaves in its directory, so that every timed
run is checked against the reference.

    outputs.py fingerprint DIR [--contents-only | --sizes-only]
        prints the number of files and a SHA-256 over their names and contents
        in name order (with --contents-only, over their contents alone; with
        --sizes-only, over their names and sizes)
    outputs.py pieces FILE COUNT
        prints the fingerprint (--contents-only) of COUNT files that, taken in
        name order, hold FILE
    outputs.py settle DIR EXPECTED TALLY [--contents-only | --sizes-only] [--keep]
        if DIR exists, a run has left its files there: stops with an error
        unless they give EXPECTED, else adds a line to TALLY; then leaves DIR
        empty for the next run (with --keep, leaves the files there, for the
        next run to write over)
"""

import hashlib
import os
import shutil
import sys


KINDS = ("--contents-only", "--sizes-only")


def fingerprint(directory, option):
    digest = hashlib.sha256()
    names = sorted(os.listdir(directory))
    for name in names:
        path = os.path.join(directory, name)
        if option == "--sizes-only":
            digest.update(f"{name}\0{os.path.getsize(path)}\0".encode())
            continue
        with open(path, "rb") as file:
            content = file.read()
        if option != "--contents-only":
            digest.update(f"{name}\0{len(content)}\0".encode())
        digest.update(content)
    return f"{len(names)} files, sha256 {digest.hexdigest()}"


def pieces(path, count):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return f"{count} files, sha256 {digest.hexdigest()}"


def settle(directory, expected, tally, kind, keep):
    if os.path.isdir(directory):
        found = fingerprint(directory, kind)
        if found != expected:
            sys.exit(f"wrong output in {directory}: {found}, expected {expected}")
        with open(tally, "a") as file:
            file.write(found + "\n")
        if keep:
            return
        shutil.rmtree(directory)
    os.mkdir(directory)


def main():
    args = [arg for arg in sys.argv[1:] if arg not in KINDS + ("--keep",)]
    kinds = [arg for arg in sys.argv[1:] if arg in KINDS]
    kind = kinds[0] if kinds else None
    keep = "--keep" in sys.argv[1:]
    if len(kinds) > 1 or sys.argv[1:].count("--keep") > 1:
        sys.exit(__doc__)
    if len(args) == 2 and args[0] == "fingerprint" and not keep:
        print(fingerprint(args[1], kind))
    elif len(args) == 3 and args[0] == "pieces" and kind is None and not keep:
        print(pieces(args[1], int(args[2])))
    elif len(args) == 4 and args[0] == "settle":
        settle(args[1], args[2], args[3], kind, keep)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
