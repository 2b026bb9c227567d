#!/usr/bin/env bash
# Checks the module declaration of the 32-bit MIPS build of qyt-tester in the
# compiled main.cpp and in the linked program: module_info alone in its
# 64-byte section, the record's bytes, its five addresses (relocations in the
# object, final values in the program), the four marker sections and their
# labels, and the two start-up words. Prints one line per check and fails on
# any mismatch.
#
#   check-module-info.sh OBJECT PROGRAM
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 OBJECT PROGRAM" >&2
    exit 2
fi
object=$1
program=$2
READELF=mipsel-linux-gnu-readelf
OBJDUMP=mipsel-linux-gnu-objdump
for file in "$object" "$program"; do
    [ -f "$file" ] || { echo "check-module-info: no file $file" >&2; exit 1; }
done

failures=0
# A failure that leaves nothing more to check.
fatal() {  # DESCRIPTION
    echo "FAILED  $1"
    echo "module declaration: FAILED" >&2
    exit 1
}

check() {  # DESCRIPTION ACTUAL EXPECTED
    if [ "$2" = "$3" ]; then
        echo "ok      $1"
    else
        echo "FAILED  $1: found '$2', expected '$3'"
        failures=$((failures + 1))
    fi
}

# --- Reading the files ------------------------------------------------------

# "index name type address offset size flags alignment", one line per section
# ("-" for no flags).
sections() {
    "$READELF" -SW "$1" | awk '
        /^ *\[ *[0-9]+\]/ {
            line = $0
            sub(/^ *\[ */, "", line)
            number = line
            sub(/\].*/, "", number)
            sub(/^[0-9]+\] */, "", line)
            n = split(line, f, " ")
            if (n == 10) flags = f[7]; else if (n == 9) flags = "-"; else next
            print number, f[1], f[2], f[3], f[4], f[5], flags, f[n]
        }'
}

# "number value size type bind section name", one line per named symbol.
symbols() {
    "$READELF" -sW "$1" | awk '$1 ~ /^[0-9]+:$/ && NF >= 8 { sub(/:/, "", $1); print $1, $2, $3, $4, $5, $(NF-1), $NF }'
}

section_field() {  # FILE NAME FIELD(1-8)
    sections "$1" | awk -v name="$2" -v field="$3" '$2 == name { print $field; found = 1 } END { if (!found) print "missing" }'
}

section_name() {  # FILE INDEX
    sections "$1" | awk -v index_="$2" '$1 == index_ { print $2; found = 1 } END { if (!found) print "none" }'
}

symbol_field() {  # FILE NAME FIELD(1-7)
    symbols "$1" | awk -v name="$2" -v field="$3" '$7 == name { print $field; found = 1 } END { if (!found) print "missing" }'
}

symbol_by_number() {  # FILE NUMBER: the symbol's line
    symbols "$1" | awk -v number="$2" '$1 == number'
}

# The hexadecimal bytes of objdump -s output, in memory order.
dump_hex() {
    awk '/^ [0-9a-f]+ / { sub(/^ [0-9a-f]+ /, ""); part = substr($0, 1, 35); gsub(/ /, "", part); printf "%s", part }'
}

section_hex() {  # FILE SECTION
    "$OBJDUMP" -s -j "$2" "$1" | dump_hex
}

memory_hex() {  # FILE ADDRESS(hex) LENGTH
    local start=$((16#$2))
    "$OBJDUMP" -s --start-address="$start" --stop-address="$((start + $3))" "$1" | dump_hex
}

bytes_of() {  # HEX OFFSET LENGTH
    echo "${1:$(($2 * 2)):$(($3 * 2))}"
}

word_at() {  # HEX OFFSET: the little-endian word there, as 8 hexadecimal digits
    local bytes
    bytes=$(bytes_of "$1" "$2" 4)
    echo "${bytes:6:2}${bytes:4:2}${bytes:2:2}${bytes:0:2}"
}

# The value of hexadecimal digits; anything else is passed on as it is, so
# that it shows in the check that compares it.
number() {  # HEX
    if [[ $1 =~ ^[0-9a-fA-F]+$ ]]; then echo $((16#$1)); else echo "$1"; fi
}

hex8() {  # NUMBER
    printf '%08x' "$1"
}

zeros() {  # COUNT: that many zero bytes in hexadecimal
    printf '%0*d' $(($1 * 2)) 0
}

read_only() {  # FLAGS: allocated, not writable, not executable
    case $1 in *W* | *X*) echo "writable or executable ($1)" ;; *A*) echo "read-only" ;; *) echo "not allocated ($1)" ;; esac
}

writable() {  # FLAGS
    case $1 in *A*W* | *W*A*) echo "writable" ;; *) echo "not writable ($1)" ;; esac
}

