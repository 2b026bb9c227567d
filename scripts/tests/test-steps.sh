#!/usr/bin/env bash
# The tests of the test command: scripts/lib/steps.sh on steps of its own,
# the list of steps against docs/testing.md, the README's messages against
# the fixtures, the package checks, and (as root) the run step as user
# 65534. Each case: docs/testing.md, "The test command's summary".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# fake_run STEP...: the status and the output of a run of the given steps,
# each "pass", "fail", "skip" or "quiet" (which passes after 2 s without a
# line), named fakeN and titled "fake N", with the times taken out; CHOSEN,
# when set, the names or numbers of the steps to run. A failing step fails at
# its first command; had it gone on, it would say so. Each step leaves a file
# named after its number once it has run.
fake_run() {
    local status=0 output
    output=$(STEP_QUIET_SECONDS=1 bash -c '
        set -euo pipefail
        source "$1/scripts/lib/steps.sh"
        pass() { touch "$1/$2"; }
        fail() { touch "$1/$2"; false; echo "went on past its failure"; }
        skip() { touch "$1/$2"; echo "not tried here"; return "$step_skipped"; }
        quiet() { sleep 2.5; touch "$1/$2"; }
        [ -z "${CHOSEN:-}" ] || choose_steps $CHOSEN
        scratch=$2
        kinds=("${@:3}")
        fakes() {
            local number=0 kind
            for kind in "${kinds[@]}"; do
                number=$((number + 1))
                step "fake$number" "fake $number" "$kind" "$scratch" "$number"
            done
        }
        run_steps fakes' _ "$ROOT" "$scratch" "$@" 2>&1) || status=$?
    echo "status $status"
    sed -e 's/^\(passed\|FAILED\) *[0-9]* s  /\1 T  /' -e 's/still runs, [0-9]* s so far/still runs, T s so far/' <<<"$output"
}

same "steps that all pass" "status 0
== step 1, fake1: fake 1
== step 2, fake2: fake 2
== summary
passed T  fake1: fake 1
passed T  fake2: fake 2
2 passed, 0 failed, 0 skipped" "$(fake_run pass pass)"

same "a step that fails" "status 1
== step 1, fake1: fake 1
== step 2, fake2: fake 2
== summary
passed T  fake1: fake 1
FAILED T  fake2: fake 2 (status 1)
not run       fake3: fake 3
1 passed, 1 failed, 0 skipped" "$(fake_run pass fail pass)"
same "the step after the failed one is not run" "1 2" "$(cd "$scratch" && echo *)"
rm -f "$scratch"/*

same "a skipped step" "status 0
== step 1, fake1: fake 1
== step 2, fake2: fake 2
not tried here
== step 3, fake3: fake 3
== summary
passed T  fake1: fake 1
skipped       fake2: fake 2
passed T  fake3: fake 3
2 passed, 0 failed, 1 skipped" "$(fake_run pass skip pass)"

# Each second without a line gives a line, however many that makes on a busy
# machine.
same "a step that says nothing for a while" "status 0
== step 1, fake1: fake 1
   ... step fake1 still runs, T s so far
== summary
passed T  fake1: fake 1
1 passed, 0 failed, 0 skipped" "$(fake_run quiet | uniq)"
rm -f "$scratch"/*

# Chosen by number, by name, or both ways at once.
while IFS='|' read -r chosen ran; do
    rm -f "$scratch"/*
    same "the steps chosen as \"$chosen\"" "status 0
== step 2, fake2: fake 2
== step 4, fake4: fake 4
== summary
passed T  fake2: fake 2
passed T  fake4: fake 4
2 passed, 0 failed, 0 skipped" "$(CHOSEN=$chosen fake_run pass pass pass pass)"
    same "the steps chosen as \"$chosen\" alone have run" "$ran" "$(cd "$scratch" && echo *)"
done <<'CHOSEN'
4 2|2 4
fake4 fake2|2 4
fake2 4|2 4
CHOSEN
# A step that is not there stops the run before the first step, even with
# another that is.
while read -r chosen; do
    rm -f "$scratch"/*
    same "a step that is not there: \"$chosen\"" "status 1
There is no step \"${chosen##* }\"; bash scripts/test.sh --list lists them" "$(CHOSEN=$chosen fake_run pass pass)"
    same "a step that is not there: \"$chosen\": no step has run" "*" "$(cd "$scratch" && echo *)"
done <<'CHOSEN'
3
fake1 fake3
1 0
1 fake
CHOSEN

# The docs' table of the steps: "| N | `NAME` | TITLE | TIME |" rows.
same "docs/testing.md lists the test command's steps" "$(bash "$ROOT/scripts/test.sh" --list)" \
    "$(sed -n 's/^| \([0-9][0-9]*\) | `\([a-z0-9-]*\)` | \(.*\) | [^|]* |$/\1. \2: \3/p' "$ROOT/docs/testing.md")"

# messages_not_in_fixtures README FIXTURES: each message of the README's
# table of messages, "| `MESSAGE` | ... |" rows under its "## Messages"
# heading, that no console file of a fixture holds; NAME and REASON in a
# message stand for any text. "no messages" when the table has none, so that
# a table the check cannot read fails it too.
messages_not_in_fixtures() {
    local message pattern found=0
    while IFS= read -r message; do
        found=1
        pattern=$(sed -e 's/[][\.*^$+?(){}|/]/\\&/g' -e 's/NAME\|REASON/.*/g' <<<"$message")
        grep -qaE -- "$pattern" "$2"/*/consola*.txt || echo "$message"
    done < <(sed -n '/^## Messages/,/^## /s/^| `\([^`]*\)` |.*/\1/p' "$1")
    [ "$found" -eq 1 ] || echo "no messages"
}
same "every message of the README's table is in a fixture's console text" "" \
    "$(messages_not_in_fixtures "$ROOT/README.md" "$ROOT/txt2nids/fixtures")"
