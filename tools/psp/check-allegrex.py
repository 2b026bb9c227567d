#!/usr/bin/env python3
"""Checks that a program for the device holds no instruction its processor
lacks. The device runs MIPS II code without the traps (teq and its kin), the
load-linked and store-conditional pair, 64-bit operations and double-precision
floating point; Debian's cross compiler can write all of them. Lists every
such instruction and fails if there is one.

    check-allegrex.py OBJDUMP PROGRAM...
"""

import re
import subprocess
import sys

LACKING = re.compile(
    r"t(eq|ne|ge|geu|lt|ltu)i?"  # traps
    r"|ll|sc|lld|scd"  # load-linked, store-conditional
    r"|ld|sd|ldl|ldr|sdl|sdr|lwu|ldc1|sdc1|[ls]dxc1"  # 64-bit loads and stores
    r"|d(add|addi|addiu|addu|sub|subu|mult|multu|div|divu|sll|srl|sra|sll32|srl32|sra32|sllv|srlv|srav"
    r"|mfc[0-3]|mtc[0-3]|abs|neg|negu|rotr|rotrv)"  # 64-bit arithmetic
    r"|.*\.[dl](\..*)?")  # double precision and 64-bit integers in the FPU
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t[0-9a-f]{8} \t(\S+)")


def lacking_instructions(objdump, program):
    listing = subprocess.run([objdump, "-d", program], check=True,
                             capture_output=True, text=True).stdout
    found = []
    for line in listing.splitlines():
        match = INSTRUCTION.match(line)
        if match and LACKING.fullmatch(match.group(2)):
            found.append(line.strip())
    return found


def main(arguments):
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    status = 0
    for program in arguments[1:]:
        found = lacking_instructions(arguments[0], program)
        for line in found:
            print(f"{program}: not on the device: {line}")
        print(f"{program}: {len(found)} instruction(s) the device lacks")
        if found:
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