# --- The expected record ----------------------------------------------------

name_hex=$(printf 'QYT Tester' | od -An -tx1 -v | tr -d ' \n')
header_hex="00000001${name_hex}$(zeros 18)"
markers=(.lib.ent.top .lib.ent.btm .lib.stub.top .lib.stub.btm)
labels=(__lib_ent_top __lib_ent_bottom __lib_stub_top __lib_stub_bottom)
label_offsets=(4 0 4 0)  # top labels behind the zero word, bottom labels at the start

# --- The object -------------------------------------------------------------

echo "== object: $object"
info=.rodata.sceModuleInfo
[ "$(section_field "$object" $info 1)" != missing ] || fatal "the object has no section $info"
check "$info is PROGBITS" "$(section_field "$object" $info 3)" PROGBITS
check "$info is 64 bytes" "$(number "$(section_field "$object" $info 6)")" 64
check "$info is aligned to 16" "$(section_field "$object" $info 8)" 16
check "$info is read-only" "$(read_only "$(section_field "$object" $info 7)")" read-only
info_index=$(section_field "$object" $info 1)
check "$info holds only module_info" \
    "$(symbols "$object" | awk -v s="$info_index" '$6 == s && $4 != "SECTION" { print $7 }' | paste -sd,)" module_info
check "module_info is a global object" \
    "$(symbol_field "$object" module_info 5) $(symbol_field "$object" module_info 4)" "GLOBAL OBJECT"
check "module_info starts the section" "$(symbol_field "$object" module_info 2)" 00000000
check "module_info is 52 bytes" "$(symbol_field "$object" module_info 3)" 52

