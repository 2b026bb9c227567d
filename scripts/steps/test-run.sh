#!/usr/bin/env bash
# Runs scripts/run.sh as a user would, from a folder outside the checkout,
# with a listing, without one and with one that is not there, and with
# PSP_NIDS_BUILD_ROOT set. Each case: docs/testing.md, "scripts/run.sh".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

example="$ROOT/txt2nids/fixtures/ejemplo"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
checkout_before=$(git -C "$ROOT" status --porcelain --ignored)

# The files of a folder as the fixtures list them: "NAME: BYTES".
files_in() {
    local file
    for file in "$1"/*.nids; do
        echo "$(basename "$file"): $(od -An -tx1 -v "$file" | tr a-f A-F | xargs)"
    done
}

# Without a listing, in an empty folder.
mkdir "$scratch/example"
status=0
(cd "$scratch/example" && bash "$ROOT/scripts/run.sh") >"$scratch/example.out" || status=$?
same "run.sh: ends with status 0" 0 "$status"
# Each file's name, then its bytes as od shows them.
same "run.sh: shows the bytes of the example's files" "$(cat "$example/ficheros.txt")" \
    "$(awk '/^== .*\.nids$/ { name = $2; getline; printf "%s:%s\n", name, toupper($0) }' "$scratch/example.out")"
last=$(tail -n 1 "$scratch/example.out")
shown=$(sed -n 's/^== txt2nids ended with status 0; the files were in \(.*\), removed now .*/\1/p' <<<"$last")
same "run.sh: the last line names the scratch folder" "yes" "$([ -n "$shown" ] && echo yes || echo "no: $last")"
same "run.sh: the scratch folder is removed" "" "$(ls -d "$shown" 2>/dev/null || true)"
same "run.sh: the current folder is left empty" "" "$(ls -A "$scratch/example")"

# With a listing, given by its path from the current folder.
mkdir "$scratch/listing"
cp "$example/listado.txt" "$scratch/listing/"
status=0
(cd "$scratch/listing" && bash "$ROOT/scripts/run.sh" listado.txt) >"$scratch/listing.out" || status=$?
same "run.sh LISTING: ends with status 0" 0 "$status"
same "run.sh LISTING: makes the files in the current folder" "$(cat "$example/ficheros.txt")" \
    "$(files_in "$scratch/listing")"
# The first line says what is built, the last where the files are.
same "run.sh LISTING: the console is the converter's" "$(cat "$example/consola.txt")" \
    "$(sed '1d;$d' "$scratch/listing.out")"
same "run.sh LISTING: the last line names the current folder" \
    "== txt2nids ended with status 0; the .nids files are in $scratch/listing" "$(tail -n 1 "$scratch/listing.out")"

# With a listing that is not there: the converter's message, its status, and
# no claim of files in the current folder, where none are.
mkdir "$scratch/missing"
status=0
(cd "$scratch/missing" && bash "$ROOT/scripts/run.sh" no-such-listing.txt) >"$scratch/missing.out" 2>&1 || status=$?
same "run.sh MISSING: ends with status 1" 1 "$status"
same "run.sh MISSING: the last line says that no file was made" \
    "== txt2nids ended with status 1; no-such-listing.txt is not a file, so no .nids file was made" \
    "$(tail -n 1 "$scratch/missing.out")"
same "run.sh MISSING: the current folder is left empty" "" "$(ls -A "$scratch/missing")"

# A build root of its own, given from the current folder, outside the
# checkout's parent.
mkdir "$scratch/own-root"
status=0
(cd "$scratch/own-root" && PSP_NIDS_BUILD_ROOT=../build-root bash "$ROOT/scripts/run.sh") >"$scratch/own-root.out" ||
    status=$?
same "run.sh with PSP_NIDS_BUILD_ROOT: ends with status 0" 0 "$status"
same "run.sh with PSP_NIDS_BUILD_ROOT: builds there" "== building txt2nids in $scratch/build-root/linux" \
    "$(head -n 1 "$scratch/own-root.out")"
same "run.sh with PSP_NIDS_BUILD_ROOT: the converter is there" "yes" \
    "$([ -x "$scratch/build-root/linux/txt2nids/txt2nids" ] && echo yes || echo no)"
# A folder that cannot be made: one below a file.
touch "$scratch/a-file"
status=0
PSP_NIDS_BUILD_ROOT="$scratch/a-file/build" bash "$ROOT/scripts/run.sh" >/dev/null 2>"$scratch/no-root.err" || status=$?
same "run.sh with a build root that cannot be made: ends with status 1" 1 "$status"
same "run.sh with a build root that cannot be made: says which and how to choose another" \
    "Cannot make the build folder $scratch/a-file/build; set PSP_NIDS_BUILD_ROOT to a folder that can be made" \
    "$(cat "$scratch/no-root.err")"

same "run.sh: the checkout is not written" "$checkout_before" "$(git -C "$ROOT" status --porcelain --ignored)"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks of run.sh failed" >&2
    exit 1
fi
