# The steps of the test command (scripts/test.sh), each with a short name:
# run_steps runs them, each in a shell of its own, with a line as each starts
# and a summary at the end; after a failed step the others are not run. With
# steps_listed=true, the steps are only listed, one "N. NAME: TITLE" line
# each; after choose_steps, only the steps chosen run. What a run prints:
# docs/testing.md, "The steps".

summary=()
step_number=0
passed=0
failed=0
skipped=0
steps_listed=${steps_listed:-false}
# The longest a step goes without a line: then a line says that it still runs.
STEP_QUIET_SECONDS=${STEP_QUIET_SECONDS:-25}
# The status with which a step says that it was not tried here, having said
# why: it counts as neither passed nor failed.
step_skipped=77
steps_chosen=''
# What step does: run the step, list it, or only note its name (known_steps)
# so that the steps chosen are checked before the first one runs.
steps_mode=run
known_steps=' '

# choose_steps STEP...: only the steps so named, or so numbered, are run.
choose_steps() {
    local chosen
    for chosen in "$@"; do
        steps_chosen+=" $chosen "
    done
}

# passed_on NAME: standard input, line by line, and after each
# STEP_QUIET_SECONDS without one, a line that says step NAME still runs.
passed_on() {
    local started=$SECONDS line=''
    local part
    while :; do
        if IFS= read -r -t "$STEP_QUIET_SECONDS" part; then
            printf '%s\n' "$line$part"
            line=''
        elif [ $? -gt 128 ]; then
            line+=$part  # the start of a line, which went on after the wait
            echo "   ... step $1 still runs, $((SECONDS - started)) s so far"
        else
            printf '%s' "$line$part"
            return 0
        fi
    done
}

# step NAME TITLE COMMAND...: runs COMMAND as a step of its own, unless a step
# before it failed. COMMAND stops at its first failing command, as a script
# does under `set -e`: a step that failed is never seen through to its end.
step() {
    local name=$1 title=$2
    shift 2
    step_number=$((step_number + 1))
    case $steps_mode in
        list)
            echo "$step_number. $name: $title"
            return
            ;;
        note)
            known_steps+="$name $step_number "
            return
            ;;
    esac
    [ -z "$steps_chosen" ] || [[ "$steps_chosen" == *" $name "* || "$steps_chosen" == *" $step_number "* ]] || return 0
    if [ "$failed" -ne 0 ]; then
        summary+=("not run       $name: $title")
        return
    fi
    echo "== step $step_number, $name: $title"
    local started=$SECONDS status=0
    # Run where no `if` or `||` turns `set -e` off inside it.
    set +e
    (
        set -e
        "$@"
    ) | passed_on "$name"
    status=${PIPESTATUS[0]}
    set -e
    local took
    took=$(printf '%5d s' $((SECONDS - started)))
    if [ "$status" -eq 0 ]; then
        summary+=("passed $took  $name: $title")
        passed=$((passed + 1))
    elif [ "$status" -eq "$step_skipped" ]; then
        summary+=("skipped       $name: $title")
        skipped=$((skipped + 1))
    else
        summary+=("FAILED $took  $name: $title (status $status)")
        failed=$((failed + 1))
    fi
}

# run_steps STEPS: the steps that the function STEPS calls step for, listed or
# run, and then the summary; the run's status is 1 if a step failed. A step
# chosen that is not there stops the run before its first step.
run_steps() {
    if $steps_listed; then
        steps_mode=list
        "$1"
        return
    fi
    if [ -n "$steps_chosen" ]; then
        steps_mode=note
        "$1"
        local chosen
        for chosen in $steps_chosen; do
            if [[ "$known_steps" != *" $chosen "* ]]; then
                echo "There is no step \"$chosen\"; bash scripts/test.sh --list lists them" >&2
                exit 1
            fi
        done
        step_number=0
        steps_mode=run
    fi
    "$1"
    echo "== summary"
    printf '%s\n' "${summary[@]}"
    echo "$passed passed, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
}
