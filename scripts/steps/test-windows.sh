#!/usr/bin/env bash
# Builds the Windows programs and runs their tests under Wine, in a prefix
# of its own that it removes at the end: the converter's end-to-end tests
# and a run of qyt-tester, then both again in console windows. Each case:
# docs/testing.md, "Windows, under Wine".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

need_packages_for build windows
# A console window needs a display: the whole step runs on a virtual one, on
# a display number that no other server uses.
if [ -z "${TEST_WINDOWS_ON_VIRTUAL_DISPLAY:-}" ]; then
    TEST_WINDOWS_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a bash "${BASH_SOURCE[0]}" "$@"
fi
echo "== building the end-to-end tests (preset linux) and the Windows programs (preset windows)"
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

# The converter's end-to-end tests, a line for each as it ends.
e2e_tests=(run_tests linux -L txt2nids_e2e)

echo "== txt2nids.exe: end-to-end tests under Wine"
TXT2NIDS="$BUILD_ROOT/windows/txt2nids/txt2nids.exe" TXT2NIDS_LANZADOR="$wine" TXT2NIDS_SISTEMA=windows \
    "${e2e_tests[@]}"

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

# console_screen runs a command in a console window of its own and prints
# what the window then shows, exiting with the command's status.
console_screen=("$wine" "$BUILD_ROOT/windows/tools/console_screen.exe")

echo "== txt2nids.exe in a console window: the end-to-end tests, the text read back from the window"
# Ten thousand blocks, a million lines, lines of 4 MiB, the full-disk cases'
# long blocks, the second runs over blocks past the write buffer and the old
# file changed during a long block take more rows than the window holds, an
# interruption would reach console_screen, not the converter, and runs at
# once over the same files are no matter of the console; the runs above have
# them.
TXT2NIDS="$BUILD_ROOT/windows/txt2nids/txt2nids.exe" TXT2NIDS_LANZADOR="${console_screen[*]}" \
    TXT2NIDS_SISTEMA=windows TXT2NIDS_VENTANA=1 "${e2e_tests[@]}" \
    -E '^(LargeListing\.|Faults\.TenThousandBlocksWithRejectedHeadersAndShortLines$|Faults/BlockFile\.[^/]*/FullDisk|Faults\.InterruptedInTheMiddleOfABlock$|SecondRun/OldFile[A-Za-z]*\..*PastTheWriteBuffer$|Faults\.OldFileChangedDuringTheBlock$|Faults\.FourRunsAtOnceOverOlderFiles$)'

echo "== qyt-tester.exe in a console window"
status=0
QYT_BUTTONS=0,0x4000 "${console_screen[@]}" "$BUILD_ROOT/windows/qyt-tester/qyt-tester.exe" </dev/null \
    >"$screen" 2>"$scratch/errors" || status=$?
if [ "$status" -ne 0 ] || ! cmp -s "$scratch/expected.txt" "$screen" || [ -s "$scratch/errors" ]; then
    echo "qyt-tester.exe in a console window: status $status; expected 0, the window showing" \
        "qyt-tester/fixtures/all-pass.txt and nothing on standard error" >&2
    diff "$scratch/expected.txt" "$screen" >&2 || true
    cat "$scratch/errors" >&2
    exit 1
fi
echo "passed"

echo "== a console that cannot be written: its input as the programs' standard output"
# Each program must say so on standard error, with the line end of Windows,
# and end with its failure status; the converter still writes every file.
unwritable() {  # STATUS MESSAGE FILES PROGRAM [ARGUMENT...]: what is expected of the run
    local expected_status=$1 message=$2 expected_files=$3 status=0 files
    shift 3
    rm -rf "$scratch/work" && mkdir "$scratch/work"
    printf '%s\r\n' "$message" >"$scratch/expected-errors"
    (cd "$scratch/work" && QYT_BUTTONS=0x4000 "${console_screen[@]}" --unwritable "$@" </dev/null >/dev/null \
        2>"$scratch/errors") || status=$?
    files=$(ls "$scratch/work")
    if [ "$status" -ne "$expected_status" ] || ! cmp -s "$scratch/expected-errors" "$scratch/errors" ||
        [ "$files" != "$expected_files" ]; then
        echo "$* on a console that cannot be written: status $status, files [$files], on standard error:" >&2
        cat "$scratch/errors" >&2
        echo "expected status $expected_status, files [$expected_files] and: $message" >&2
        exit 1
    fi
}
txt2nids_lost="txt2nids: no se pudo escribir en la salida estándar"
unwritable 1 "$txt2nids_lost" "" "$BUILD_ROOT/windows/txt2nids/txt2nids.exe"
unwritable 1 "$txt2nids_lost" "$(printf 'Alpha.nids\nBeta.nids')" \
    "$BUILD_ROOT/windows/txt2nids/txt2nids.exe" "$ROOT/txt2nids/fixtures/ejemplo/listado.txt"
