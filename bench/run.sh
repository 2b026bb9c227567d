#!/usr/bin/env bash
# The benchmark of txt2nids: throughput, many small files and peak memory,
# each against its reference program, timed with hyperfine (median of the
# runs after a warm-up), every run's files checked against the Python
# reference; one table. Its listings go under $TMPDIR (/tmp by default).
# The rows, the space they need and the figures: docs/benchmark.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/common.sh"

need_packages cmake g++ make libgtest-dev python3 hyperfine time coreutils
build linux txt2nids bench_floor >/dev/null
converter="$BUILD_ROOT/linux/txt2nids/txt2nids"
floor="$BUILD_ROOT/linux/bench/bench_floor"
bench="$ROOT/bench"

WARMUP=1
RUNS=5
MANY_BLOCKS=200000
# Fewer blocks for the runs over the files of a run before: writing over files
# takes several times as long as making them, and each run of the changed
# listing comes with an untimed one that puts the old files back.
RERUN_BLOCKS=20000
# and behind them a few blocks longer than the converter's write buffer.
RERUN_LONG_BLOCKS=10
RERUN_FILES=$((RERUN_BLOCKS + RERUN_LONG_BLOCKS))
LONG_LINE=100000
ENCODING_SIZE=100000000  # bytes of data lines of the listing in each encoding
ENCODINGS="utf-8 utf-16-le utf-16-be utf-32-le"
HUGE_LINE=1000000000  # one line of each kind: outside a block, a header, a data line

