#!/usr/bin/env bash
# Boots the device build of qyt-tester in the PPSSPP emulator and checks what
# it shows and logs: the EBOOT.PBP and the plain ELF each show the waiting
# screen and, once Cross is pressed, the whole report and "Exiting...", and
# call the exit; with the CPU clock locked at 222 MHz the clock check fails;
# the log names the module and shows no unresolved import. A copy of the ELF
# with one import's NID changed must fail that log check. One module boots at
# a time. QYT_PSP_BUILD names the folder of the device build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages binutils
device="${QYT_PSP_BUILD:-$BUILD_ROOT/psp/qyt-tester}"
[ -n "${QYT_PSP_BUILD:-}" ] || build psp >/dev/null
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
fixtures="$ROOT/qyt-tester/fixtures"
started=$SECONDS
boots=0
retried=0
failures=0

# boot NAME MODULE [HARNESS OPTION...]: boots MODULE into $scratch/NAME,
# counting the boot, and whether the harness had to boot it again; a failed
# boot fails the test.
boot() {
    local name=$1 module=$2
    shift 2
    boots=$((boots + 1))
    local status=0
    bash "$ROOT/scripts/boot-psp.sh" "$module" "$scratch/$name" --font "$device/font.bin" --time-limit 60 "$@" \
        2>"$scratch/$name.stderr" || status=$?
    if grep -q 'retry 1 of' "$scratch/$name.stderr"; then
        retried=$((retried + 1))
    fi
    if [ "$status" -ne 0 ]; then
        cat "$scratch/$name.stderr" >&2
        echo "$name: the harness ended with status $status" >&2
        failures=$((failures + 1))
        return 1
    fi
}

# The screen as text has no empty rows below the last line of text; the
# fixtures end where the cursor stands, an empty line further down.
without_trailing_empty_lines() {
    awk 'NF == 0 { empty = empty "\n"; next } { printf "%s%s\n", empty, $0; empty = "" }' "$1"
}

# expect_screen NAME FIXTURE: the screen of boot NAME reads as FIXTURE.
expect_screen() {
    local name=$1 fixture=$2
    if diff <(without_trailing_empty_lines "$fixtures/$fixture") "$scratch/$name/screen.txt" >"$scratch/$name.diff"; then
        echo "passed: $name shows $fixture"
    else
        echo "FAILED: $name does not show $fixture (expected <, seen >; see $scratch/$name):" >&2
        cat "$scratch/$name.diff" >&2
        failures=$((failures + 1))
    fi
}

# log_problems LOG: prints what is wrong with an emulator log, if anything:
# an import the emulator could not resolve, a call of an unknown system call,
# or no module named "QYT Tester".
log_problems() {
    grep -E 'unresolved|Unknown syscall' "$1" || true
    grep -q '\[LOADER\] Module QYT Tester:' "$1" || echo "no module named \"QYT Tester\" in the log"
}

# expect_clean_log NAME: the log of boot NAME shows none of those problems.
expect_clean_log() {
    local problems
    problems=$(log_problems "$scratch/$1/emulator.log")
    if [ -z "$problems" ]; then
        echo "passed: $1 loads with every import resolved, as \"QYT Tester\""
    else
        echo "FAILED: the log of $1 shows: $problems" >&2
        failures=$((failures + 1))
    fi
}

# expect_exit NAME: the log of boot NAME shows the exit call.
expect_exit() {
    if grep -q '\[SCEKERNEL\] sceKernelExitGame' "$scratch/$1/emulator.log"; then
        echo "passed: $1 calls sceKernelExitGame"
    else
        echo "FAILED: the log of $1 shows no sceKernelExitGame" >&2
        failures=$((failures + 1))
    fi
}

# The report stands well before frame 200; Cross is pressed there, and the
# exit follows within a few frames.
for module in EBOOT.PBP qyt-tester.elf; do
    if boot "$module-waiting" "$device/$module" --frames 200; then
        expect_screen "$module-waiting" waiting.txt
        expect_clean_log "$module-waiting"
    fi
    if boot "$module-cross" "$device/$module" --press cross@200 --frames 260; then
        expect_screen "$module-cross" all-pass.txt
        expect_exit "$module-cross"
    fi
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
# message: a missing module, a file that is no module, and a boot cut short
# by the time limit, which still leaves the screen of then.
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
no-module|4|the emulator did not take|$device/font.bin|--frames 60
time-limit|3|time limit of 4 s reached|$device/qyt-tester.elf|--frames 100000 --time-limit 4
EOF
if [ ! -s "$scratch/time-limit/screen.png" ]; then
    echo "FAILED: the boot cut short by the time limit left no screen.png" >&2
    failures=$((failures + 1))
fi

echo "emulator: $boots boots, $retried of them booted again after a death in the loader, $((SECONDS - started)) s"
if [ "$failures" -ne 0 ]; then
    echo "$failures emulator checks failed" >&2
    exit 1
fi
