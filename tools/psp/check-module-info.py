#!/usr/bin/env python3
"""Checks the module declaration of qyt-tester in the compiled module.cpp
and in each program linked from it: module_info alone in its 64-byte
section, the record's bytes, its five addresses (relocations in the object,
final values in a program), the four marker sections and their labels, and
the two start-up words. With --device-layer, the programs are those of the project's own
device layer, whose export record of the system library and import records
are checked too, and which leave out the word that sizes the SDK's C library
heap; with --sdk, they are the SDK's builds, which define that word and
import the calls of HOME's quit. A
program of the device's relocatable type (a PROGRAM named *.prx, which has
no symbol table) is checked as the loader reads it:
its type, its one segment, readable and executable, whose physical address
holds module_info's file offset, relocation sections that name the section
they relocate, and records that name loaded segments and point inside them.
Prints one line per check and fails on any mismatch.

    check-module-info.py [--device-layer | --sdk] OBJECT PROGRAM...

Needs Debian's python3-pyelftools.
"""

import struct
import sys

from elftools.elf.constants import SH_FLAGS
from elftools.elf.elffile import ELFFile

INFO = ".rodata.sceModuleInfo"
HEADER = b"\x00\x00\x00\x01" + b"QYT Tester".ljust(28, b"\0")  # attribute 0, version 0 1, the name
MARKERS = [  # section, label, the label's offset in it
    (".lib.ent.top", "__lib_ent_top", 4),  # top labels behind the zero word
    (".lib.ent.btm", "__lib_ent_bottom", 0),  # bottom labels at the start
    (".lib.stub.top", "__lib_stub_top", 4),
    (".lib.stub.btm", "__lib_stub_bottom", 0),
]
STARTUP_WORDS = [("sce_newlib_attribute", 0x80000000), ("sce_newlib_stack_kb_size", 256)]
# The size of the SDK's C library heap, in KiB: defined in the SDK's builds,
# left out of the device layer's, which has no such heap.
HEAP_WORD = ("sce_newlib_heap_kb_size", 64)
DEVICE_LAYER, SDK = "--device-layer", "--sdk"

# The system library's export record: no name, version 0, attribute 0x8000,
# 4 words, one variable, one function; then its table: the NIDs of
# module_start and module_info, then their addresses.
EXPORT_RECORD = (0, 0, 0x8000, 4, 1, 1)
NID_MODULE_START, NID_MODULE_INFO = 0xD632ACDB, 0xF01D73A7
# The second word of an import record (attribute, version 0) as the
# platform's stub files write it, and each library's functions by NID.
IMPORT_WORD = 0x40010000
IMPORT_WORDS = {"SysMemUserForUser": 0x40000000}
NIDS = {
    "SysMemUserForUser": {0xA291F107},
    "LoadExecForUser": {0x05572A5F, 0x4AC57943},
    "scePower": {0x737486F2, 0xFEE03A2F},
    "sceCtrl": {0x1F803938, 0x6A2774F3, 0x1F4011E6},
    "sceDisplay": {0x0E20F177, 0x289D82FE, 0x984C27E7},
    "ThreadManForUser": {0x446D8DE6, 0xF475845D, 0xAA73C935, 0x809CE29B, 0x9ACE131E, 0xCEADEB47, 0xE81CAF8F, 0x349D6D6C},
    "IoFileMgrForUser": {0x42EC03AC},
    "StdioForUser": {0xA6BAB2E9},
}
# HOME's quit: sceKernelCreateCallback, sceKernelRegisterExitCallback and
# sceKernelCheckCallback.
HOME_QUIT_IMPORTS = [("ThreadManForUser", 0xE81CAF8F), ("LoadExecForUser", 0x4AC57943),
                     ("ThreadManForUser", 0x349D6D6C)]

ET_PSP_PRX = 0xFFA0
PF_READ_EXECUTE = 5
SHF_INFO_LINK = 0x40
SHT_PSP_RELOCATIONS = 0x700000A0
R_MIPS_32 = 2
# Those the device's loader applies; type 0 it skips.
LOADER_RELOCATION_TYPES = {0, 2, 4, 5, 6}

