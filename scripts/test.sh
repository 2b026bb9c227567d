#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages cmake g++ make libgtest-dev python3
# ctest finds the presets in the checkout.
cd "$ROOT"

# The Linux build: unit and end-to-end tests, and the SDK builds' recipes
# tried against a stand-in of the platform's SDK.
build linux
ctest --preset linux

# scripts/run.sh as a user runs it, from a folder outside the checkout, with
# a listing and without.
bash "$ROOT/scripts/test-run.sh"

# qyt-tester on 32-bit MIPS: cross compiled, its report checked under
# qemu-mipsel by the end-to-end tests, its module declaration checked in the
# object and in the linked program.
need_packages g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user python3 python3-pyelftools
build mipsel qyt-tester
mipsel_tester="$BUILD_ROOT/mipsel/qyt-tester"
QYT_TESTER="$mipsel_tester/qyt-tester" QYT_TESTER_LAUNCHER=qemu-mipsel \
    "$BUILD_ROOT/linux/qyt-tester/qyt-tester_e2e_test" --gtest_brief=1
/usr/bin/python3 -B "$ROOT/scripts/check-module-info.py" "$(cat "$mipsel_tester/main-object.txt")" "$mipsel_tester/qyt-tester"

# qyt-tester on the device (preset psp): qyt-tester.elf, qyt-tester.prx and
# EBOOT.PBP, with the packer's unit tests, the module declaration of the
# object, the program and the PRX, and the instructions the device lacks.
need_packages g++-mipsel-linux-gnu binutils-mipsel-linux-gnu python3 python3-pyelftools xfonts-base
build psp
ctest --preset psp

# The device build of qyt-tester booted in the PSP emulator, its screens and
# logs compared.
bash "$ROOT/scripts/test-emulator.sh"

# qyt-tester built with the platform's SDK, with make and with CMake, and each
# EBOOT.PBP booted in the emulator: only where the SDK is installed.
if command -v psp-config >/dev/null && [ -n "${PSPDEV:-}" ]; then
    bash "$ROOT/scripts/test-sdk.sh"
else
    echo "The SDK builds of qyt-tester were not tried: the platform's SDK is not installed (psp-config on the PATH, PSPDEV set)."
fi

# The Windows build, its tests run under Wine.
bash "$ROOT/scripts/test-windows.sh"

# The release packages, made by scripts/release.sh, and what each one holds.
bash "$ROOT/scripts/test-release.sh"

# The whole tree again under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails its test.
build asan
ctest --preset asan

# The same again with txt2nids' portable steps in place of its SSE2 ones.
build scalar
ctest --preset scalar

# The converter's end-to-end table under valgrind memcheck, which also sees
# reads of uninitialised memory.
need_packages valgrind
TXT2NIDS_LANZADOR="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect" \
    "$BUILD_ROOT/linux/txt2nids/txt2nids_e2e_test" --gtest_brief=1

# Static analysis, and the fuzzer for FUZZ_SECONDS (60 by default).
bash "$ROOT/scripts/analyze.sh"
bash "$ROOT/scripts/fuzz.sh"
