#!/usr/bin/env bash
# Static analysis of both programs' sources with cppcheck and clang-tidy
# (its checks in .clang-tidy), and their layout with clang-format (in
# .clang-format); any finding fails. The files read: docs/testing.md,
# "Static analysis".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

need_packages_for build analysis device

# sources_of PRESET: the files that PRESET's build compiles, tests aside.
sources_of() {
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$BUILD_ROOT/$1/compile_commands.json" | grep -v '_test\.cpp$' |
        sort -u
}
# Each build configured, with its compile commands, and only the headers
# that the builds write, which the sources include: the analysis does not
# wait for a build of the desktop presets. The device build is small, and
# is made whole.
for preset in asan windows; do
    build "$preset" txt2nids_commit_header qyt-tester_commit_header >/dev/null
done
build psp >/dev/null
mapfile -t sources < <(sources_of asan)
# The files that only the Windows build compiles: its system layer and entry
# point, its tools.
mapfile -t windows_sources < <(comm -13 <(sources_of asan) <(sources_of windows))
# The C++ files that only the device build compiles: its screen, trace and
# exit callback.
mapfile -t device_sources < <(comm -13 <(sources_of asan) <(sources_of psp) | grep '\.cpp$')
if [ ${#sources[@]} -eq 0 ] || [ ${#windows_sources[@]} -eq 0 ] || [ ${#device_sources[@]} -eq 0 ]; then
    echo "no sources in the compile commands under $BUILD_ROOT" >&2
    exit 1
fi
echo "Analysing ${sources[*]#"$ROOT/"} ${windows_sources[*]#"$ROOT/"} ${device_sources[*]#"$ROOT/"}"

# cppcheck looks at every #ifdef branch, and reads the Windows files too; a
# line says how far it is after each file. useStlAlgorithm: a plain loop
# reads as clearly here as the algorithm it proposes.
cppcheck --error-exitcode=1 --std=c++17 --language=c++ --library=windows --inline-suppr \
    --enable=warning,style,performance,portability \
    --suppress=missingIncludeSystem --suppress=useStlAlgorithm "${sources[@]}" "${windows_sources[@]}" "${device_sources[@]}" |
    sed -un 's|^\([0-9]*/[0-9]* files checked [0-9]*% done\)$|cppcheck: \1|p'

# tidy PRESET SOURCE [ARGUMENT...]: clang-tidy on SOURCE as PRESET's build
# compiles it. The compile commands are gcc's; clang does not know all of its
# warnings.
tidy() {
    local preset=$1 source=$2
    shift 2
    echo "clang-tidy: ${source#"$ROOT/"}"
    clang-tidy --quiet -p "$BUILD_ROOT/$preset" --extra-arg=-Wno-unknown-warning-option "$@" "$source" \
        2> >(grep -v ' warnings\? generated\.$' >&2)
}
for source in "${sources[@]}"; do tidy asan "$source"; done
# clang takes the Windows target from the cross compiler's name and finds its C
# headers, but not its C++ headers, which are under the compiler's own version.
cxx_headers="$(x86_64-w64-mingw32-g++-posix -print-file-name=include)/c++"
for source in "${windows_sources[@]}"; do
    tidy windows "$source" --extra-arg=-nostdinc++ --extra-arg=-isystem"$cxx_headers" \
        --extra-arg=-isystem"$cxx_headers/x86_64-w64-mingw32"
done
# clang knows every option of the device build's compiles but one of gcc's
# loop optimisations, which it refuses: the device's files are read from a
# copy of the compile commands without it.
mkdir -p "$BUILD_ROOT/psp-analysis"
sed 's/ -fno-tree-loop-distribute-patterns//' "$BUILD_ROOT/psp/compile_commands.json" \
    >"$BUILD_ROOT/psp-analysis/compile_commands.json"
for source in "${device_sources[@]}"; do tidy psp-analysis "$source"; done


# The layout of every C++ source of the checkout, as .clang-format sets it;
# `git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i` in the checkout
# lays them out so.
echo "clang-format: every C++ source"
(cd "$ROOT" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