failures = 0


def check(description, actual, expected):
    global failures
    if actual == expected:
        print(f"ok      {description}")
    else:
        print(f"FAILED  {description}: found {actual!r}, expected {expected!r}")
        failures += 1


class Fatal(Exception):
    """A failure that leaves nothing more to check in the file."""


def flags_of(section):
    flags = section["sh_flags"]
    if not flags & SH_FLAGS.SHF_ALLOC:
        return "not allocated"
    if flags & (SH_FLAGS.SHF_WRITE | SH_FLAGS.SHF_EXECINSTR):
        return "writable or executable"
    return "read-only"


def writable(section):
    wanted = SH_FLAGS.SHF_ALLOC | SH_FLAGS.SHF_WRITE
    return "writable" if section["sh_flags"] & wanted == wanted else "not writable"


def symbols(elf):
    table = elf.get_section_by_name(".symtab")
    return list(table.iter_symbols()) if table else []


def symbol(elf, name):
    found = [s for s in symbols(elf) if s.name == name]
    if not found:
        raise Fatal(f"no symbol {name}")
    return found[0]


def section_of(elf, sym):
    index = sym["st_shndx"]
    return elf.get_section(index) if isinstance(index, int) else None


def word(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def memory(elf, address, size):
    """The bytes at `address` in a program, from the section that holds them."""
    for section in elf.iter_sections():
        start = section["sh_addr"]
        if section["sh_flags"] & SH_FLAGS.SHF_ALLOC and start <= address and address + size <= start + section["sh_size"]:
            return section.data()[address - start:address - start + size]
    raise Fatal(f"nothing loaded at 0x{address:x}")


def startup_word(elf, name, read):
    sym = symbol(elf, name)
    section = section_of(elf, sym)
    return (sym["st_info"]["bind"], sym["st_info"]["type"], sym["st_size"], section["sh_type"], writable(section),
            word(read(sym, section), 0))


def check_startup_words(elf, read, build):
    for name, value in STARTUP_WORDS + ([HEAP_WORD] if build == SDK else []):
        check(f"{name} is a global writable initialised word, 0x{value:x}", startup_word(elf, name, read),
              ("STB_GLOBAL", "STT_OBJECT", 4, "SHT_PROGBITS", "writable", value))
    if build == DEVICE_LAYER:
        check(f"{HEAP_WORD[0]} is left out", [s.name for s in symbols(elf) if s.name == HEAP_WORD[0]], [])


# --- The object ---------------------------------------------------------------

def check_object(elf, build):
    info = elf.get_section_by_name(INFO)
    if info is None:
        raise Fatal(f"the object has no section {INFO}")
    check(f"{INFO} is PROGBITS", info["sh_type"], "SHT_PROGBITS")
    check(f"{INFO} is 64 bytes", info["sh_size"], 64)
    check(f"{INFO} is aligned to 16", info["sh_addralign"], 16)
    check(f"{INFO} is read-only", flags_of(info), "read-only")
    info_index = elf.get_section_index(INFO)
    check(f"{INFO} holds only module_info",
          [s.name for s in symbols(elf) if s["st_shndx"] == info_index and s["st_info"]["type"] != "STT_SECTION"],
          ["module_info"])
    record = symbol(elf, "module_info")
    check("module_info is a global object", (record["st_info"]["bind"], record["st_info"]["type"]),
          ("STB_GLOBAL", "STT_OBJECT"))
    check("module_info starts the section", record["st_value"], 0)
    check("module_info is 52 bytes", record["st_size"], 52)

    data = info.data()
    if len(data) < 64:
        raise Fatal(f"{INFO} holds only {len(data)} bytes")
    check('bytes 0-31: attribute 0, version 0 1, "QYT Tester", 18 zeros', data[:32], HEADER)
    check("bytes 52-63 are zero", data[52:64], bytes(12))

    relocations = elf.get_section_by_name(".rel" + INFO)
    records = list(relocations.iter_relocations()) if relocations else []
    check(f"{INFO} has five relocations, at 32, 36, 40, 44 and 48", [r["r_offset"] for r in records],
          [32, 36, 40, 44, 48])
    check("they are all R_MIPS_32", {r["r_info_type"] for r in records}, {R_MIPS_32})
    table = elf.get_section(relocations["sh_link"]) if relocations else None

    # "name section value+addend"; the assembler may name a local label's
    # section in place of the label, which comes to the same address.
    def target(offset):
        found = [r for r in records if r["r_offset"] == offset]
        if not found:
            return "none"
        sym = table.get_symbol(found[0]["r_info_sym"])
        section = section_of(elf, sym)
        name = "label-or-section" if sym["st_info"]["type"] == "STT_SECTION" else sym.name
        return name, section.name if section else "none", sym["st_value"] + word(data, offset)

    check("word 32 is relocated against _gp, addend 0", target(32), ("_gp", "none", 0))
    gp = symbol(elf, "_gp")
    check("_gp is an undefined global", (gp["st_shndx"], gp["st_info"]["bind"]), ("SHN_UNDEF", "STB_GLOBAL"))
    for i, (marker, label, offset) in enumerate(MARKERS):
        sym = symbol(elf, label)
        check(f"{label} is local, in {marker} at {offset}",
              (sym["st_info"]["bind"], section_of(elf, sym).name, sym["st_value"]), ("STB_LOCAL", marker, offset))
        found = target(36 + 4 * i)
        if found != "none" and found[0] == label:
            found = ("label-or-section",) + found[1:]
        check(f"word {36 + 4 * i} is relocated against {label}", found, ("label-or-section", marker, offset))

    for marker, _, _ in MARKERS:
        section = elf.get_section_by_name(marker)
        if section is None:
            raise Fatal(f"the object has no section {marker}")
        check(f"{marker} is 4 bytes, aligned to 4, read-only, holding a zero word",
              (section["sh_size"], section["sh_addralign"], flags_of(section), section.data()),
              (4, 4, "read-only", bytes(4)))

    check_startup_words(elf, lambda sym, section: section.data()[sym["st_value"]:sym["st_value"] + 4], build)


# --- The export and import records of a device program -------------------------

def text_at(elf, address):
    data = b""
    while not data.endswith(b"\0"):
        data += memory(elf, address + len(data), 1)
    return data[:-1].decode()


def check_exports(elf, record_address, module_start):
    start, end = (word(memory(elf, record_address + at, 4), 0) for at in (36, 40))
    check("the export table holds one record of 16 bytes", end - start, 16)
    if end - start != 16:
        return
    record = memory(elf, start, 16)
    fields = struct.unpack_from("<IHHBBH", record)
    check("the system library's record: no name, version 0, attribute 0x8000, 4 words, 1 variable, 1 function",
          fields, EXPORT_RECORD)
    table = struct.unpack("<4I", memory(elf, word(record, 12), 16))
    check("its table: the NIDs of module_start and module_info, then their addresses", table,
          (NID_MODULE_START, NID_MODULE_INFO, module_start, record_address))
    holder = [s.name for s in elf.iter_sections() if s["sh_flags"] & SH_FLAGS.SHF_ALLOC
              and s["sh_addr"] <= word(record, 12) < s["sh_addr"] + s["sh_size"]]
    check("the table is in .rodata.sceResident", holder, [".rodata.sceResident"])


def import_records(elf, record_address):
    """Each import record as (library, second word, third word, its NIDs)."""
    start, end = (word(memory(elf, record_address + at, 4), 0) for at in (44, 48))
    check("the import table is whole records of 20 bytes", (end - start) % 20, 0)
    for at in range(start, end - end % 20, 20):
        name_at, second, third, nids_at, _ = struct.unpack("<5I", memory(elf, at, 20))
        yield (text_at(elf, name_at), second, third,
               struct.unpack(f"<{third >> 16}I", memory(elf, nids_at, 4 * (third >> 16))))


def check_imports(elf, record_address):
    words, unknown, lengths = {}, [], []
    for library, second, third, nids in import_records(elf, record_address):
        words[library] = f"0x{second:08x}"
        lengths.append(third & 0xFFFF)
        unknown += [f"{library} 0x{nid:08x}" for nid in nids if nid not in NIDS.get(library, ())]
    check("every import record is 5 words, of no variables", set(lengths), {5})
    check("the import records' second words: 0x40010000, 0x40000000 for SysMemUserForUser", words,
          {library: f"0x{IMPORT_WORDS.get(library, IMPORT_WORD):08x}" for library in words})
    check("every import is a known library's NID", unknown, [])


def check_home_quit_imports(elf, record_address):
    """The SDK's builds import whatever the SDK's libraries call; of those,
    the calls of HOME's quit must be there."""
    imported = {(library, nid) for library, _, _, nids in import_records(elf, record_address) for nid in nids}
    check("HOME's quit imported: the callback made and registered, and the wait's check",
          sorted(f"{library} 0x{nid:08x}" for library, nid in HOME_QUIT_IMPORTS if (library, nid) in imported),
          sorted(f"{library} 0x{nid:08x}" for library, nid in HOME_QUIT_IMPORTS))


# --- A linked program -----------------------------------------------------------

def check_program(elf, build):
    record = symbol(elf, "module_info")
    address = record["st_value"]
    check("module_info is a global object of 52 bytes",
          (record["st_info"]["bind"], record["st_info"]["type"], record["st_size"]), ("STB_GLOBAL", "STT_OBJECT", 52))
    check("module_info is aligned to 16", address % 16, 0)
    holder = section_of(elf, record)
    check(f"module_info is read-only (in {holder.name})", flags_of(holder), "read-only")
    # Where the link keeps the section's name, the loader reads the record at
    # its start: a second record linked in (from another module declaration)
    # would sit there too.
    if holder.name == INFO:
        check(f"module_info is alone in {INFO}, 64 bytes", (address - holder["sh_addr"], holder["sh_size"]), (0, 64))

    linked = memory(elf, address, 64)
    check("bytes 0-31 as in the object", linked[:32], HEADER)
    check("bytes 52-63 are zero", linked[52:64], bytes(12))
    check("word 32 is the address of _gp", word(linked, 32), symbol(elf, "_gp")["st_value"])
    for i, (marker, _, offset) in enumerate(MARKERS):
        section = elf.get_section_by_name(marker)
        start = section["sh_addr"] if section else 0
        check(f"word {36 + 4 * i} is the start of {marker} plus {offset}", word(linked, 36 + 4 * i), start + offset)
    for marker, _, _ in MARKERS:
        section = elf.get_section_by_name(marker)
        check(f"{marker} is 4 bytes, read-only, holding zero",
              (section["sh_size"], flags_of(section), section.data()) if section else "missing",
              (4, "read-only", bytes(4)))
    check_startup_words(elf, lambda sym, section: memory(elf, sym["st_value"], 4), build)
    if build == DEVICE_LAYER:
        check_exports(elf, address, symbol(elf, "module_start")["st_value"])
        check_imports(elf, address)
    if build == SDK:
        check_home_quit_imports(elf, address)


def check_relocatable(elf, device_layer):
    check("the PRX is of the device's relocatable type, for MIPS", (elf["e_type"], elf["e_machine"]),
          (ET_PSP_PRX, "EM_MIPS"))
    check("the PRX has no symbol table", [s.name for s in elf.iter_sections() if s.name in (".symtab", ".strtab")],
          [])
    info = elf.get_section_by_name(INFO)
    if info is None:
        raise Fatal(f"the PRX has no section {INFO}")
    module_info_address = info["sh_addr"]
    segments = list(elf.iter_segments())
    first = segments[0]
    check("one segment, loaded from address 0, readable and executable, aligned to 16",
          (len(segments), first["p_type"], first["p_vaddr"], first["p_flags"], first["p_align"]),
          (1, "PT_LOAD", 0, PF_READ_EXECUTE, 16))
    check(f"the segment's physical address is the file offset of module_info ({INFO})",
          first["p_paddr"], first["p_offset"] + module_info_address - first["p_vaddr"])
    check(f"... which is where {INFO} is in the file", first["p_paddr"], info["sh_offset"])
    linked = memory(elf, module_info_address, 64)
    check("module_info's bytes 0-31 as in the object", linked[:32], HEADER)
    if device_layer:
        # The link makes module_start the entry point, and the PRX keeps it.
        check_exports(elf, module_info_address, elf["e_entry"])
        check_imports(elf, module_info_address)

    leftovers = [s.name for s in elf.iter_sections() if s["sh_type"] == "SHT_REL"
                 and elf.get_section(s["sh_info"])["sh_flags"] & SH_FLAGS.SHF_ALLOC]
    check("no relocations of a loaded section are left in the linker's form", leftovers, [])
    relocation_sections = [s for s in elf.iter_sections() if s["sh_type"] == SHT_PSP_RELOCATIONS]
    check("the PRX has relocation sections of the loader's type", bool(relocation_sections), True)
    for section in relocation_sections:
        relocated = elf.get_section(section["sh_info"])
        check(f"{section.name}: flags SHF_INFO_LINK, link 0, entry size 8, for a loaded section",
              (section["sh_flags"], section["sh_link"], section["sh_entsize"],
               bool(relocated["sh_flags"] & SH_FLAGS.SHF_ALLOC)), (SHF_INFO_LINK, 0, 8, True))
        data = section.data()
        problems = []
        for at in range(0, len(data), 8):
            r_offset, r_info = struct.unpack_from("<II", data, at)
            kind, place_segment, value_segment = r_info & 0xFF, r_info >> 8 & 0xFF, r_info >> 16 & 0xFF
            if kind == 0:
                continue
            if kind not in LOADER_RELOCATION_TYPES:
                problems.append(f"type {kind} at 0x{r_offset:x}")
            elif place_segment >= len(segments) or segments[place_segment]["p_type"] != "PT_LOAD":
                problems.append(f"segment {place_segment} at 0x{r_offset:x} is not a loaded one")
            elif value_segment != 0:
                problems.append(f"the value at 0x{r_offset:x} counts from segment {value_segment}, not 0")
            else:
                segment = segments[place_segment]
                address = segment["p_vaddr"] + r_offset
                if r_offset + 4 > segment["p_filesz"]:
                    problems.append(f"0x{r_offset:x} lies outside segment {place_segment}")
                elif not relocated["sh_addr"] <= address < relocated["sh_addr"] + relocated["sh_size"]:
                    problems.append(f"0x{r_offset:x} lies outside {relocated.name}")
        check(f"{section.name}: {len(data) // 8} records of the loader's types, each inside its segment and in "
              f"{relocated.name}", problems, [])


def main(arguments):
    build = arguments[0] if arguments[:1] in ([DEVICE_LAYER], [SDK]) else ""
    arguments = arguments[bool(build):]
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for number, path in enumerate(arguments):
        print(f"== {'program' if number else 'object'}: {path}")
        try:
            with open(path, "rb") as stream:
                elf = ELFFile(stream)
                if number == 0:
                    check_object(elf, build)
                elif path.endswith(".prx"):
                    check_relocatable(elf, build == DEVICE_LAYER)
                else:
                    check_program(elf, build)
        except (OSError, Fatal) as problem:
            print(f"FAILED  {problem}", flush=True)
            print("module declaration: FAILED", file=sys.stderr)
            return 1
    sys.stdout.flush()
    if failures:
        print(f"module declaration: {failures} check(s) FAILED", file=sys.stderr)
        return 1
    print("module declaration: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
