#!/usr/bin/env bash
# Builds txt2nids and converts a listing. Without an argument it converts the
# bundled example into a scratch directory and shows the bytes of its files;
# with the path of a listing it converts that one into the current directory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages cmake g++ make
build linux txt2nids >/dev/null
converter="$BUILD_ROOT/linux/txt2nids/txt2nids"

if [ $# -gt 0 ]; then
    exec "$converter" "$1"
fi

example="$ROOT/txt2nids/fixtures/ejemplo/listado.txt"
scratch=$(mktemp -d)
echo "== listing: $example"
cat "$example"
echo "== console, in $scratch"
status=0
(cd "$scratch" && "$converter" "$example") || status=$?
for file in "$scratch"/*.nids; do
    echo "== $(basename "$file")"
    od -An -tx1 -v "$file"
done
exit "$status"
