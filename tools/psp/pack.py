#!/usr/bin/env python3
"""Packs the tester's module for the device.

    pack.py prx LINKED OUTPUT       the relocatable module (PRX) from a program
                                    linked at 0 with its relocations kept (ld -q)
    pack.py pbp [--no-memsize] TITLE ICON MODULE OUTPUT
                                    EBOOT.PBP: PARAM.SFO with TITLE and MEMSIZE
                                    1 (the larger user memory; left out with
                                    --no-memsize), ICON (a 144x80 PNG) as
                                    ICON0.PNG, and MODULE (a PRX or a plain
                                    program) as DATA.PSP

Exits with status 1 and a message when the linked program is not what the
loader can relocate.
"""

import collections
import struct
import sys

# --- The relocatable module ---------------------------------------------------
#
# The loader takes a PRX as an ELF of its own type whose relocation sections,
# of their own type too, name segments in place of symbols: r_offset counts
# from the start of the segment that holds the place, bits 8-15 of r_info name
# that segment and bits 16-23 the segment whose load address is added to the
# value. ld -q leaves values counted from address 0, so that is segment 0.
#
# The file is the platform's own PRX maker's, byte for byte, part by part
# with no gap but those named: the ELF header; the one program header; the
# image at 0x60 (the maker reserves a section header's size after the ELF
# header, not a program header's, and rounds down to 16), each loaded section
# at its address from there, as long as the highest end of a section with
# bytes, rounded up to 4; the section headers, the empty first one, the
# loaded sections and their relocations in the program's order, the names
# last; the relocation records of those sections, one section after another;
# then the names: a NUL for the empty first section, each section's name,
# NULs up to a multiple of 4, and the names' own. A section without bytes
# starts where the image ends, and no section links to another. The symbol
# table is left out. The segment is readable and executable, the relocation
# sections name the section they relocate (SHF_INFO_LINK).
#
# No PRX maker runs here: pack_test.py writes that layout out again, field by
# field, against a small linked program, and the module checks read the
# project's PRX as the loader does (docs/device.md).

ELF_HEADER = struct.Struct("<16sHHIIIIIHHHHHH")
PROGRAM_HEADER = struct.Struct("<IIIIIIII")
SECTION_HEADER = struct.Struct("<IIIIIIIIII")
SYMBOL = struct.Struct("<IIIBBH")
RELOCATION = struct.Struct("<II")

ElfHeader = collections.namedtuple("ElfHeader", "ident type machine version entry phoff shoff flags ehsize "
                                   "phentsize phnum shentsize shnum shstrndx")
ProgramHeader = collections.namedtuple("ProgramHeader", "type offset vaddr paddr filesz memsz flags align")
SectionHeader = collections.namedtuple("SectionHeader", "name type flags addr offset size link info addralign entsize")

ELF_MAGIC = b"\x7fELF\x01\x01"  # 32-bit, little-endian
EM_MIPS = 8
ET_EXEC = 2
ET_PSP_PRX = 0xFFA0
PT_LOAD = 1
PF_READ_EXECUTE = 5
SHT_PROGBITS = 1
SHT_STRTAB = 3
SHT_NOBITS = 8
SHT_REL = 9
SHF_ALLOC = 2
SHF_INFO_LINK = 0x40
SHN_ABS = 0xFFF1
SHT_PSP_RELOCATIONS = 0x700000A0
IMAGE_ALIGNMENT = 16

R_MIPS_NONE = 0
# The types the loader applies: a word, a jump target, the high and the low
# half of an address.
RELOCATED_TYPES = {2: "R_MIPS_32", 4: "R_MIPS_26", 5: "R_MIPS_HI16", 6: "R_MIPS_LO16"}

MODULE_INFO_SECTION = ".rodata.sceModuleInfo"
SECTION_NAMES = ".shstrtab"


class PackError(Exception):
    pass


def read_segments(elf, header):
    return [ProgramHeader(*PROGRAM_HEADER.unpack_from(elf, header.phoff + i * header.phentsize))
            for i in range(header.phnum)]


def read_sections(elf, header):
    """The section headers, each with its name."""
    sections = [SectionHeader(*SECTION_HEADER.unpack_from(elf, header.shoff + i * header.shentsize))
                for i in range(header.shnum)]
    names = sections[header.shstrndx].offset if sections else 0

    def name_of(section):
        start = names + section.name
        return elf[start:elf.index(b"\0", start)].decode()

    return [(name_of(section), section) for section in sections]


