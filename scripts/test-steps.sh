#!/usr/bin/env bash
# The test command's steps (scripts/steps.sh), on steps of their own: a line
# as each starts, a line per step at the end, and last the count. A step that
# fails part-way stops there, the steps after it are not run, and the run
# ends with status 1.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# run_steps STEP...: the status and the output of a run of the given steps,
# each "pass" or "fail", with the times taken out. A failing step fails at its
# first command; had it gone on, it would say so. Each step leaves a file
# named after it once it has run.
run_steps() {
    local status=0 output
    output=$(bash -c '
        set -euo pipefail
        source "$1/scripts/steps.sh"
        pass() { touch "$1/$2"; }
        fail() { touch "$1/$2"; false; echo "went on past its failure"; }
        number=0
        for kind in "${@:3}"; do
            number=$((number + 1))
            step "fake $number" "$kind" "$2" "$number"
        done
        end_of_steps' _ "$ROOT" "$scratch" "$@" 2>&1) || status=$?
    echo "status $status"
    sed 's/^\(passed\|FAILED\) *[0-9]* s  /\1 T  /' <<<"$output"
}

same "steps that all pass" "status 0
== step 1: fake 1
== step 2: fake 2
== summary
passed T  fake 1
passed T  fake 2
2 passed, 0 failed" "$(run_steps pass pass)"

same "a step that fails" "status 1
== step 1: fake 1
== step 2: fake 2
== summary
passed T  fake 1
FAILED T  fake 2 (status 1)
not run       fake 3
1 passed, 1 failed" "$(run_steps pass fail pass)"
same "the step after the failed one is not run" "1 2" "$(cd "$scratch" && echo *)"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks of the test command's steps failed" >&2
    exit 1
fi