record=$(section_hex "$object" $info)
[ ${#record} -ge 128 ] || fatal "$info holds only ${#record} hexadecimal digits"
check "bytes 0-31: attribute 0, version 0 1, \"QYT Tester\", 18 zeros" "$(bytes_of "$record" 0 32)" "$header_hex"
check "bytes 52-63 are zero" "$(bytes_of "$record" 52 12)" "$(zeros 12)"

relocations=$("$READELF" -rW "$object" | awk -v s=".rel$info" '
    /^Relocation section/ { inside = index($0, "'"'"'" s "'"'"'") > 0; next }
    inside && $1 ~ /^[0-9a-f]+$/ { print $1, $2, $3 }')
check "$info has five relocations, at 32, 36, 40, 44 and 48" \
    "$(echo "$relocations" | awk '{ print $1 }' | paste -sd,)" "00000020,00000024,00000028,0000002c,00000030"
check "they are all R_MIPS_32" "$(echo "$relocations" | awk '{ print $3 }' | sort -u)" R_MIPS_32

# The symbol and in-place addend of the relocation at OFFSET, as "name
# section value+addend" (the assembler may name a local label's section in
# place of the label).
relocation_target() {  # OFFSET
    local info_word symbol
    info_word=$(echo "$relocations" | awk -v o="$(hex8 "$1")" '$1 == o { print $2 }')
    [ -n "$info_word" ] || { echo "none"; return; }
    symbol=$(symbol_by_number "$object" $((16#$info_word >> 8)))
    read -r _ value _ type _ index name <<<"$symbol"
    local target=$((16#$value + 16#$(word_at "$record" "$1")))
    if [ "$type" = SECTION ]; then name=label-or-section; fi
    echo "$name $(section_name "$object" "$index") $target"
}

# How the relocation at OFFSET reads: "SYMBOL+ADDEND".
relocation_as_written() {  # OFFSET
    local symbol name
    symbol=$(symbol_by_number "$object" $((16#$(echo "$relocations" | awk -v o="$(hex8 "$1")" '$1 == o { print $2 }') >> 8)))
    read -r _ _ _ _ _ _ name <<<"$symbol"
    echo "$name+$(number "$(word_at "$record" "$1")")"
}

check "word 32 is relocated against _gp, addend 0" "$(relocation_target 32)" "_gp none 0"
check "_gp is an undefined global" "$(symbol_field "$object" _gp 6) $(symbol_field "$object" _gp 5)" "UND GLOBAL"
for i in 0 1 2 3; do
    offset=$((36 + 4 * i))
    label=${labels[$i]}
    marker=${markers[$i]}
    check "$label is local, in $marker at ${label_offsets[$i]}" \
        "$(symbol_field "$object" "$label" 5) $(section_name "$object" "$(symbol_field "$object" "$label" 6)") $(number "$(symbol_field "$object" "$label" 2)")" \
        "LOCAL $marker ${label_offsets[$i]}"
    target=$(relocation_target $offset)
    # A relocation against the label itself or against its section at the
    # label's offset: the same address either way.
    target=${target/#$label /label-or-section }
    check "word $offset is relocated against $label (as $(relocation_as_written $offset))" \
        "$target" "label-or-section $marker ${label_offsets[$i]}"
done

for marker in "${markers[@]}"; do
    check "$marker is 4 bytes" "$(number "$(section_field "$object" "$marker" 6)")" 4
    check "$marker is aligned to 4" "$(section_field "$object" "$marker" 8)" 4
    check "$marker is read-only" "$(read_only "$(section_field "$object" "$marker" 7)")" read-only
    check "$marker holds a zero word" "$(section_hex "$object" "$marker")" 00000000
done

# The start-up words, as "bind type size section-type flags value".
startup_word() {  # FILE NAME
    local line section value
    line=$(symbols "$1" | awk -v name="$2" '$7 == name')
    [ -n "$line" ] || { echo "missing"; return; }
    read -r _ value size type bind index _ <<<"$line"
    section=$(section_name "$1" "$index")
    local word
    word=$(word_at "$(memory_hex_of "$1" "$section" "$value")" 0)
    echo "$bind $type $size $(section_field "$1" "$section" 3) $(writable "$(section_field "$1" "$section" 7)") 0x$word"
}

# Four bytes at VALUE: an offset into SECTION in the object, an address in the
# program.
memory_hex_of() {  # FILE SECTION VALUE
    if [ "$1" = "$object" ]; then
        bytes_of "$(section_hex "$1" "$2")" $((16#$3)) 4
    else
        memory_hex "$1" "$3" 4
    fi
}

check "sce_newlib_attribute is a global writable initialised word, 0x80000000" \
    "$(startup_word "$object" sce_newlib_attribute)" "GLOBAL OBJECT 4 PROGBITS writable 0x80000000"
check "sce_newlib_stack_kb_size is a global writable initialised word, 256" \
    "$(startup_word "$object" sce_newlib_stack_kb_size)" "GLOBAL OBJECT 4 PROGBITS writable 0x00000100"

# --- The linked program -----------------------------------------------------

echo "== program: $program"
address=$(symbol_field "$program" module_info 2)
[ "$address" != missing ] || fatal "the program has no symbol module_info"
check "module_info is a global object of 52 bytes" \
    "$(symbol_field "$program" module_info 5) $(symbol_field "$program" module_info 4) $(symbol_field "$program" module_info 3)" \
    "GLOBAL OBJECT 52"
check "module_info is aligned to 16" "$((16#$address % 16))" 0
holder=$(section_name "$program" "$(symbol_field "$program" module_info 6)")
check "module_info is read-only (in $holder)" "$(read_only "$(section_field "$program" "$holder" 7)")" read-only

linked=$(memory_hex "$program" "$address" 64)
[ ${#linked} -eq 128 ] || fatal "the 64 bytes at module_info cannot be read"
check "bytes 0-31 as in the object" "$(bytes_of "$linked" 0 32)" "$header_hex"
check "bytes 52-63 are zero" "$(bytes_of "$linked" 52 12)" "$(zeros 12)"
check "word 32 is the address of _gp" "$(word_at "$linked" 32)" "$(symbol_field "$program" _gp 2)"
for i in 0 1 2 3; do
    offset=$((36 + 4 * i))
    marker=${markers[$i]}
    start=$(section_field "$program" "$marker" 4)
    if [ "$start" = missing ]; then start=0; fi
    check "word $offset is the start of $marker plus ${label_offsets[$i]}" \
        "$(word_at "$linked" $offset)" "$(hex8 $((16#$start + ${label_offsets[$i]})))"
done
for marker in "${markers[@]}"; do
    check "$marker is 4 bytes, read-only, holding zero" \
        "$(number "$(section_field "$program" "$marker" 6)") $(read_only "$(section_field "$program" "$marker" 7)") $(section_hex "$program" "$marker")" \
        "4 read-only 00000000"
done
check "sce_newlib_attribute is a global writable initialised word, 0x80000000" \
    "$(startup_word "$program" sce_newlib_attribute)" "GLOBAL OBJECT 4 PROGBITS writable 0x80000000"
check "sce_newlib_stack_kb_size is a global writable initialised word, 256" \
    "$(startup_word "$program" sce_newlib_stack_kb_size)" "GLOBAL OBJECT 4 PROGBITS writable 0x00000100"

if [ "$failures" -ne 0 ]; then
    echo "module declaration: $failures check(s) FAILED" >&2
    exit 1
fi
echo "module declaration: every check passed"