def segment_holding(segment, address):
    if not segment.vaddr <= address < segment.vaddr + segment.filesz:
        raise PackError(f"a relocation at 0x{address:x} lies in no loaded segment")
    return 0, address - segment.vaddr


def symbol_is_absolute(elf, symbol_table, index):
    shndx = SYMBOL.unpack_from(elf, symbol_table.offset + index * SYMBOL.size)[5]
    return shndx == SHN_ABS


# One record for the loader. A relocation against an absolute symbol already
# holds its final value and becomes one of type 0, which the loader skips.
def device_relocation(elf, segment, symbol_table, r_offset, r_info, section_name):
    kind, symbol = r_info & 0xFF, r_info >> 8
    if kind == R_MIPS_NONE or symbol_is_absolute(elf, symbol_table, symbol):
        return RELOCATION.pack(0, R_MIPS_NONE)
    if kind not in RELOCATED_TYPES:
        raise PackError(f"relocation type {kind} at 0x{r_offset:x} in {section_name} is not one the loader applies")
    number, offset = segment_holding(segment, r_offset)
    return RELOCATION.pack(offset, kind | number << 8 | 0 << 16)


def device_relocations(elf, segment, sections, section, name):
    symbol_table = sections[section.link][1]
    return b"".join(
        device_relocation(elf, segment, symbol_table, *RELOCATION.unpack_from(elf, section.offset + at), name)
        for at in range(0, section.size, RELOCATION.size))


def relocatable_module(linked):
    """The PRX made from a program linked at 0 with ld -q."""
    elf = bytes(linked)
    if not elf.startswith(ELF_MAGIC):
        raise PackError("not a 32-bit little-endian ELF file")
    header = ElfHeader(*ELF_HEADER.unpack_from(elf, 0))
    if header.type != ET_EXEC or header.machine != EM_MIPS:
        raise PackError("not a linked MIPS program")
    segments = read_segments(elf, header)
    sections = read_sections(elf, header)
    if len(segments) != 1 or segments[0].type != PT_LOAD or segments[0].vaddr != 0:
        raise PackError("the program is not one loaded segment at address 0")
    segment = segments[0]
    if MODULE_INFO_SECTION not in [name for name, _ in sections]:
        raise PackError(f"no section {MODULE_INFO_SECTION}")

    # What is kept, in the program's order: the empty first section, the
    # loaded ones, the relocations of those.
    kept = [0] + [number for number, (_, section) in enumerate(sections) if section.flags & SHF_ALLOC or
                  section.type == SHT_REL and sections[section.info][1].flags & SHF_ALLOC]
    new_number = {old: new for new, old in enumerate(kept)}

    image_at = (ELF_HEADER.size + SECTION_HEADER.size + IMAGE_ALIGNMENT - 1) // IMAGE_ALIGNMENT * IMAGE_ALIGNMENT
    image_size = max((section.addr + section.size for _, section in sections if section.type == SHT_PROGBITS and
                      section.flags & SHF_ALLOC), default=0)
    image = bytearray(image_size + -image_size % 4)
    sections_at = image_at + len(image)
    relocations_at = sections_at + (len(kept) + 1) * SECTION_HEADER.size
    relocations = b""
    names = b"\0"  # the empty first section's name
    headers = [SectionHeader(0, 0, 0, 0, 0, 0, 0, 0, 0, 0)]
    for old in kept[1:]:
        name, section = sections[old]
        name_at = len(names)
        names += name.encode() + b"\0"
        if section.type == SHT_REL:
            records = device_relocations(elf, segment, sections, section, name)
            headers.append(SectionHeader(name_at, SHT_PSP_RELOCATIONS, SHF_INFO_LINK, 0,
                                         relocations_at + len(relocations), len(records), 0,
                                         new_number[section.info], 4, RELOCATION.size))
            relocations += records
        else:
            if section.type != SHT_NOBITS:
                image[section.addr:section.addr + section.size] = elf[section.offset:section.offset + section.size]
            offset = sections_at if section.type == SHT_NOBITS else image_at + section.addr
            headers.append(section._replace(name=name_at, offset=offset, link=0))
    names = padded_to_word(names)
    names_at = relocations_at + len(relocations)
    headers.append(SectionHeader(len(names), SHT_STRTAB, 0, 0, names_at, len(names) + len(SECTION_NAMES) + 1,
                                 0, 0, 1, 0))
    names += SECTION_NAMES.encode() + b"\0"

    module_info = next(section for name, section in sections if name == MODULE_INFO_SECTION)
    # The loader finds module_info by its section's name, or else by its file
    # offset, kept in the segment's physical address.
    program_header = segment._replace(offset=image_at, paddr=image_at + module_info.addr, flags=PF_READ_EXECUTE,
                                      align=IMAGE_ALIGNMENT)
    elf_header = header._replace(type=ET_PSP_PRX, phoff=ELF_HEADER.size, shoff=sections_at,
                                 ehsize=ELF_HEADER.size, phentsize=PROGRAM_HEADER.size, phnum=1,
                                 shentsize=SECTION_HEADER.size, shnum=len(headers), shstrndx=len(headers) - 1)
    start = ELF_HEADER.pack(*elf_header) + PROGRAM_HEADER.pack(*program_header)
    return (start + bytes(image_at - len(start)) + image +
            b"".join(SECTION_HEADER.pack(*section) for section in headers) + relocations + names)


