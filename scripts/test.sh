#!/usr/bin/env bash
# Builds everything and runs every test, one step after another, and ends
# with a line per step and the count of those that passed, failed and were
# skipped. See docs/testing.md.
#
#   bash scripts/test.sh                 every step
#   bash scripts/test.sh NAME|N...       only those steps, with their own packages
#   bash scripts/test.sh --list          the steps, numbered and named
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
chosen=()
if [ "${1:-}" == --list ]; then
    steps_listed=true
else
    chosen=("$@")
fi
source "$ROOT/scripts/lib/steps.sh"

# build_and_test PRESET: PRESET built, and its tests run.
build_and_test() {
    need_packages_for build
    build "$1"
    run_tests "$1"
}

# qyt-tester on 32-bit MIPS: cross compiled, its report checked under
# qemu-mipsel by the end-to-end tests, its module declaration checked in the
# object and in the linked program.
mipsel_tests() {
    need_packages_for build mipsel
    build linux qyt-tester_e2e_test >/dev/null
    build mipsel qyt-tester
    local tester="$BUILD_ROOT/mipsel/qyt-tester"
    QYT_TESTER="$tester/qyt-tester" QYT_TESTER_LAUNCHER=qemu-mipsel run_tests linux -L qyt-tester_e2e
    /usr/bin/python3 -B "$ROOT/tools/psp/check-module-info.py" "$(cat "$tester/module-object.txt")" "$tester/qyt-tester"
}

# The Linux build on ARM (preset arm64 or armhf), cross compiled: the
# converter's and the tester's unit and end-to-end tests run under qemu, with
# the cross libraries as the sysroot, as the toolchain file sets the
# emulator. The tests run side by side: each starts its own emulator, which
# costs more than what it tests.
arm_tests() {
    need_packages_for build "$1"
    build "$1"
    run_tests "$1" --parallel "$(nproc)"
}

# qyt-tester on the device (preset psp): qyt-tester.elf, qyt-tester.prx and
# EBOOT.PBP, with the packer's unit tests, the module declaration of the
# object, the program and the PRX, and the instructions the device lacks.
device_tests() {
    need_packages_for build device
    build psp
    run_tests psp
}

# qyt-tester built with the platform's SDK, with make and with CMake, and each
# EBOOT.PBP booted in the emulator: only where the SDK is installed.
sdk_tests() {
    if ! command -v psp-config >/dev/null || [ -z "${PSPDEV:-}" ]; then
        echo "The SDK builds of qyt-tester were not tried: the platform's SDK is not installed (psp-config on the PATH, PSPDEV set)."
        return "$step_skipped"
    fi
    bash "$ROOT/scripts/steps/test-sdk.sh"
}

# The converter's tests built and run in a folder that only its owner can
# enter, as a checkout in root's home or in a mktemp -d folder is: a case
# that runs the converter as another user must still reach it.
private_folder_tests() {
    # Not local: the trap removes it as the step's shell ends.
    need_packages_for build
    private=$(mktemp -d)
    trap 'rm -rf "$private"' EXIT
    BUILD_ROOT=$private build linux txt2nids txt2nids_test txt2nids_e2e_test
    "$private/linux/txt2nids/txt2nids_test" --gtest_brief=1
    "$private/linux/txt2nids/txt2nids_e2e_test" --gtest_brief=1
}

# The converter's end-to-end tests under valgrind memcheck, which also sees
# reads of uninitialised memory.
valgrind_tests() {
    need_packages_for build valgrind
    build linux txt2nids_e2e_test >/dev/null
    TXT2NIDS_LANZADOR="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect" \
        run_tests linux -L txt2nids_e2e
}

# Only the steps asked for, each with its own packages; or every step, with
# every package first.
if [ ${#chosen[@]} -gt 0 ]; then
    choose_steps "${chosen[@]}"
elif ! $steps_listed; then
    mapfile -t parts < <(printf '%s\n' "${!packages[@]}" | sort)
    need_packages_for "${parts[@]}"
fi

# The one list of the steps, which docs/testing.md shows (scripts/test.sh --list).
steps_of_the_test_command() {
    # The Linux build: unit and end-to-end tests, and the SDK builds' recipes
    # tried against a stand-in of the platform's SDK.
    step linux "the linux build and its tests" build_and_test linux
    # The converter's tests again, from a build that other users cannot reach.
    step private-folder "the converter's tests from a folder only its owner can enter" private_folder_tests
    # This command's own steps and summary, tried on steps that pass and fail.
    step script-tests "the test command's summary (scripts/tests/test-steps.sh)" bash "$ROOT/scripts/tests/test-steps.sh"
    # scripts/run.sh as a user runs it, from a folder outside the checkout, with
    # a listing and without, and with a build root of its own.
    step run "scripts/run.sh as a user runs it (scripts/steps/test-run.sh)" bash "$ROOT/scripts/steps/test-run.sh"
    step mipsel "qyt-tester on 32-bit MIPS, under qemu-mipsel" mipsel_tests
    # The converter's NEON steps are tried on arm64, its portable ones on armhf.
    step arm64 "the arm64 build and its tests, under qemu-aarch64" arm_tests arm64
    step armhf "the armhf build and its tests, under qemu-arm" arm_tests armhf
    step psp "the device build (preset psp)" device_tests
    # The device build of qyt-tester booted in the PSP emulator, its screens and
    # logs compared.
    step emulator "the device build in the PSP emulator (scripts/steps/test-emulator.sh)" bash "$ROOT/scripts/steps/test-emulator.sh"
    step sdk "the SDK builds of qyt-tester, where the SDK is installed (scripts/steps/test-sdk.sh)" sdk_tests
    # The Windows build, its tests run under Wine.
    step windows "the Windows build under Wine (scripts/steps/test-windows.sh)" bash "$ROOT/scripts/steps/test-windows.sh"
    # The release packages, made by scripts/release.sh, what each one holds, and
    # the same packages made again from a clone.
    step packages "the packages (scripts/steps/test-release.sh)" bash "$ROOT/scripts/steps/test-release.sh"
    # The whole tree again under AddressSanitizer and UndefinedBehaviorSanitizer,
    # where any report fails its test; then with txt2nids' portable steps in place
    # of its SSE2 ones.
    step asan "the tests under the sanitizers (preset asan)" build_and_test asan
    step scalar "the tests with the portable steps (preset scalar)" build_and_test scalar
    step valgrind "the converter's end-to-end tests under valgrind" valgrind_tests
    # Static analysis, and the fuzzer for FUZZ_SECONDS (60 by default).
    step analysis "cppcheck and clang-tidy (scripts/steps/analyze.sh)" bash "$ROOT/scripts/steps/analyze.sh"
    step fuzz "the fuzzer (scripts/steps/fuzz.sh)" bash "$ROOT/scripts/steps/fuzz.sh"
}
run_steps steps_of_the_test_command