unwritable 2 "qyt-tester: the screen could not be written: the console did not take the text" "" \
    "$BUILD_ROOT/windows/qyt-tester/qyt-tester.exe"
echo "passed"

echo "== txt2nids.exe without standard handles: no console at all, or all three handles null"
# The console's text is lost, so the run ends with 1, but every file is written.
txt2nids="$BUILD_ROOT/windows/txt2nids/txt2nids.exe"
for start in --detached --null-handles; do
    rm -rf "$scratch/work" && mkdir "$scratch/work"
    status=0
    (cd "$scratch/work" && "${console_screen[@]}" "$start" "$txt2nids" "$ROOT/txt2nids/fixtures/ejemplo/listado.txt" \
        </dev/null >/dev/null 2>"$scratch/errors") || status=$?
    files=$(ls "$scratch/work")
    if [ "$status" -ne 1 ] || [ "$files" != "$(printf 'Alpha.nids\nBeta.nids')" ] || [ -s "$scratch/errors" ]; then
        echo "txt2nids.exe started $start: status $status, files [$files], on standard error:" >&2
        cat "$scratch/errors" >&2
        echo "expected status 1, files [Alpha.nids Beta.nids] and nothing on standard error" >&2
        exit 1
    fi
done
echo "passed"

echo "== txt2nids.exe while another program holds the old file open, shared with no one"
# Once the retries are over the run stops at that block, the old file as it
# was and nothing else made.
rm -rf "$scratch/work" && mkdir "$scratch/work"
printf 'old' >"$scratch/work/Alpha.nids"
refused="Error creando fichero de salida Alpha.nids"
status=0
(cd "$scratch/work" && "${console_screen[@]}" --holding Alpha.nids "$txt2nids" \
    "$ROOT/txt2nids/fixtures/ejemplo/listado.txt" </dev/null >"$scratch/screen" 2>"$scratch/errors") || status=$?
files=$(ls "$scratch/work")
if [ "$status" -ne 1 ] || [ "$(tail -c ${#refused} "$scratch/screen")" != "$refused" ] ||
    [ "$files" != Alpha.nids ] || [ "$(cat "$scratch/work/Alpha.nids")" != old ] || [ -s "$scratch/errors" ]; then
    echo "txt2nids.exe with Alpha.nids held: status $status, files [$files], Alpha.nids:" \
        "$(cat "$scratch/work/Alpha.nids"), the console's end: $(tail -c 80 "$scratch/screen"), on standard error:" >&2
    cat "$scratch/errors" >&2
    echo "expected status 1, the console ending with $refused," \
        "Alpha.nids alone and as it was, nothing on standard error" >&2
    exit 1
fi
echo "passed"