# --- PARAM.SFO and EBOOT.PBP -------------------------------------------------

SFO_MAGIC = b"\0PSF"
SFO_VERSION = 0x00000101
SFO_HEADER = struct.Struct("<4sIIII")
SFO_ENTRY = struct.Struct("<HHIII")
SFO_TEXT = 0x0204  # UTF-8, with its closing zero
SFO_NUMBER = 0x0404  # u32

# What the system reads of a program on the memory stick. DISC_ID is the
# program's own: the usual four letters and five digits. MEMSIZE 1 asks for
# the larger user memory, as the SDK's tools write it: the PSP-2000 and later
# grant it, the PSP-1000 has none to give.
def program_parameters(title, memsize=True):
    parameters = {
        "BOOTABLE": 1,
        "CATEGORY": "MG",  # a memory-stick game
        "DISC_ID": "QYTT00001",
        "DISC_VERSION": "1.00",
        "MEMSIZE": 1,
        "PARENTAL_LEVEL": 1,
        "PSP_SYSTEM_VER": "1.00",
        "REGION": 0x8000,
        "TITLE": title,
    }
    if not memsize:
        del parameters["MEMSIZE"]
    return parameters


def padded_to_word(data):
    return data + b"\0" * (-len(data) % 4)


def param_sfo(parameters):
    """PARAM.SFO: the index, the keys, then the values, in key order."""
    keys = sorted(parameters)
    key_table = b""
    data_table = b""
    index = b""
    for key in keys:
        value = parameters[key]
        if isinstance(value, int):
            data, kind = struct.pack("<I", value), SFO_NUMBER
        else:
            data, kind = value.encode() + b"\0", SFO_TEXT
        index += SFO_ENTRY.pack(len(key_table), kind, len(data), len(padded_to_word(data)), len(data_table))
        key_table += key.encode() + b"\0"
        data_table += padded_to_word(data)
    key_table = padded_to_word(key_table)
    key_start = SFO_HEADER.size + len(index)
    header = SFO_HEADER.pack(SFO_MAGIC, SFO_VERSION, key_start, key_start + len(key_table), len(keys))
    return header + index + key_table + data_table


PBP_MAGIC = b"\0PBP"
PBP_VERSION = 0x00010000
PBP_PARTS = ("PARAM.SFO", "ICON0.PNG", "ICON1.PMF", "PIC0.PNG", "PIC1.PNG", "SND0.AT3", "DATA.PSP", "DATA.PSAR")
PBP_HEADER = struct.Struct("<4sI8I")


def eboot(parts):
    """EBOOT.PBP of the parts given by name; an absent part has no bytes."""
    offsets = []
    body = b""
    for name in PBP_PARTS:
        offsets.append(PBP_HEADER.size + len(body))
        body += parts.get(name, b"")
    return PBP_HEADER.pack(PBP_MAGIC, PBP_VERSION, *offsets) + body


# --- Command line --------------------------------------------------------------

def main(arguments):
    try:
        if len(arguments) == 3 and arguments[0] == "prx":
            with open(arguments[1], "rb") as linked:
                output = relocatable_module(linked.read())
        elif arguments[:1] == ["pbp"] and len(arguments) == 5 + (arguments[1:2] == ["--no-memsize"]):
            title, icon, module = arguments[-4:-1]
            with open(icon, "rb") as picture, open(module, "rb") as program:
                sfo = param_sfo(program_parameters(title, memsize=len(arguments) == 5))
                output = eboot({"PARAM.SFO": sfo, "ICON0.PNG": picture.read(), "DATA.PSP": program.read()})
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
        with open(arguments[-1], "wb") as out:
            out.write(output)
    except (OSError, PackError, struct.error) as problem:
        print(f"pack.py: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