mkdir "$scratch/fixtures" "$scratch/fixtures/case"
printf 'Error creando fichero de salida Alpha.nids' >"$scratch/fixtures/case/consola.txt"
printf '## Messages\n\n| `Error creando fichero de salida NAME.nids` | x |\n| `Mensaje inventado` | x |\n\n## Next\n\n| `Fuera de la tabla` | x |\n' \
    >"$scratch/README.md"
same "a message of the README's table that no fixture holds is named" "Mensaje inventado" \
    "$(messages_not_in_fixtures "$scratch/README.md" "$scratch/fixtures")"
printf '## Messages\n\nNo table.\n' >"$scratch/README.md"
same "a README without a table of messages fails the check" "no messages" \
    "$(messages_not_in_fixtures "$scratch/README.md" "$scratch/fixtures")"
rm -rf "$scratch/fixtures" "$scratch/README.md"

# As a user who is not root and has none of the packages: one line names
# every package of every step, and no step starts. dpkg-query and id are
# stand-ins that say so.
mkdir "$scratch/bin"
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$scratch/bin/id"
chmod +x "$scratch/bin/dpkg-query" "$scratch/bin/id"
status=0
output=$(PATH="$scratch/bin:$PATH" bash "$ROOT/scripts/test.sh" 2>&1) || status=$?
mapfile -t parts < <(printf '%s\n' "${!packages[@]}" | sort)
same "not root, no package: every package named in one line, and no step run" "status 1
Missing packages; install them with: sudo apt-get install $(packages_of "${parts[@]}" | xargs)" "status $status
$output"

