#!/usr/bin/env bash
# Fuzzes the converter in process for FUZZ_SECONDS seconds (60 by default),
# from a copy of the end-to-end fixtures; on a failure it keeps the copy and
# names the failing input. See docs/testing.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

need_packages_for build fuzz
build fuzz txt2nids_fuzz >/dev/null
seconds=${FUZZ_SECONDS:-60}

scratch=$(mktemp -d)
mkdir "$scratch/corpus" "$scratch/crashes"
# Every file of the fixture folders seeds the corpus, the expectations with
# the listings: any text is a fair start, and which file of a folder is what
# is written down once, in the end-to-end test.
for fixture in "$ROOT"/txt2nids/fixtures/*/*; do
    cp "$fixture" "$scratch/corpus/$(basename "$(dirname "$fixture")")-$(basename "$fixture")"
done

echo "Fuzzing txt2nids for $seconds s"
status=0
# TMPDIR puts the target's own scratch folder inside ours.
TMPDIR=$scratch "$BUILD_ROOT/fuzz/txt2nids/txt2nids_fuzz" -max_total_time="$seconds" -timeout=10 \
    -dict="$ROOT/txt2nids/fuzz.dict" -print_final_stats=1 -artifact_prefix="$scratch/crashes/" \
    "$scratch/corpus" 2>"$scratch/log" || status=$?
grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added))' "$scratch/log" || true
if [ "$status" -ne 0 ]; then
    tail -n 40 "$scratch/log"
    echo "The fuzzer failed (status $status); the input that failed: $(ls "$scratch/crashes")" >&2
    echo "Kept in $scratch/crashes" >&2
    exit 1
fi
rm -rf "$scratch"
