#!/usr/bin/env python3
"""Unit tests of check-module-info.py on small ELF files made here: an
object, a linked program and a PRX, each right, then with one fault."""

import contextlib
import io
import os
import struct
import tempfile
import unittest

from elftools.elf.elffile import ELFFile

from check_eboot_test import load

check = load("check-module-info.py")

ET_REL, ET_EXEC = 1, 2
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_REL = 1, 2, 3, 9
WRITE, ALLOC, EXECUTE = 1, 2, 4
LOCAL, GLOBAL = 0, 1
NOTYPE, OBJECT, FUNCTION = 0, 1, 2
UNDEFINED, ABSOLUTE = "undefined", "absolute"
WORDS = {"sce_newlib_attribute": 0x80000000, "sce_newlib_stack_kb_size": 256}
SDK_WORDS = dict(WORDS, sce_newlib_heap_kb_size=64)


def section(name, data, flags=ALLOC, address=0, align=4, kind=SHT_PROGBITS, relocates=None):
    return {"name": name, "data": data, "flags": flags, "address": address, "align": align, "kind": kind,
            "relocates": relocates}


def string_table(names):
    """The table's bytes, and each name's offset in it."""
    table, offsets = b"\0", {"": 0}
    for name in names:
        if name not in offsets:
            offsets[name] = len(table)
            table += name.encode() + b"\0"
    return table, offsets


def elf(sections, symbols=None, relocations=None, kind=ET_REL, entry=0, physical=None):
    """A little-endian 32-bit MIPS ELF file. symbols: (name, value, size,
    bind, type, section), the local ones first; relocations: for a section's
    name, its (offset, symbol, type). A file that is not an object puts each
    loaded section at 0x1000 plus its address; with `physical`, one loaded
    segment from address 0 covers them, of that physical address."""
    sections = list(sections)
    for target, records in (relocations or {}).items():
        sections.append(section(".rel" + target, b"", 0, kind=SHT_REL, relocates=target))
    names = [s["name"] for s in sections]
    symbol_table = len(sections) + 1
    if symbols is not None:
        strings, offsets = string_table(s[0] for s in symbols)
        data = bytes(16)
        for name, value, size, bind, type_, holder in symbols:
            index = {UNDEFINED: 0, ABSOLUTE: 0xFFF1}[holder] if holder in (UNDEFINED, ABSOLUTE) else \
                1 + names.index(holder)
            data += struct.pack("<IIIBBH", offsets[name], value, size, bind << 4 | type_, 0, index)
        locals_ = sum(1 for s in symbols if s[3] == LOCAL)
        sections += [section(".symtab", data, 0, kind=SHT_SYMTAB) | {"link": symbol_table + 1, "info": 1 + locals_},
                     section(".strtab", strings, 0, align=1, kind=SHT_STRTAB)]
        symbol_names = [s[0] for s in symbols]
        for s in sections:
            if s["kind"] == SHT_REL:
                s["data"] = b"".join(struct.pack("<II", at, (1 + symbol_names.index(name)) << 8 | type_)
                                     for at, name, type_ in relocations[s["relocates"]])
                s.update(link=symbol_table, info=1 + names.index(s["relocates"]))
    section_names, name_offsets = string_table([s["name"] for s in sections] + [".shstrtab"])
    sections.append(section(".shstrtab", section_names, 0, align=1, kind=SHT_STRTAB))

    base = 0x1000
    out = bytearray(52 + (32 if physical is not None else 0))
    for s in sections:
        if kind != ET_REL and s["flags"] & ALLOC:
            assert len(out) <= base + s["address"], s["name"]
            out += bytes(base + s["address"] - len(out))
        else:
            out += bytes(-len(out) % s["align"])
        s["offset"] = len(out)
        out += s["data"]
    if physical is not None:
        end = max(s["address"] + len(s["data"]) for s in sections if s["flags"] & ALLOC)
        out[52:84] = struct.pack("<8I", 1, base, 0, physical, end, end, check.PF_READ_EXECUTE, 16)
    out += bytes(-len(out) % 4)
    headers_at = len(out)
    out += bytes(40)
    for s in sections:
        link, info = s.get("link", 0), s.get("info", 0)
        if s["kind"] == check.SHT_PSP_RELOCATIONS:
            info = 1 + names.index(s["relocates"])
        out += struct.pack("<10I", name_offsets[s["name"]], s["kind"], s["flags"],
                           s["address"] if kind != ET_REL else 0, s["offset"], len(s["data"]), link, info,
                           s["align"], 8 if s["kind"] in (SHT_REL, check.SHT_PSP_RELOCATIONS) else
                           16 if s["kind"] == SHT_SYMTAB else 0)
    header = b"\x7fELF\x01\x01\x01" + bytes(9) + struct.pack(
        "<HHIIIIIHHHHHH", kind, 8, 1, entry, 52 if physical is not None else 0, headers_at, 0, 52, 32,
        int(physical is not None), 40, len(sections) + 1, len(sections))
    out[:52] = header
    return bytes(out)