# A package is installed in every state in which its files are there; the
# stand-in dpkg-query gives the state, as dpkg-query -W -f='${Status}\n' does.
while read -r state; do
    printf '#!/bin/sh\necho "%s"\n' "${state% is *}" >"$scratch/bin/dpkg-query"
    taken=$(PATH="$scratch/bin:$PATH" bash -c 'source "$1/scripts/lib/common.sh"
        need_packages cmake && echo installed' _ "$ROOT" 2>&1 | sed 's/^Missing packages.*/missing/') || true
    same "a package in the state ${state% is *} is ${state##* is }" "${state##* is }" "$taken"
done <<'STATES'
install ok installed is installed
hold ok installed is installed
deinstall ok installed is installed
install ok triggers-pending is installed
install ok triggers-awaited is installed
install ok half-configured is installed
install ok unpacked is installed
install reinstreq half-installed is missing
install reinstreq unpacked is missing
deinstall ok config-files is missing
unknown ok not-installed is missing
STATES

# The tests of a preset run in its folder under the build root, moved or
# not, with the test preset's options and environment; a stand-in ctest says
# what it was given.
printf '#!/bin/sh\necho "$* ASAN_OPTIONS=$ASAN_OPTIONS"\n' >"$scratch/bin/ctest"
chmod +x "$scratch/bin/ctest"
same "a preset's tests run in the moved build root, as the test preset says" \
    "--test-dir $scratch/moved/scalar --output-on-failure --no-tests=error -L x ASAN_OPTIONS=$(
        sed -n 's/^ *"ASAN_OPTIONS": "\(.*\)",\{0,1\}$/\1/p' "$ROOT/CMakePresets.json")" \
    "$(PATH="$scratch/bin:$PATH" PSP_NIDS_BUILD_ROOT="$scratch/moved" bash -c 'source "$1/scripts/lib/common.sh"
        run_tests scalar -L x' _ "$ROOT" 2>&1)"
rm "$scratch/bin/ctest"

# The wait for the package system, on a lock of a scratch file held for 3 s,
# and once more with at most 1 s to wait.
waits() {
    bash -c 'source "$1/scripts/lib/common.sh"
        package_locks=("$2/lock")
        PACKAGE_LOCK_SECONDS=$3
        flock "$2/lock" sleep 3 &
        while ! held_package_lock >/dev/null; do sleep 0.1; done
        started=$SECONDS
        wait_for_package_system
        echo "waited $((SECONDS - started)) s"' _ "$ROOT" "$scratch" "$1" 2>&1 | sed 's/[0-9][0-9]* s/T s/g'
}
same "a held lock is waited for, and said to be" "Waiting for $scratch/lock, which another program holds (unattended upgrades, often, on a new machine): T s so far, at most T s
waited T s" "$(waits 60)"
same "a lock held too long stops the wait" "Waiting for $scratch/lock, which another program holds (unattended upgrades, often, on a new machine): T s so far, at most T s
$scratch/lock is still held after T s; try again once the program that holds it has ended" "$(waits 1)"

# A step of the converter run by an ordinary user (65534) with a user's PATH,
# from a copy of the checkout that the user owns, into a build root of its
# own: it must pass. Only root can run it as another user.
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a step as user 65534, which only root can run as that user"
else
    chmod 0711 "$scratch"
    user_copy="$scratch/as-user"
    mkdir -p "$user_copy/checkout"
    tar -C "$ROOT" --exclude=./.git -cf - . | tar -C "$user_copy/checkout" -xf -
    git -C "$user_copy/checkout" init -q
    chown -R 65534:65534 "$user_copy"
    status=0
    output=$(env -i HOME="$user_copy" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        PSP_NIDS_BUILD_ROOT="$user_copy/build" setpriv --reuid=65534 --regid=65534 --clear-groups \
        bash "$user_copy/checkout/scripts/test.sh" run 2>&1) || status=$?
    same "a step of the converter as user 65534" "status 0
1 passed, 0 failed, 0 skipped" "status $status
$(tail -n 1 <<<"$output")"
    [ "$status" -eq 0 ] || tail -n 30 <<<"$output" >&2
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures checks of the test command's steps failed" >&2
    exit 1
fi
