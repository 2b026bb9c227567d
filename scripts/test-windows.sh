#!/usr/bin/env bash
# Builds the Windows programs and runs their tests under Wine: the converter's
# end-to-end tests against txt2nids.exe, and one run of qyt-tester.exe on the
# simulated device, its screen compared. Wine runs in a prefix of its own,
# made for this run in a scratch folder and removed at the end with
# everything Wine started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages cmake g++ make libgtest-dev g++-mingw-w64-x86-64-posix wine64
build linux txt2nids_e2e_test >/dev/null
build windows >/dev/null

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
scratch=$(mktemp -d)
# Wine's server keeps its socket under TMPDIR: inside the scratch folder too.
mkdir "$scratch/tmp"
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all TMPDIR="$scratch/tmp"
# The programs need neither .NET nor the HTML engine: the prefix goes without.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names host files in the locale's character set; only UTF-8 carries
# every name a Windows program may use.
export LC_ALL=C.UTF-8

finish() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 1' HUP INT TERM PIPE

# One server for the whole run: every test meets the same Wine, already
# started, which keeps the time and the memory that each run takes alike.
mkdir "$WINEPREFIX"
"$wineserver" -p
# The first start fills the prefix, which takes seconds and reports on the
# console; that report is shown only when it fails.
if ! "$wine" wineboot --init </dev/null >"$scratch/wineboot.log" 2>&1; then
    cat "$scratch/wineboot.log" >&2
    exit 1
fi

echo "== txt2nids.exe: end-to-end tests under Wine"
TXT2NIDS="$BUILD_ROOT/windows/txt2nids/txt2nids.exe" TXT2NIDS_LANZADOR="$wine" TXT2NIDS_SISTEMA=windows \
    "$BUILD_ROOT/linux/txt2nids/txt2nids_e2e_test" --gtest_brief=1

echo "== qyt-tester.exe: one run under Wine, Cross from QYT_BUTTONS"
# It must end with status 0, show the example's screen with the line ends of
# Windows, and say nothing on standard error.
screen="$scratch/screen.txt"
status=0
QYT_BUTTONS=0,0x4000 "$wine" "$BUILD_ROOT/windows/qyt-tester/qyt-tester.exe" </dev/null >"$screen" \
    2>"$scratch/errors" || status=$?
sed 's/$/\r/' "$ROOT/qyt-tester/fixtures/all-pass.txt" >"$scratch/expected.txt"
if [ "$status" -ne 0 ] || ! cmp -s "$scratch/expected.txt" "$screen" || [ -s "$scratch/errors" ]; then
    echo "qyt-tester.exe: status $status; expected 0, the screen of qyt-tester/fixtures/all-pass.txt" \
        "with CRLF line ends and nothing on standard error" >&2
    diff <(od -c "$scratch/expected.txt") <(od -c "$screen") >&2 || true
    cat "$scratch/errors" >&2
    exit 1
fi
echo "passed"