scratch=$(mktemp -d "${TMPDIR:-/tmp}/txt2nids-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
results="$scratch/results"
mkdir "$results"

q() { printf '%q' "$1"; }

echo "== generating the listings in $scratch" >&2
started=$SECONDS
large="$scratch/large.txt"
medium="$scratch/medium.txt"
long="$scratch/long.txt"
many="$scratch/many.txt"
rerun="$scratch/rerun.txt"
rerun_changed="$scratch/rerun-changed.txt"
python3 "$bench/generate.py" "$large" --blocks 300 --size 500000000
python3 "$bench/generate.py" "$medium" --blocks 30 --size 50000000
python3 "$bench/generate.py" "$long" --blocks 10 --size 50000000 --line-length "$LONG_LINE"
python3 "$bench/generate.py" "$many" --blocks "$MANY_BLOCKS" --lines 2
python3 "$bench/generate.py" "$rerun" --blocks "$RERUN_BLOCKS" --lines 2 --long-blocks "$RERUN_LONG_BLOCKS"
python3 "$bench/generate.py" "$rerun_changed" --blocks "$RERUN_BLOCKS" --lines 2 --long-blocks "$RERUN_LONG_BLOCKS" \
    --inverted
echo "   in $((SECONDS - started)) s" >&2

# fingerprint_of_reference LISTING: the fingerprint of the files that the
# Python reference makes of LISTING. txt2nids, run once here, must make the
# same files and print the same console text.
fingerprint_of_reference() {
    local listing=$1 dir="$scratch/reference"
    local console_reference console_converter expected found
    rm -rf "$dir" && mkdir "$dir"
    console_reference=$(cd "$dir" && python3 "$bench/reference.py" "$listing" | sha256sum)
    expected=$(python3 "$bench/outputs.py" fingerprint "$dir")
    rm -rf "$dir" && mkdir "$dir"
    console_converter=$(cd "$dir" && "$converter" "$listing" | sha256sum)
    found=$(python3 "$bench/outputs.py" fingerprint "$dir")
    rm -rf "$dir"
    if [ "$found" != "$expected" ] || [ "$console_converter" != "$console_reference" ]; then
        echo "txt2nids and the reference differ on $listing" >&2
        exit 1
    fi
    echo "$expected"
}

echo "== converting with the reference" >&2
expect_large=$(fingerprint_of_reference "$large")
expect_medium=$(fingerprint_of_reference "$medium")
expect_long=$(fingerprint_of_reference "$long")
expect_many=$(fingerprint_of_reference "$many")
expect_rerun=$(fingerprint_of_reference "$rerun")
expect_rerun_changed=$(fingerprint_of_reference "$rerun_changed")
expect_none=$(mkdir "$scratch/empty" && python3 "$bench/outputs.py" fingerprint "$scratch/empty")
# The floor program's files have the converter's names and sizes, not its bytes.
expect_floor=$(mkdir "$scratch/floor" && (cd "$scratch/floor" && "$floor" "$large" >/dev/null) &&
    python3 "$bench/outputs.py" fingerprint "$scratch/floor" --sizes-only)
rm -rf "$scratch/floor"
if [ "$expect_floor" != "$(mkdir "$scratch/floor" && (cd "$scratch/floor" && "$converter" "$large" >/dev/null) &&
    python3 "$bench/outputs.py" fingerprint "$scratch/floor" --sizes-only)" ]; then
    echo "the floor program and txt2nids make different files of $large" >&2
    exit 1
fi
rm -rf "$scratch/floor"
expect_split=$(python3 "$bench/outputs.py" pieces "$many" "$MANY_BLOCKS")
expect_rerun_split=$(python3 "$bench/outputs.py" pieces "$rerun" "$RERUN_FILES")

# Each checked command runs in a directory of its own. Before every run, and
# once after the last, "settle" checks the files that the previous run left
# there and empties it; its tally must then count every run.
settle() { # NAME EXPECTED [--contents-only | --sizes-only] [--keep]
    echo "python3 $(q "$bench/outputs.py") settle $(q "$scratch/out-$1") $(q "$2") $(q "$scratch/tally-$1") ${*:3}"
}
in_dir() { # NAME COMMAND: COMMAND run in NAME's directory
    echo "cd $(q "$scratch/out-$1") && $2"
}
start_checks() {
    local name
    for name in "$@"; do rm -rf "$scratch/out-$name" && : >"$scratch/tally-$name"; done
}
finish_checks() { # NAME EXPECTED [--contents-only | --sizes-only] [--keep]
    eval "$(settle "$@")"
    local counted
    counted=$(wc -l <"$scratch/tally-$1")
    if [ "$counted" -ne $((WARMUP + RUNS)) ]; then
        echo "only $counted runs of $1 were checked" >&2
        exit 1
    fi
}

# timed JSON, then hyperfine's options and commands: WARMUP runs, then RUNS
# timed ones. A call may set either for itself alone ("RUNS=1 timed ...").
timed() {
    local json=$1
    shift
    hyperfine --style basic --warmup "$WARMUP" --runs "$RUNS" --export-json "$json" "$@" >&2
}

# Every .nids file is new in each run, except in the rows over the files of a
# run before, where each run but the warm-up writes over them.
echo "== throughput" >&2
start_checks large-floor large-txt2nids large-python
timed "$results/throughput.json" \
    --prepare true \
    --prepare "$(settle large-floor "$expect_floor" --sizes-only)" \
    --prepare "$(settle large-txt2nids "$expect_large")" \
    --prepare "$(settle large-python "$expect_large")" \
    --command-name cat "cat $(q "$large") > /dev/null" \
    --command-name floor "$(in_dir large-floor "$(q "$floor") $(q "$large") > /dev/null")" \
    --command-name txt2nids "$(in_dir large-txt2nids "$(q "$converter") $(q "$large") > /dev/null")" \
    --command-name python "$(in_dir large-python "python3 $(q "$bench/reference.py") $(q "$large") > /dev/null")"
finish_checks large-floor "$expect_floor" --sizes-only
finish_checks large-txt2nids "$expect_large"
finish_checks large-python "$expect_large"

echo "== throughput, the console through a pipe" >&2
start_checks piped-floor piped-txt2nids
timed "$results/piped.json" \
    --prepare true \
    --prepare "$(settle piped-floor "$expect_floor" --sizes-only)" \
    --prepare "$(settle piped-txt2nids "$expect_large")" \
    --command-name cat "cat $(q "$large") | cat > /dev/null" \
    --command-name floor "$(in_dir piped-floor "$(q "$floor") $(q "$large") | cat > /dev/null")" \
    --command-name txt2nids "$(in_dir piped-txt2nids "$(q "$converter") $(q "$large") | cat > /dev/null")"
finish_checks piped-floor "$expect_floor" --sizes-only
finish_checks piped-txt2nids "$expect_large"

echo "== throughput, over the files of the run before" >&2
start_checks over-txt2nids
timed "$results/overwrite.json" \
    --prepare "$(settle over-txt2nids "$expect_large" --keep)" \
    --command-name txt2nids "$(in_dir over-txt2nids "$(q "$converter") $(q "$large") > /dev/null")"
finish_checks over-txt2nids "$expect_large" --keep

# Each listing in its own folder, over the files of the run before: a listing
# in UTF-16 or UTF-32 makes the same files as the one in UTF-8. The ASCII
# listings, then the mixed ones, each set made, timed side by side and
# removed in turn.
for text in ascii mixed; do
    echo "== encodings, $text, over the files of the run before" >&2
    for encoding in $ENCODINGS; do
        python3 "$bench/generate.py" "$scratch/$text-$encoding.txt" --blocks 30 --size "$ENCODING_SIZE" \
            --encoding "$encoding" $([ "$text" = mixed ] && echo --mixed) &
    done
    wait
    expected=$(fingerprint_of_reference "$scratch/$text-utf-8.txt")
    encoded=()
    for encoding in $ENCODINGS; do
        start_checks "$text-$encoding"
        encoded+=(--prepare "$(settle "$text-$encoding" "$expected" --keep)")
    done
    for encoding in $ENCODINGS; do
        encoded+=(--command-name "$text-$encoding"
            "$(in_dir "$text-$encoding" "$(q "$converter") $(q "$scratch/$text-$encoding.txt") > /dev/null")")
    done
    # A run of each listing in every round, the four in turn, so that the
    # drift of a shared machine falls on all of them alike.
    for round in $(seq "$RUNS"); do
        WARMUP=$([ "$round" = 1 ] && echo "$WARMUP" || echo 0) RUNS=1 \
            timed "$results/encodings-$text-$round.json" "${encoded[@]}"
    done
    for encoding in $ENCODINGS; do
        finish_checks "$text-$encoding" "$expected" --keep
        rm -rf "$scratch/out-$text-$encoding" "$scratch/$text-$encoding.txt"
    done
done

echo "== many blocks" >&2
start_checks many-split many-txt2nids many-python
timed "$results/many.json" \
    --prepare "$(settle many-split "$expect_split" --contents-only)" \
    --prepare "$(settle many-txt2nids "$expect_many")" \
    --prepare "$(settle many-python "$expect_many")" \
    --command-name split "$(in_dir many-split "split -n $MANY_BLOCKS -a 4 $(q "$many")")" \
    --command-name txt2nids "$(in_dir many-txt2nids "$(q "$converter") $(q "$many") > /dev/null")" \
    --command-name python "$(in_dir many-python "python3 $(q "$bench/reference.py") $(q "$many") > /dev/null")"
finish_checks many-split "$expect_split" --contents-only
finish_checks many-txt2nids "$expect_many"
finish_checks many-python "$expect_many"

# The listing with every NID changed runs over the files of the listing
# itself, which a run of that puts back before each one: every file changes.
echo "== many blocks again, over the files of a run before" >&2
start_checks rerun-fresh rerun-unchanged rerun-changed rerun-split
timed "$results/rerun.json" \
    --prepare "$(settle rerun-fresh "$expect_rerun")" \
    --prepare "$(settle rerun-unchanged "$expect_rerun" --keep)" \
    --prepare "$(settle rerun-changed "$expect_rerun_changed" --keep) &&
        $(in_dir rerun-changed "$(q "$converter") $(q "$rerun") > /dev/null")" \
    --prepare "$(settle rerun-split "$expect_rerun_split" --contents-only --keep)" \
    --command-name fresh "$(in_dir rerun-fresh "$(q "$converter") $(q "$rerun") > /dev/null")" \
    --command-name unchanged "$(in_dir rerun-unchanged "$(q "$converter") $(q "$rerun") > /dev/null")" \
    --command-name changed "$(in_dir rerun-changed "$(q "$converter") $(q "$rerun_changed") > /dev/null")" \
    --command-name split "$(in_dir rerun-split "split -n $RERUN_FILES -a 4 $(q "$rerun")")"
finish_checks rerun-fresh "$expect_rerun"
finish_checks rerun-unchanged "$expect_rerun" --keep
finish_checks rerun-changed "$expect_rerun_changed" --keep
finish_checks rerun-split "$expect_rerun_split" --contents-only --keep

# peaks NAME EXPECTED COMMAND...: adds to memory.txt a line with NAME and the
# peak resident memory in KiB of each run after the warm-up.
peaks() {
    local name=$1 expected=$2 run line=$1
    shift 2
    start_checks "memory-$name"
    for run in $(seq $((WARMUP + RUNS))); do
        eval "$(settle "memory-$name" "$expected")"
        (cd "$scratch/out-memory-$name" && /usr/bin/time -v -o "$scratch/time.txt" "$@" >/dev/null)
        if [ "$run" -gt "$WARMUP" ]; then
            line+=" $(sed -n 's/^\tMaximum resident set size (kbytes): //p' "$scratch/time.txt")"
        fi
    done
    finish_checks "memory-$name" "$expected"
    echo "$line" >>"$results/memory.txt"
}

echo "== peak memory" >&2
peaks floor "$expect_none" "$floor"
peaks medium "$expect_medium" "$converter" "$medium"
peaks large "$expect_large" "$converter" "$large"
peaks long "$expect_long" "$converter" "$long"
# The 1 GB lines one listing at a time, each removed once measured.
huge="$scratch/huge.txt"
for kind in outside header data; do
    python3 "$bench/generate.py" "$huge" --long-line "$kind" --line-length "$HUGE_LINE"
    peaks "huge-$kind" "$(fingerprint_of_reference "$huge")" "$converter" "$huge"
    rm -f "$huge"
done

python3 "$bench/report.py" "$results" --large "$large" --many "$many" --many-blocks "$MANY_BLOCKS" \
    --rerun "$rerun" --rerun-blocks "$RERUN_FILES" --rerun-long-blocks "$RERUN_LONG_BLOCKS" --long-line "$LONG_LINE" \
    --huge-line "$HUGE_LINE" --encoding-size "$ENCODING_SIZE" --scratch "$scratch"