def words_section(words, flags=ALLOC | WRITE, address=0):
    return section(".data", b"".join(struct.pack("<I", value) for value in words.values()), flags, address)


def word_symbols(words, holder=".data"):
    return [(name, 4 * i, 4, GLOBAL, OBJECT, holder) for i, name in enumerate(words)]


def module_object(header=check.HEADER, info_flags=ALLOC, marker_size=4, label_bind=LOCAL, words=WORDS,
                  words_flags=ALLOC | WRITE, relocated=(32, 36, 40, 44, 48), second_record=False,
                  markers=check.MARKERS):
    """module.cpp's object: module_info, its relocations and the markers."""
    sections = [section(check.INFO, header + bytes(32), info_flags, align=16)]
    sections += [section(marker, bytes(marker_size)) for marker, _, _ in markers]
    sections.append(words_section(words, words_flags))
    symbols = [(label, offset, 0, label_bind, NOTYPE, marker) for marker, label, offset in markers]
    symbols.sort(key=lambda s: s[3])
    symbols += [("module_info", 0, 52, GLOBAL, OBJECT, check.INFO), ("_gp", 0, 0, GLOBAL, NOTYPE, UNDEFINED)]
    symbols += [("other_info", 52, 4, GLOBAL, OBJECT, check.INFO)] if second_record else []
    symbols += word_symbols(words)
    targets = ["_gp"] + [label for _, label, _ in markers]
    records = [(at, name, check.R_MIPS_32) for at, name in zip(relocated, targets)]
    return elf(sections, symbols, {check.INFO: records})


# Where the program's parts are: the markers and the records between them,
# then the export table, the libraries' names and their NIDs, the words.
INFO_AT, MARKERS_AT, RESIDENT_AT, NIDS_AT, DATA_AT, GP = 0x100, 0x140, 0x400, 0x500, 0x600, 0x8600
DEVICE_IMPORTS = [("sceCtrl", 0x40010000, [0x1F803938, 0x6A2774F3]), ("SysMemUserForUser", 0x40000000, [0xA291F107])]
SDK_IMPORTS = [("ThreadManForUser", 0x40010000, [0xE81CAF8F, 0x349D6D6C]), ("LoadExecForUser", 0x40010000, [0x4AC57943])]


def loaded_parts(imports, header=check.HEADER, export_record=check.EXPORT_RECORD, module_start=0x10,
                 gp=GP, words=WORDS):
    """The loaded sections of a program, and module_info's words 32-48."""
    ent = MARKERS_AT + 4
    ent_bottom = ent + 16
    stub_top = ent_bottom + 4
    stub = stub_top + 4
    stub_bottom = stub + 20 * len(imports)
    names, nids, records = b"", b"", b""
    for library, second, library_nids in imports:
        records += struct.pack("<5I", RESIDENT_AT + 16 + len(names), second, len(library_nids) << 16 | 5,
                               NIDS_AT + len(nids), 0)
        names += library.encode() + b"\0"
        nids += struct.pack(f"<{len(library_nids)}I", *library_nids)
    pointers = struct.pack("<5I", gp, ent, ent_bottom, stub, stub_bottom)
    export = struct.pack("<IHHBBHI", *export_record, RESIDENT_AT)
    table = struct.pack("<4I", check.NID_MODULE_START, check.NID_MODULE_INFO, module_start, INFO_AT)
    return [
        section(".text", bytes(0x20), ALLOC | EXECUTE, 0),
        section(check.INFO, header + pointers + bytes(12), ALLOC, INFO_AT, 16),
        section(".lib.ent.top", bytes(4), ALLOC, MARKERS_AT),
        section(".lib.ent", export, ALLOC, ent),
        section(".lib.ent.btm", bytes(4), ALLOC, ent_bottom),
        section(".lib.stub.top", bytes(4), ALLOC, stub_top),
        section(".lib.stub", records, ALLOC, stub),
        section(".lib.stub.btm", bytes(4), ALLOC, stub_bottom),
        section(".rodata.sceResident", table + names, ALLOC, RESIDENT_AT),
        section(".rodata.sceNid", nids, ALLOC, NIDS_AT),
        words_section(words, address=DATA_AT),
    ]


