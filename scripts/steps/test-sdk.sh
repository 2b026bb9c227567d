#!/usr/bin/env bash
# qyt-tester built with the platform's SDK, where it is installed, both ways
# its users build (qyt-tester/Makefile, and CMake with preset psp-sdk): the
# module declaration, the EBOOT.PBP and a boot in the emulator checked for
# each. Each check: docs/sdk.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

need_packages_for build device emulator
python=(/usr/bin/python3 -B)

made="$BUILD_ROOT/psp-sdk-make"
rm -rf "$made"
mkdir -p "$made"
make -C "$made" -f "$ROOT/qyt-tester/Makefile" | tee "$made/make.log"
"${python[@]}" "$ROOT/tools/psp/check-module-info.py" --sdk "$made/module.o" "$made/qyt-tester.elf"

build psp-sdk
cmade="$BUILD_ROOT/psp-sdk/qyt-tester"
mapfile -t module_files <"$cmade/module-files.txt"
"${python[@]}" "$ROOT/tools/psp/check-module-info.py" --sdk "${module_files[@]}"
"${python[@]}" "$ROOT/tools/psp/check-eboot.py" "$made/EBOOT.PBP" "$cmade/EBOOT.PBP"

# The flags that shape the code, of each route's compile of main.cpp, as a
# set: build.mak puts the C flags in front of the C++ flags, which the
# Makefile starts with the C flags too, so make gives each of them twice.
shaping_flags() { tr ' ' '\n' | grep -E '^-(O|G|f)' | sort -u | xargs; }
same "make and CMake compile main.cpp with the same -O, -G and -f flags" \
    "$(grep -E ' -c .*main\.cpp' "$made/make.log" | shaping_flags)" \
    "$("${python[@]}" -c 'import json, sys; print(next(c["command"] for c in json.load(open(sys.argv[1])) if c["file"].endswith("main.cpp")))' \
        "$BUILD_ROOT/psp-sdk/compile_commands.json" | shaping_flags)"

# The SDK's debug screen draws its own font, msx in its debug library, with
# the glyphs 7 pixels apart; the screens are read with it.
font="$made/sdk-font.bin"
"${python[@]}" "$ROOT/tools/psp/program_font.py" "$made/qyt-tester.elf" msx "$font"

scratch="$BUILD_ROOT/emulator-test-sdk"
rm -rf "$scratch"
mkdir -p "$scratch"
boot_options=(--font "$font" --cell-width 7)
source "$ROOT/scripts/lib/emulator-checks.sh"
expect_report make "$made/EBOOT.PBP"
expect_report cmake "$cmade/EBOOT.PBP"
end_of_boots "SDK emulator"
