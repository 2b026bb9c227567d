# Shared by the emulator tests (scripts/steps/test-emulator.sh, scripts/steps/test-sdk.sh):
# modules booted one at a time in the emulator, their screens compared with
# qyt-tester's fixtures and their logs checked, the failures counted in
# common.sh's failures. Before any boot, set `scratch`, the folder each boot
# leaves its files in, and `boot_options`, the harness's options for every
# boot (the font, at least).

fixtures="$ROOT/qyt-tester/fixtures"
started=$SECONDS
boots=0
retried=0

# boot NAME MODULE [HARNESS OPTION...]: boots MODULE into $scratch/NAME,
# counting the boot, and whether the harness had to boot it again; a failed
# boot fails the test, and so does a boot after which the harness does not
# say, in one line, that it ran exactly the frames asked for (300 unless
# --frames is given; with --until, the frames up to that line, however many)
# and where their files are.
boot() {
    local name=$1 module=$2
    shift 2
    local frames=300 previous='' option
    for option in "$@"; do
        [ "$previous" != --frames ] || frames=$option
        [ "$previous" != --until ] || frames='[0-9]+'
        previous=$option
    done
    boots=$((boots + 1))
    local status=0
    # What the harness says goes to a file, but for its line that it fetches
    # the emulator, which the console shows as it comes.
    bash "$ROOT/scripts/boot-psp.sh" "$module" "$scratch/$name" "${boot_options[@]}" --time-limit 60 "$@" \
        >"$scratch/$name.stdout" 2> >(tee "$scratch/$name.stderr" | grep --line-buffered '^boot-psp: fetching' >&2) ||
        status=$?
    wait $! || true
    if grep -q 'retry 1 of' "$scratch/$name.stderr"; then
        retried=$((retried + 1))
    fi
    if [ "$status" -ne 0 ]; then
        cat "$scratch/$name.stderr" >&2
        echo "$name: the harness ended with status $status" >&2
        failures=$((failures + 1))
        return 1
    fi
    if ! [[ "$(cat "$scratch/$name.stdout")" =~ ^"boot-psp: "$frames" frames run; the screen and the log are in $scratch/$name"$ ]]; then
        echo "FAILED: $name: the harness did not say that it ran $frames frames and where its files are, but:" >&2
        cat "$scratch/$name.stdout" >&2
        failures=$((failures + 1))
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

# expect_in_log NAME PATTERN WHAT: the log of boot NAME has a line that
# matches the extended PATTERN; WHAT says what that line shows.
expect_in_log() {
    if grep -qE "$2" "$scratch/$1/emulator.log"; then
        echo "passed: $1 $3"
    else
        echo "FAILED: the log of $1 shows no line that $3 ($2)" >&2
        failures=$((failures + 1))
    fi
}

# expect_exit NAME: the log of boot NAME shows the exit call.
expect_exit() {
    expect_in_log "$1" '\[SCEKERNEL\] sceKernelExitGame' "calls sceKernelExitGame"
}

# expect_report NAME MODULE [WHEN]: booted as NAME-waiting, MODULE shows the
# waiting screen with a clean log; booted as NAME-cross, once Cross is
# pressed, the whole report and "Exiting...", and it calls the exit. Cross is
# pressed at WHEN: a frame, or "ready", once the log shows the program
# waiting. The report stands well before frame 200, the default, and the exit
# follows within a few frames.
expect_report() {
    local name=$1 module=$2 when=${3:-200}
    if boot "$name-waiting" "$module" --frames 200; then
        expect_screen "$name-waiting" waiting.txt
        expect_clean_log "$name-waiting"
    fi
    if boot "$name-cross" "$module" --press "cross@$when" --frames 260; then
        expect_screen "$name-cross" all-pass.txt
        expect_exit "$name-cross"
    fi
}

# end_of_boots NAME: the count of boots, and a failed test if a check failed.
end_of_boots() {
    echo "$1: $boots boots, $retried of them booted again after a death in the loader, $((SECONDS - started)) s"
    if [ "$failures" -ne 0 ]; then
        echo "$failures $1 checks failed" >&2
        exit 1
    fi
}
