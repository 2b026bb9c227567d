# The steps of the test command (scripts/test.sh): a line as each one starts,
# and once the last has run, or one has failed, one line per step with its
# result and time, then the count of the steps that passed and failed. After a
# failed step the others are not run, and the run ends with status 1.

summary=()
passed=0
failed=0

# step NAME COMMAND...: runs COMMAND as a step of its own, unless a step before
# it failed. COMMAND stops at its first failing command, as a script does
# under `set -e`: a step that failed is never seen through to its end.
step() {
    local name=$1
    shift
    if [ "$failed" -ne 0 ]; then
        summary+=("not run       $name")
        return
    fi
    echo "== step $((passed + 1)): $name"
    local started=$SECONDS status=0
    # Run where no `if` or `||` turns `set -e` off inside it.
    set +e
    (
        set -e
        "$@"
    )
    status=$?
    set -e
    local took
    took=$(printf '%5d s' $((SECONDS - started)))
    if [ "$status" -eq 0 ]; then
        summary+=("passed $took  $name")
        passed=$((passed + 1))
    else
        summary+=("FAILED $took  $name (status $status)")
        failed=$((failed + 1))
    fi
}

# end_of_steps: the summary; the run's status is 1 if a step failed.
end_of_steps() {
    echo "== summary"
    printf '%s\n' "${summary[@]}"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
