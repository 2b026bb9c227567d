#!/usr/bin/env bash
# Boots the device build of qyt-tester in the PPSSPP emulator and checks what
# it shows and logs: the EBOOT.PBP and the plain ELF each show the waiting
# screen and, once Cross is pressed, the whole report and "Exiting...", and
# call the exit; with the CPU clock locked at 222 MHz the clock check fails;
# the log names the module and shows no unresolved import. A copy of the ELF
# with one import's NID changed must fail that log check. The harness refuses
# files that are no module: a text renamed .PBP and a program of this machine
# among them. One module boots at a time. QYT_PSP_BUILD names the folder of
# the device build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages binutils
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
boot_options=(--font "$device/font.bin")
source "$ROOT/scripts/emulator-checks.sh"

for module in EBOOT.PBP qyt-tester.elf; do
    expect_report "$module" "$device/$module"
done

# A locked clock reaches scePowerGetCpuClockFrequency: it reads 222 after the
# set to 333.
if boot locked-clock "$device/qyt-tester.elf" --option ppsspp_locked_cpu_speed=222MHz --press cross@200 --frames 260; then
    expect_screen locked-clock clock-fails.txt
fi

# The log check itself, seen to fail: the first NID of the import table
# turned into one that no library has.
wrong_nid="$scratch/wrong-nid.elf"
cp "$device/qyt-tester.elf" "$wrong_nid"
nid_offset=$((16#$(readelf -SW "$wrong_nid" | sed -n 's/.*\] \.rodata\.sceNid  *[A-Z]*  *[0-9a-f]*  *\([0-9a-f]*\) .*/\1/p')))
printf '\x78\x56\x34\x12' | dd of="$wrong_nid" bs=1 seek="$nid_offset" conv=notrunc status=none
if boot wrong-nid "$wrong_nid" --frames 60; then
    problems=$(log_problems "$scratch/wrong-nid/emulator.log")
    if [[ "$problems" == *12345678* ]]; then
        echo "passed: the log check fails on a module with a wrong NID"
    else
        echo "FAILED: the log check passes a module with the NID 0x12345678" >&2
        failures=$((failures + 1))
    fi
fi

# The harness's own failures, each with its status and the start of its
# message: a missing module, files that are no module (a font, a text renamed
# .PBP, a program of this machine), and a boot cut short by the time limit,
# which still leaves the screen of then.
cp "$ROOT/README.md" "$scratch/README.PBP"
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
font|4|the emulator did not load|$device/font.bin|--frames 60
text-as-pbp|4|the emulator did not load|$scratch/README.PBP|--frames 60
host-program|4|the emulator did not load|$BUILD_ROOT/linux/txt2nids/txt2nids|--frames 60
time-limit|3|time limit of 4 s reached|$device/qyt-tester.elf|--frames 100000 --time-limit 4
EOF
if [ ! -s "$scratch/time-limit/screen.png" ]; then
    echo "FAILED: the boot cut short by the time limit left no screen.png" >&2
    failures=$((failures + 1))
fi

end_of_boots emulator
