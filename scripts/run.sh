#!/usr/bin/env bash
# Builds txt2nids and converts a listing, from whatever folder it is run in.
# With the path of a listing, it converts that one into the current folder.
# Without an argument, it converts the bundled example into a scratch folder,
# shows the bytes of its files, and removes the folder. Either way the last
# line says where the files are, or that none were made where the listing is
# not a file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

need_packages_for build
echo "== building txt2nids in $BUILD_ROOT/linux"
build linux txt2nids >/dev/null
converter="$BUILD_ROOT/linux/txt2nids/txt2nids"
status=0

if [ $# -gt 0 ]; then
    "$converter" "$1" || status=$?
    # The converter has said why it could not read it; no file was made.
    if [ ! -f "$1" ]; then
        echo "== txt2nids ended with status $status; $1 is not a file, so no .nids file was made"
    else
        echo "== txt2nids ended with status $status; the .nids files are in $PWD"
    fi
    exit "$status"
fi

example="$ROOT/txt2nids/fixtures/ejemplo/listado.txt"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "== listing: $example"
cat "$example"
echo "== console, in $scratch"
(cd "$scratch" && "$converter" "$example") || status=$?
for file in "$scratch"/*.nids; do
    [ -e "$file" ] || continue
    echo "== $(basename "$file")"
    od -An -tx1 -v "$file"
done
echo "== txt2nids ended with status $status; the files were in $scratch, removed now (pass a listing to convert it into the current folder)"
exit "$status"