def program(imports=DEVICE_IMPORTS, words=WORDS, **parts):
    """A program linked from the object: its sections and its symbols."""
    sections = loaded_parts(imports, words=words, **parts)
    symbols = [("module_info", INFO_AT, 52, GLOBAL, OBJECT, check.INFO), ("_gp", GP, 0, GLOBAL, NOTYPE, ABSOLUTE),
               ("module_start", 0x10, 8, GLOBAL, FUNCTION, ".text")]
    symbols += [(name, DATA_AT + 4 * i, 4, GLOBAL, OBJECT, ".data") for i, name in enumerate(words)]
    return elf(sections, symbols, kind=ET_EXEC, entry=0x10)


def prx(physical=0x1000 + INFO_AT, relocation=(MARKERS_AT + 4, 2), relocated=".lib.ent", kind=check.ET_PSP_PRX, **parts):
    """A PRX of the device layer: no symbols, one segment, the loader's
    relocations (a word's offset, and the type with the segments' numbers)."""
    sections = loaded_parts(DEVICE_IMPORTS, **parts)
    sections.append(section(".rel.lib.ent", struct.pack("<II", *relocation), check.SHF_INFO_LINK,
                            kind=check.SHT_PSP_RELOCATIONS, relocates=relocated))
    return elf(sections, kind=kind, entry=0x10, physical=physical)


def failed(data, run, *arguments):
    """The checks that failed, by their descriptions."""
    check.failures = 0
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        run(ELFFile(io.BytesIO(data)), *arguments)
    lines = [line[len("FAILED  "):].split(": found")[0] for line in printed.getvalue().splitlines()
             if line.startswith("FAILED  ")]
    assert len(lines) == check.failures
    return lines


NAME = 'bytes 0-31: attribute 0, version 0 1, "QYT Tester", 18 zeros'
OTHER_NAME = check.HEADER[:4] + b"QYT Other".ljust(28, b"\0")
KERNEL_MODE = b"\x00\x10" + check.HEADER[2:]