echo "== txt2nids.exe alone in a console of its own, as Explorer starts it"
# Started so by a program named explorer.exe (a copy of console_screen), it
# ends its text with a line on how to give a listing when none was given, or
# with the folder of the files (unless the listing could not be opened) and
# the listings left unconverted, and a line asking for Enter; it waits for
# Enter even after the conversion, and then ends with the run's status, as it
# does when Ctrl-C ends the wait. Started so by any other program, inside cmd,
# with its input or output redirected, or in a console without a window, it
# ends at once, as it does in the console windows above, which console_screen
# shares with it.
explorer=("$wine" "$scratch/explorer.exe")
cp "$BUILD_ROOT/windows/tools/console_screen.exe" "$scratch/explorer.exe"
alone_folder="$scratch/alone"
alone() {  # LAUNCHER STATUS FILES SCREEN ERRORS COMMAND [ARGUMENT...]: what is expected of the command, run alone
    local -n launcher=$1
    local expected_status=$2 expected_files=$3 status=0 files
    printf '%s' "$4" >"$scratch/expected-screen"
    printf '%s' "$5" >"$scratch/expected-errors"
    shift 5
    rm -rf "$alone_folder" && mkdir "$alone_folder"
    cp "$ROOT/txt2nids/fixtures/ejemplo/listado.txt" "$alone_folder/"
    (cd "$alone_folder" && "${launcher[@]}" --alone "$@" </dev/null >"$scratch/screen" 2>"$scratch/errors") ||
        status=$?
    files=$(ls "$alone_folder" | grep -vx listado.txt || true)
    if [ "$status" -ne "$expected_status" ] || ! cmp -s "$scratch/expected-screen" "$scratch/screen" ||
        ! cmp -s "$scratch/expected-errors" "$scratch/errors" || [ "$files" != "$expected_files" ]; then
        echo "${launcher[-1]##*/} --alone $*: status $status, files [$files], on standard error:" >&2
        cat "$scratch/errors" >&2
        echo "expected status $expected_status, files [$expected_files], on standard error: $(cat "$scratch/expected-errors")" >&2
        diff "$scratch/expected-screen" "$scratch/screen" >&2 || true
        exit 1
    fi
}
run_text=$(sed 's/$/\r/' "$ROOT/txt2nids/fixtures/ejemplo/consola.txt"; echo .)
run_text=${run_text%.}
folder="Carpeta de los ficheros .nids: Z:${alone_folder//\//\\}"$'\r\n'
prompt="Pulsa Intro para cerrar"
ended=$'console_screen: the command ended before Enter was pressed\n'
both=$'Alpha.nids\nBeta.nids'
alone explorer 0 "" "Debes pasar como parámetro el fichero txt a tratar"$'\r\n'"Para convertir un listado, arrastra el fichero txt sobre txt2nids.exe"$'\r\n'"$prompt" "" \
    "$txt2nids"
alone explorer 0 "$both" "$run_text$folder$prompt" "" "$txt2nids" listado.txt
alone explorer 0 "$both" "$run_text${folder}Listados sin convertir: 2 (solo se trata listado.txt)"$'\r\n'"$prompt" "" \
    "$txt2nids" "Z:${alone_folder//\//\\}\\listado.txt" otro.txt tercero.txt
alone explorer 1 "" "El fichero no existe o error al abrirlo"$'\r\n'"$prompt" "" "$txt2nids" falta.txt
alone explorer 1 "" "El fichero no existe o error al abrirlo"$'\r\n'"$prompt" "" --ctrl-c "$txt2nids" falta.txt
alone console_screen 0 "$both" "" "$ended" "$txt2nids" listado.txt
alone explorer 0 "$both" "" "$ended" --own-input "$txt2nids" listado.txt
alone explorer 0 "$both" "$run_text" "$ended" --own-output "$txt2nids" listado.txt
alone explorer 0 "$both" "" "$ended" --no-window "$txt2nids" listado.txt
alone explorer 0 "$both" "" "$ended" cmd /c "Z:${txt2nids//\//\\}" listado.txt
echo "passed"

echo "== txt2nids.exe in a console of its own from start /wait in a .bat"
# No one may be there to press Enter: the script goes on at once, with the
# run's status.
rm -rf "$alone_folder" && mkdir "$alone_folder"
cp "$ROOT/txt2nids/fixtures/ejemplo/listado.txt" "$alone_folder/"
printf 'start /wait %s listado.txt\r\nexit /b %%errorlevel%%\r\n' "Z:${txt2nids//\//\\}" >"$alone_folder/convierte.bat"
status=0
(cd "$alone_folder" && timeout 60 "$wine" cmd /c convierte.bat </dev/null >/dev/null 2>&1) || status=$?
files=$(cd "$alone_folder" && ls Alpha.nids Beta.nids 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ "$files" != "$both" ]; then
    echo "start /wait txt2nids.exe listado.txt in a .bat: status $status (124: still waiting after 60 s)," \
        "files [$files]; expected status 0 and both files" >&2
    exit 1
fi
echo "passed"
