#!/usr/bin/env python3
"""Unit tests of check-allegrex.py: which instructions the device lacks, and
their lines picked out of a disassembly."""

import os
import stat
import tempfile
import unittest

from check_eboot_test import load

check_allegrex = load("check-allegrex.py")


class Instructions(unittest.TestCase):
    def test_lacking_and_kept(self):
        lacking = ["teq", "tnei", "tgeu", "ll", "sc", "ld", "sd", "ldl", "lwu", "ldc1", "sdxc1", "daddu", "dsll32",
                   "dmfc1", "drotr", "add.d", "cvt.d.s", "cvt.s.l", "mov.d", "c.eq.d"]
        kept = ["addu", "addiu", "lw", "sw", "lwl", "swr", "lwc1", "swc1", "add.s", "cvt.w.s", "mult", "divu",
                "mfc1", "sll", "jal", "teqx", "ldx", "lui", "sltiu"]
        for instruction in lacking:
            with self.subTest(instruction):
                self.assertIsNotNone(check_allegrex.LACKING.fullmatch(instruction))
        for instruction in kept:
            with self.subTest(instruction):
                self.assertIsNone(check_allegrex.LACKING.fullmatch(instruction))

    def test_lines_of_a_disassembly(self):
        # A stand-in objdump that prints a disassembly with a lacking
        # instruction among others, and lines that are no instruction.
        listing = ("\nqyt-tester:     file format elf32-tradlittlemips\n\n"
                   "Disassembly of section .text:\n\n08804000 <_start>:\n"
                   " 8804000:\t27bdffe8 \taddiu\tsp,sp,-24\n"
                   " 8804004:\t00a001f4 \tteq\ta1,zero,0x7\n"
                   " 8804008:\t00000000 \tnop\n")
        with tempfile.TemporaryDirectory() as scratch:
            objdump = os.path.join(scratch, "objdump")
            with open(objdump, "w") as script:
                script.write("#!/bin/sh\ncat <<'END'\n" + listing + "END\n")
            os.chmod(objdump, stat.S_IRWXU)
            self.assertEqual(check_allegrex.lacking_instructions(objdump, "qyt-tester"),
                             ["8804004:\t00a001f4 \tteq\ta1,zero,0x7"])


if __name__ == "__main__":
    unittest.main()
