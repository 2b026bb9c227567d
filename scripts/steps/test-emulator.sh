#!/usr/bin/env bash
# Boots the device build of qyt-tester in the emulator, one module at a time,
# and checks its screens, log and trace, and that the harness refuses what the
# device would refuse. QYT_PSP_BUILD names the folder of the device build.
# Each case: docs/emulator.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

need_packages_for build device emulator
python=/usr/bin/python3
device="${QYT_PSP_BUILD:-$BUILD_ROOT/psp/qyt-tester}"
[ -n "${QYT_PSP_BUILD:-}" ] || build psp >/dev/null
# A program that is no module: the converter, for this machine.
build linux txt2nids >/dev/null
for file in qyt-tester.elf EBOOT.PBP font.bin; do
    if [ ! -f "$device/$file" ]; then
        echo "test-emulator: no $device/$file; the device build makes it" >&2
        exit 1
    fi
done

# Each boot leaves its screen and log here, to be looked at after a failure.
scratch="$BUILD_ROOT/emulator-test"
rm -rf "$scratch"
mkdir -p "$scratch"
# Each boot reads its screen with the font beside the module, or, where there
# is none, with the one inside it.
boot_options=()
source "$ROOT/scripts/lib/emulator-checks.sh"

# The EBOOT.PBP alone in its folder, as on the memory stick.
mkdir -p "$scratch/released"
cp "$device/EBOOT.PBP" "$scratch/released/"
expect_report EBOOT.PBP "$scratch/released/EBOOT.PBP" ready
expect_report qyt-tester.elf "$device/qyt-tester.elf"
# The main thread made with all six arguments of start.S, the fifth and sixth
# in $t0 and $t1, where compiled o32 code would leave them on the stack:
# priority 32, the stack and the attributes of the start-up words, no options.
# The trace gives the clock as read back, after the set to 333 MHz.
for name in EBOOT.PBP qyt-tester.elf; do
    expect_in_log "$name-waiting" 'qyt-tester: scePowerGetCpuClockFrequency = 333$' "traces the clock read back, 333"
    expect_in_log "$name-waiting" 'sceKernelCreateThread\(user_main, [0-9a-f]{8}, 00000020, 262144, 80000000, 00000000\)' \
        "makes its main thread with the arguments of start.S"
    # HOME's quit: the kernel's answers as the trace gives them, an id and 0.
    expect_in_log "$name-waiting" 'qyt-tester: sceKernelCreateCallback = [0-9]+$' "makes the exit callback"
    expect_in_log "$name-waiting" 'qyt-tester: sceKernelRegisterExitCallback = 0$' "registers the exit callback"
done
# Cross at "ready" goes no sooner than the first controller read.
first_read=$(sed -n 's/^\[boot-psp\] the first controller read: frame //p' "$scratch/EBOOT.PBP-cross/emulator.log")
pressed=$(sed -n 's/^\[boot-psp\] cross@ready: pressed at frame \([0-9]*\),.*/\1/p' "$scratch/EBOOT.PBP-cross/emulator.log")
if [ -n "$first_read" ] && [ -n "$pressed" ] && [ "$pressed" -ge "$first_read" ]; then
    echo "passed: cross@ready pressed at frame $pressed, the program's first controller read at frame $first_read"
else
    echo "FAILED: cross@ready pressed at frame '$pressed', the first controller read at frame '$first_read'" >&2
    failures=$((failures + 1))
fi

# MEMSIZE on the PSP-2000 model, where the device grants the larger user
# memory: the free memory the program logs, with the key and without.
"$python" -B "$ROOT/tools/psp/pack.py" pbp --no-memsize "QYT Tester" "$ROOT/qyt-tester/ICON0.PNG" \
    "$device/qyt-tester.prx" "$scratch/no-memsize.pbp"
for module in "$device/EBOOT.PBP" "$scratch/no-memsize.pbp"; do
    name=memsize-$(basename "$module")
    boot "$name" "$module" --option ppsspp_psp_model=psp_2000_3000 --frames 600 --until 'sceKernelMaxFreeMemSize = ' || continue
    sed -n 's/.*qyt-tester: sceKernelMaxFreeMemSize = \([0-9-]*\)$/\1/p' "$scratch/$name/emulator.log" >"$scratch/$name.free"
done
with=$(cat "$scratch/memsize-EBOOT.PBP.free" 2>/dev/null || true)
without=$(cat "$scratch/memsize-no-memsize.pbp.free" 2>/dev/null || true)
if [ -n "$with" ] && [ -n "$without" ]; then
    echo "passed: free memory on the PSP-2000 model: $with bytes with MEMSIZE=1, $without bytes without"
else
    echo "FAILED: no free memory logged on the PSP-2000 model: '$with' with MEMSIZE=1, '$without' without" >&2
    failures=$((failures + 1))
fi

