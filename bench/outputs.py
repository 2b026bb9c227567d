#!/usr/bin/env python3
"""Fingerprints of the files a run leaves in its directory, so that every timed
run is checked against the reference.

    outputs.py fingerprint DIR [--contents-only]
        prints the number of files and a SHA-256 over their names and contents
        in name order (with --contents-only, over their contents alone)
    outputs.py pieces FILE COUNT
        prints the fingerprint (--contents-only) of COUNT files that, taken in
        name order, hold FILE
    outputs.py settle DIR EXPECTED TALLY [--contents-only]
        if DIR exists, a run has left its files there: stops with an error
        unless they give EXPECTED, else adds a line to TALLY; then leaves DIR
        empty for the next run
"""

import hashlib
import os
import shutil
import sys


def fingerprint(directory, contents_only):
    digest = hashlib.sha256()
    names = sorted(os.listdir(directory))
    for name in names:
        with open(os.path.join(directory, name), "rb") as file:
            content = file.read()
        if not contents_only:
            digest.update(f"{name}\0{len(content)}\0".encode())
        digest.update(content)
    return f"{len(names)} files, sha256 {digest.hexdigest()}"


def pieces(path, count):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return f"{count} files, sha256 {digest.hexdigest()}"


def settle(directory, expected, tally, contents_only):
    if os.path.isdir(directory):
        found = fingerprint(directory, contents_only)
        if found != expected:
            sys.exit(f"wrong output in {directory}: {found}, expected {expected}")
        with open(tally, "a") as file:
            file.write(found + "\n")
        shutil.rmtree(directory)
    os.mkdir(directory)


def main():
    args = [arg for arg in sys.argv[1:] if arg != "--contents-only"]
    contents_only = len(args) < len(sys.argv) - 1
    if len(args) == 2 and args[0] == "fingerprint":
        print(fingerprint(args[1], contents_only))
    elif len(args) == 3 and args[0] == "pieces":
        print(pieces(args[1], int(args[2])))
    elif len(args) == 4 and args[0] == "settle":
        settle(args[1], args[2], args[3], contents_only)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