class Object(unittest.TestCase):
    def test_each_fault_fails_its_check(self):
        cases = [
            ("a right object", module_object(), []),
            ("another name", module_object(header=OTHER_NAME), [NAME]),
            ("the kernel's attribute", module_object(header=KERNEL_MODE), [NAME]),
            ("a writable record", module_object(info_flags=ALLOC | WRITE), [f"{check.INFO} is read-only"]),
            ("a second record beside it", module_object(second_record=True), [f"{check.INFO} holds only module_info"]),
            ("a marker of 8 bytes", module_object(marker_size=8),
             [f"{m} is 4 bytes, aligned to 4, read-only, holding a zero word" for m, _, _ in check.MARKERS]),
            ("a global label", module_object(label_bind=GLOBAL),
             [f"{label} is local, in {m} at {offset}" for m, label, offset in check.MARKERS]),
            ("no relocation of the last word", module_object(relocated=(32, 36, 40, 44)),
             [f"{check.INFO} has five relocations, at 32, 36, 40, 44 and 48",
              "word 48 is relocated against __lib_stub_bottom"]),
            ("another stack size", module_object(words=dict(WORDS, sce_newlib_stack_kb_size=512)),
             ["sce_newlib_stack_kb_size is a global writable initialised word, 0x100"]),
            ("read-only start-up words", module_object(words_flags=ALLOC),
             [f"{name} is a global writable initialised word, 0x{value:x}" for name, value in WORDS.items()]),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(failed(data, check.check_object, ""), expected)

    def test_the_heap_word_by_build(self):
        cases = [
            ("the SDK's object", module_object(words=SDK_WORDS), check.SDK, []),
            ("the device layer's, with the heap word", module_object(words=SDK_WORDS), check.DEVICE_LAYER,
             ["sce_newlib_heap_kb_size is left out"]),
        ]
        for name, data, build, expected in cases:
            with self.subTest(name):
                self.assertEqual(failed(data, check.check_object, build), expected)

    def test_a_missing_part_leaves_nothing_to_check(self):
        no_stack = dict(WORDS)
        del no_stack["sce_newlib_stack_kb_size"]
        cases = [
            ("no start-up word of the stack", module_object(words=no_stack), "",
             "no symbol sce_newlib_stack_kb_size"),
            ("the SDK's object without the heap word", module_object(), check.SDK,
             "no symbol sce_newlib_heap_kb_size"),
            ("no bottom marker of the imports", module_object(markers=check.MARKERS[:3]), "",
             "no symbol __lib_stub_bottom"),
            ("no record at all", elf([section(".text", bytes(4))], []), "", f"the object has no section {check.INFO}"),
        ]
        for name, data, build, message in cases:
            with self.subTest(name), self.assertRaisesRegex(check.Fatal, message):
                failed(data, check.check_object, build)


class Program(unittest.TestCase):
    def test_each_fault_fails_its_check(self):
        unknown_nid = [("sceCtrl", 0x40010000, [0x1F803938, 0x12345678])]
        cases = [
            ("a right program", program(), check.DEVICE_LAYER, []),
            ("a desktop build's, without records", program(imports=[]), "", []),
            ("another name", program(header=OTHER_NAME), check.DEVICE_LAYER, ["bytes 0-31 as in the object"]),
            ("another _gp", program(gp=GP + 4), check.DEVICE_LAYER, ["word 32 is the address of _gp"]),
            ("an unknown NID", program(imports=unknown_nid), check.DEVICE_LAYER,
             ["every import is a known library's NID"]),
            ("an import's other attribute", program(imports=[("sceCtrl", 0x40000000, [0x1F803938])]),
             check.DEVICE_LAYER, ["the import records' second words: 0x40010000, 0x40000000 for SysMemUserForUser"]),
            ("an export of a user library", program(export_record=(0, 0, 0x0001, 4, 1, 1)), check.DEVICE_LAYER,
             ["the system library's record: no name, version 0, attribute 0x8000, 4 words, 1 variable, 1 function"]),
            ("module_start exported at another address", program(module_start=0x14), check.DEVICE_LAYER,
             ["its table: the NIDs of module_start and module_info, then their addresses"]),
            ("the SDK's, with HOME's quit", program(imports=SDK_IMPORTS, words=SDK_WORDS), check.SDK, []),
            ("the SDK's, without the exit callback", program(imports=SDK_IMPORTS[:1], words=SDK_WORDS), check.SDK,
             ["HOME's quit imported: the callback made and registered, and the wait's check"]),
        ]
        for name, data, build, expected in cases:
            with self.subTest(name):
                self.assertEqual(failed(data, check.check_program, build), expected)


class Relocatable(unittest.TestCase):
    def test_each_fault_fails_its_check(self):
        physical = "the segment's physical address is the file offset of module_info (.rodata.sceModuleInfo)"
        relocations = ".rel.lib.ent: 1 records of the loader's types, each inside its segment and in .lib.ent"
        cases = [
            ("a right PRX", prx(), []),
            ("a plain program's type", prx(kind=ET_EXEC), ["the PRX is of the device's relocatable type, for MIPS"]),
            ("another physical address", prx(physical=0x1000), [physical, f"... which is where {check.INFO} is in the file"]),
            ("another name", prx(header=OTHER_NAME), ["module_info's bytes 0-31 as in the object"]),
            ("a relocation of a type the loader lacks", prx(relocation=(MARKERS_AT + 4, 3)), [relocations]),
            ("a relocation outside its section", prx(relocation=(0x200, 2)), [relocations]),
            ("a value from another segment", prx(relocation=(MARKERS_AT + 4, 1 << 16 | 2)), [relocations]),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.assertEqual(failed(data, check.check_relocatable, True), expected)


class Command(unittest.TestCase):
    def test_status(self):
        with tempfile.TemporaryDirectory() as scratch:
            files = {"module.o": module_object(), "qyt-tester": program(), "other": program(header=OTHER_NAME),
                     "qyt-tester.prx": prx(), "empty": b""}
            for name, data in files.items():
                with open(os.path.join(scratch, name), "wb") as stream:
                    stream.write(data)
            cases = [
                ("a right object, program and PRX", ["module.o", "qyt-tester", "qyt-tester.prx"], 0),
                ("a program with a fault", ["module.o", "other"], 1),
                ("a file that is not there", ["module.o", "missing"], 1),
                ("no program", ["module.o"], 2),
            ]
            for name, files, status in cases:
                with self.subTest(name), contextlib.redirect_stdout(io.StringIO()), \
                        contextlib.redirect_stderr(io.StringIO()):
                    check.failures = 0
                    paths = [os.path.join(scratch, f) for f in files]
                    self.assertEqual(check.main([check.DEVICE_LAYER] + paths), status)


if __name__ == "__main__":
    unittest.main()