# A locked clock reaches scePowerGetCpuClockFrequency: it reads 222 after the
# set to 333.
if boot locked-clock "$device/qyt-tester.elf" --option ppsspp_locked_cpu_speed=222MHz --press cross@200 --frames 260; then
    expect_screen locked-clock clock-fails.txt
    expect_in_log locked-clock 'qyt-tester: scePowerGetCpuClockFrequency = 222$' "traces the clock read back, 222"
fi

# The loader starts a PRX at module_start, as the module exports it, and not
# at its ELF entry point: a copy whose entry point is the first word of its
# code, which is not module_start, still makes its main thread.
no_entry="$scratch/no-entry.prx"
cp "$device/qyt-tester.prx" "$no_entry"
printf '\0\0\0\0' | dd of="$no_entry" bs=1 seek=24 conv=notrunc status=none
if boot no-entry "$no_entry" --frames 600 --until 'sceKernelCreateThread(user_main, '; then
    expect_in_log no-entry 'sceKernelCreateThread\(user_main, ' "starts through its exported module_start, which makes the main thread"
fi

# Copies of the ELF the device would refuse: the first NID of the import
# table turned into one that no library has, and the power library renamed.
wrong_nid="$scratch/wrong-nid.elf"
cp "$device/qyt-tester.elf" "$wrong_nid"
nid_offset=$((16#$(readelf -SW "$wrong_nid" | sed -n 's/.*\] \.rodata\.sceNid  *[A-Z]*  *[0-9a-f]*  *\([0-9a-f]*\) .*/\1/p')))
printf '\x78\x56\x34\x12' | dd of="$wrong_nid" bs=1 seek="$nid_offset" conv=notrunc status=none
renamed_library="$scratch/renamed-library.elf"
cp "$device/qyt-tester.elf" "$renamed_library"
name_offset=$(grep -obUaP 'scePower\x00' "$renamed_library" | head -n 1 | cut -d: -f1)
printf 'x' | dd of="$renamed_library" bs=1 seek=$((name_offset + 7)) conv=notrunc status=none

# The harness's own failures, each with its status and the start of its
# message: a missing module, files that are no module by their bytes (a
# font, a text renamed .PBP, a program of this machine), a program cut short
# that the emulator refuses, modules the device
# would refuse, each import named by library and NID, a press let go before
# the program first reads the controller, a run too short to see the module
# start, and a boot cut short by the time limit, which still leaves the
# screen of then. However fast the emulator's loader runs: the press at frame
# 0 is let go some frames before the program can read the controller, which
# it does about ten frames after the loader names the module, and the short
# run stops at the line in which the harness gives the emulator the module's
# file, before the emulator can start it.
cp "$ROOT/README.md" "$scratch/README.PBP"
head -c 200 "$device/qyt-tester.elf" >"$scratch/truncated.elf"
while IFS='|' read -r name status message module options; do
    actual=0
    # shellcheck disable=SC2086 # the options are words
    bash "$ROOT/scripts/boot-psp.sh" "$module" "$scratch/$name" $options 2>"$scratch/$name.stderr" || actual=$?
    if [ "$actual" -eq "$status" ] && grep -q "^boot-psp: $message" "$scratch/$name.stderr"; then
        echo "passed: the harness reports $name"
    else
        echo "FAILED: the harness on $name: status $actual, expected $status and \"boot-psp: $message\":" >&2
        cat "$scratch/$name.stderr" >&2
        failures=$((failures + 1))
    fi
done <<EOF
missing-module|1|no module file at|$scratch/none.elf|
font|4|.* is no module: it is neither a 32-bit little-endian ELF file nor an EBOOT.PBP|$device/font.bin|--frames 60
text-as-pbp|4|.* is no module: it is neither a 32-bit little-endian ELF file nor an EBOOT.PBP|$scratch/README.PBP|--frames 60
host-program|4|.* is no module: it is neither a 32-bit little-endian ELF file nor an EBOOT.PBP|$BUILD_ROOT/linux/txt2nids/txt2nids|--frames 60
truncated|4|the emulator did not load .*truncated.elf as a module (\[BOOT\] Failed to load executable|$scratch/truncated.elf|--frames 60
wrong-nid|5|the device would refuse .*: imports not resolved (library NID): SysMemUserForUser 0x12345678;|$wrong_nid|--frames 60
renamed-library|5|the device would refuse .*: imports not resolved (library NID): scePowex 0x737486f2, scePowex 0xfee03a2f;|$renamed_library|--frames 60
short-run|7|the run ended at frame [0-9]*, before the emulator started the module|$device/EBOOT.PBP|--until /EBOOT.PBP:
early-press|6|warning: a press was lost: cross@0, let go at frame [0-9]*, came before the program first read the controller|$device/EBOOT.PBP|--frames 60 --press cross@0
time-limit|3|time limit of 4 s reached|$device/qyt-tester.elf|--frames 100000 --time-limit 4
EOF
if [ ! -s "$scratch/time-limit/screen.png" ]; then
    echo "FAILED: the boot cut short by the time limit left no screen.png" >&2
    failures=$((failures + 1))
fi

end_of_boots emulator
