#!/usr/bin/env python3
"""Unit tests of pack.py on the bytes it writes."""

import contextlib
import io
import os
import struct
import tempfile
import unittest

import pack

R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16, R_MIPS_PC16 = 2, 4, 5, 6, 10
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_NOBITS, SHT_REL = 1, 2, 3, 8, 9
SHF_WRITE_ALLOC, SHF_WRITE_ALLOC_EXEC = 3, 7

TEXT_SIZE = 0x40
INFO_OFFSET_IN_SEGMENT = 0x40  # the module_info section follows .text
SEGMENT_OFFSET = 0x60  # where the segment starts in the file
ABSOLUTE_SYMBOL = 2


def linked_program(relocations, with_module_info=True, segment_address=0, relocated_section=1, segments=1,
                   with_bss=False):
    """A program as ld -q leaves it, linked at `segment_address`: one segment
    (that the header counts as `segments`) holding .text (64 bytes) and
    .rodata.sceModuleInfo (64 bytes), a .rel.text of the (offset, type,
    symbol) records given, and a symbol table whose symbol 1 is a section's
    and symbol 2 an absolute one. `with_bss` adds, as the last section, an
    .sbss of 12 bytes one word past the end of the segment's bytes."""
    names = [b"", b".text", b".rodata.sceModuleInfo" if with_module_info else b".rodata", b".rel.text",
             b".symtab", b".strtab", b".shstrtab"] + [b".sbss"] * with_bss
    shstrtab = b"\0".join(names) + b"\0"
    name_at = [shstrtab.index(name + b"\0") if name else 0 for name in names]

    segment = bytes(range(TEXT_SIZE)) + bytes(64)
    symbols = pack.SYMBOL.pack(0, 0, 0, 0, 0, 0) + pack.SYMBOL.pack(0, 0, 0, 3, 0, 1) + \
        pack.SYMBOL.pack(0, 0x1234, 0, 0, 0, pack.SHN_ABS)
    rel = b"".join(pack.RELOCATION.pack(offset, kind | symbol << 8) for offset, kind, symbol in relocations)
    body = segment + rel + symbols + b"\0" + shstrtab
    rel_at = SEGMENT_OFFSET + len(segment)
    symtab_at = rel_at + len(rel)
    strtab_at = symtab_at + len(symbols)
    shstrtab_at = strtab_at + 1
    sections_at = SEGMENT_OFFSET + len(body)
    sections_at += -sections_at % 4

    def section(i, kind, flags, address, offset, size, link=0, info=0, align=4, entsize=0):
        return pack.SECTION_HEADER.pack(name_at[i], kind, flags, address, offset, size, link, info, align, entsize)

    section_headers = b"".join([
        bytes(pack.SECTION_HEADER.size),
        section(1, SHT_PROGBITS, SHF_WRITE_ALLOC_EXEC, segment_address, SEGMENT_OFFSET, TEXT_SIZE, align=16),
        section(2, SHT_PROGBITS, pack.SHF_ALLOC, segment_address + TEXT_SIZE, SEGMENT_OFFSET + TEXT_SIZE, 64, align=16),
        section(3, SHT_REL, 0x40, 0, rel_at, len(rel), link=4, info=relocated_section, entsize=8),
        section(4, SHT_SYMTAB, 0, 0, symtab_at, len(symbols), link=5, info=2, entsize=16),
        section(5, SHT_STRTAB, 0, 0, strtab_at, 1, align=1),
        section(6, SHT_STRTAB, 0, 0, shstrtab_at, len(shstrtab), align=1),
    ] + ([section(7, SHT_NOBITS, SHF_WRITE_ALLOC, segment_address + 0x84, sections_at, 12)] if with_bss else []))
    header = pack.ELF_HEADER.pack(b"\x7fELF\x01\x01\x01" + bytes(9), pack.ET_EXEC, pack.EM_MIPS, 1, 0x20,
                                  pack.ELF_HEADER.size, sections_at, 0x1001, pack.ELF_HEADER.size,
                                  pack.PROGRAM_HEADER.size, segments, pack.SECTION_HEADER.size, len(names), 6)
    program_header = pack.PROGRAM_HEADER.pack(pack.PT_LOAD, SEGMENT_OFFSET, segment_address, segment_address,
                                              len(segment), len(segment) + 16, 7, 16)
    start = header + program_header
    return start + bytes(SEGMENT_OFFSET - len(start)) + body + bytes(sections_at - SEGMENT_OFFSET - len(body)) + \
        section_headers


def section_header(elf, index):
    shoff = struct.unpack_from("<I", elf, 32)[0]
    return pack.SECTION_HEADER.unpack_from(elf, shoff + index * pack.SECTION_HEADER.size)


def records_of(elf, index):
    header = section_header(elf, index)
    return [pack.RELOCATION.unpack_from(elf, header[4] + i) for i in range(0, header[5], 8)]


class RelocatableModule(unittest.TestCase):
    def test_header_type_and_module_info_offset(self):
        prx = pack.relocatable_module(linked_program([]))
        self.assertEqual(struct.unpack_from("<HH", prx, 16), (pack.ET_PSP_PRX, pack.EM_MIPS))
        p_paddr = struct.unpack_from("<I", prx, pack.ELF_HEADER.size + 12)[0]
        self.assertEqual(p_paddr, SEGMENT_OFFSET + INFO_OFFSET_IN_SEGMENT)

    def test_relocation_section_takes_the_loaders_form(self):
        prx = pack.relocatable_module(linked_program([(0, R_MIPS_32, 1)]))
        _, kind, flags, _, _, _, link, info, align, entsize = section_header(prx, 3)
        self.assertEqual((kind, flags, link, info, align, entsize),
                         (pack.SHT_PSP_RELOCATIONS, pack.SHF_INFO_LINK, 0, 1, 4, 8))

    def test_laid_out_as_the_platforms_prx_maker_does(self):
        # The maker's file written out again, part by part: the ELF header,
        # the program header, the image at 0x60, the section headers (a
        # section without bytes starting at the image's end), the
        # relocation records, then the names: one NUL for the empty first
        # section, NULs up to a word before the names' own; no symbol table.
        linked = linked_program([(0x10, R_MIPS_32, 1)], with_bss=True)
        prx = pack.relocatable_module(linked)
        image_at = 0x60
        sections_at = image_at + TEXT_SIZE + 64
        relocations_at = sections_at + 6 * pack.SECTION_HEADER.size
        names_at = relocations_at + 8
        names = b"\0.text\0.rodata.sceModuleInfo\0.rel.text\0.sbss\0" + b"\0\0\0" + b".shstrtab\0"
        self.assertEqual(pack.ELF_HEADER.unpack_from(prx, 0)[1:],
                         (pack.ET_PSP_PRX, pack.EM_MIPS, 1, 0x20, 52, sections_at, 0x1001, 52, 32, 1, 40, 6, 5))
        self.assertEqual(pack.PROGRAM_HEADER.unpack_from(prx, 52),
                         (pack.PT_LOAD, image_at, 0, image_at + TEXT_SIZE, TEXT_SIZE + 64, TEXT_SIZE + 80, 5, 16))
        self.assertEqual(prx[84:image_at], bytes(image_at - 84))
        self.assertEqual(prx[image_at:sections_at], linked[SEGMENT_OFFSET:SEGMENT_OFFSET + TEXT_SIZE + 64])
        self.assertEqual([section_header(prx, i) for i in range(6)], [
            (0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            (1, SHT_PROGBITS, SHF_WRITE_ALLOC_EXEC, 0, image_at, TEXT_SIZE, 0, 0, 16, 0),
            (7, SHT_PROGBITS, pack.SHF_ALLOC, TEXT_SIZE, image_at + TEXT_SIZE, 64, 0, 0, 16, 0),
            (29, pack.SHT_PSP_RELOCATIONS, pack.SHF_INFO_LINK, 0, relocations_at, 8, 0, 1, 4, 8),
            (39, SHT_NOBITS, SHF_WRITE_ALLOC, 0x84, sections_at, 12, 0, 0, 4, 0),
            (48, SHT_STRTAB, 0, 0, names_at, len(names), 0, 0, 1, 0),
        ])
        self.assertEqual(prx[relocations_at:names_at], pack.RELOCATION.pack(0x10, R_MIPS_32))
        self.assertEqual(prx[names_at:], names)

    def test_records(self):
        # One row per record: what ld -q wrote, and what the loader must read.
        cases = [
            ("a word names segment 0 in place of the symbol", (0x10, R_MIPS_32, 1), (0x10, R_MIPS_32)),
            ("a jump keeps its type", (0x14, R_MIPS_26, 1), (0x14, R_MIPS_26)),
            ("a high half keeps its type", (0x18, R_MIPS_HI16, 1), (0x18, R_MIPS_HI16)),
            ("a low half keeps its type", (0x1C, R_MIPS_LO16, 1), (0x1C, R_MIPS_LO16)),
            ("the last word of the segment is inside it", (0x7C, R_MIPS_32, 1), (0x7C, R_MIPS_32)),
            ("an absolute value is left as it is", (0x20, R_MIPS_32, ABSOLUTE_SYMBOL), (0, 0)),
            ("a record of type 0 stays one", (0x24, 0, 0), (0, 0)),
        ]
        for description, written, expected in cases:
            with self.subTest(description):
                prx = pack.relocatable_module(linked_program([written]))
                self.assertEqual(records_of(prx, 3), [expected])

    def test_refused(self):
        cases = [
            ("a type the loader does not apply", [(0x10, R_MIPS_PC16, 1)], {}, "type 10 at 0x10 in .rel.text"),
            ("a place past the segment's bytes", [(0x80, R_MIPS_32, 1)], {}, "0x80 lies in no loaded segment"),
            ("no module_info section", [], {"with_module_info": False}, "no section .rodata.sceModuleInfo"),
            # Its values would count from that address, not from 0.
            ("a program linked elsewhere than 0", [], {"segment_address": 0x1000}, "at address 0"),
            ("two segments", [], {"segments": 2}, "not one loaded segment"),
        ]
        for description, relocations, options, message in cases:
            with self.subTest(description):
                with self.assertRaisesRegex(pack.PackError, message):
                    pack.relocatable_module(linked_program(relocations, **options))

    def test_relocations_of_an_unloaded_section_are_left_out(self):
        linked = linked_program([(0x10, R_MIPS_32, 1)], relocated_section=6)  # .shstrtab, not allocated
        prx = pack.relocatable_module(linked)
        self.assertEqual(struct.unpack_from("<HH", prx, 48), (4, 3))  # the null, .text, module_info, the names
        self.assertEqual(section_header(prx, 3)[1], pack.SHT_STRTAB)

    def test_not_a_program(self):
        with self.assertRaisesRegex(pack.PackError, "not a 32-bit little-endian ELF"):
            pack.relocatable_module(b"\x7fELF\x02\x01" + bytes(64))


def sfo_entries(sfo):
    """{key: (format, used length, reserved length, value)}, read back."""
    magic, version, keys_at, data_at, count = pack.SFO_HEADER.unpack_from(sfo, 0)
    entries = {}
    for i in range(count):
        key_offset, kind, used, reserved, data_offset = pack.SFO_ENTRY.unpack_from(sfo, 20 + 16 * i)
        start = keys_at + key_offset
        key = sfo[start:sfo.index(b"\0", start)].decode()
        data = sfo[data_at + data_offset:data_at + data_offset + used]
        entries[key] = (kind, used, reserved, struct.unpack("<I", data)[0] if kind == 0x0404 else data)
    return magic, version, data_at, entries


class ParamSfo(unittest.TestCase):
    def test_header(self):
        sfo = pack.param_sfo(pack.program_parameters("QYT Tester"))
        self.assertEqual(sfo[:8], b"\0PSF\x01\x01\0\0")
        keys_at, data_at, count = struct.unpack_from("<III", sfo, 8)
        self.assertEqual((keys_at, count), (20 + 16 * 9, 9))
        self.assertEqual(data_at % 4, 0)

    def test_entries(self):
        _, _, data_at, entries = sfo_entries(pack.param_sfo(pack.program_parameters("QYT Tester")))
        self.assertEqual(list(entries), sorted(entries))  # the index in key order
        self.assertEqual(entries, {
            "BOOTABLE": (0x0404, 4, 4, 1),
            "CATEGORY": (0x0204, 3, 4, b"MG\0"),
            "DISC_ID": (0x0204, 10, 12, b"QYTT00001\0"),
            "DISC_VERSION": (0x0204, 5, 8, b"1.00\0"),
            "MEMSIZE": (0x0404, 4, 4, 1),
            "PARENTAL_LEVEL": (0x0404, 4, 4, 1),
            "PSP_SYSTEM_VER": (0x0204, 5, 8, b"1.00\0"),
            "REGION": (0x0404, 4, 4, 0x8000),
            "TITLE": (0x0204, 11, 12, b"QYT Tester\0"),
        })

    def test_memsize_left_out(self):
        _, _, _, entries = sfo_entries(pack.param_sfo(pack.program_parameters("QYT Tester", memsize=False)))
        self.assertNotIn("MEMSIZE", entries)
        self.assertEqual(len(entries), 8)

    def test_values_follow_each_other_in_their_reserved_room(self):
        sfo = pack.param_sfo({"A": "abcd", "B": 7})  # five bytes, reserved eight
        data_at = struct.unpack_from("<I", sfo, 12)[0]
        self.assertEqual(pack.SFO_ENTRY.unpack_from(sfo, 36)[4], 8)
        self.assertEqual(sfo[data_at:], b"abcd\0\0\0\0\x07\0\0\0")

    def test_title_in_utf8(self):
        _, _, _, entries = sfo_entries(pack.param_sfo({"TITLE": "Prüfung"}))
        self.assertEqual(entries["TITLE"], (0x0204, 9, 12, "Prüfung\0".encode()))


class Eboot(unittest.TestCase):
    def test_parts_and_offsets(self):
        pbp = pack.eboot({"PARAM.SFO": b"sfo!", "ICON0.PNG": b"png", "DATA.PSP": b"module"})
        self.assertEqual(pbp[:8], b"\0PBP\x00\x00\x01\x00")
        offsets = struct.unpack_from("<8I", pbp, 8)
        # The absent parts, between the icon and the module, take the next
        # part's offset.
        self.assertEqual(offsets, (40, 44, 47, 47, 47, 47, 47, 53))
        self.assertEqual(pbp[40:44], b"sfo!")
        self.assertEqual(pbp[44:47], b"png")
        self.assertEqual(pbp[47:], b"module")

    def test_command_line(self):
        # One row per command: whether PARAM.SFO has MEMSIZE; None for a
        # command refused with the usage.
        with tempfile.TemporaryDirectory() as folder:
            icon, module, output = (os.path.join(folder, name) for name in ("ICON0.PNG", "module", "EBOOT.PBP"))
            for name, data in ((icon, b"png"), (module, b"module")):
                with open(name, "wb") as file:
                    file.write(data)
            cases = [
                ("MEMSIZE by default", ["pbp", "QYT Tester", icon, module, output], True),
                ("MEMSIZE left out", ["pbp", "--no-memsize", "QYT Tester", icon, module, output], False),
                ("no icon", ["pbp", "QYT Tester", module, output], None),
                ("an option with no title", ["pbp", "--no-memsize", icon, module, output], None),
            ]
            for description, arguments, memsize in cases:
                with self.subTest(description), contextlib.redirect_stderr(io.StringIO()):
                    if os.path.exists(output):
                        os.remove(output)
                    self.assertEqual(pack.main(arguments), 2 if memsize is None else 0)
                    if memsize is not None:
                        with open(output, "rb") as file:
                            pbp = file.read()
                        offsets = struct.unpack_from("<8I", pbp, 8)
                        self.assertEqual(pbp[offsets[1]:offsets[2]], b"png")
                        self.assertEqual(pbp[offsets[6]:offsets[7]], b"module")
                        entries = sfo_entries(pbp[offsets[0]:offsets[1]])[3]
                        self.assertEqual("MEMSIZE" in entries, memsize)


if __name__ == "__main__":
    unittest.main()
