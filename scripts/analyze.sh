#!/usr/bin/env bash
# Static analysis of both programs' sources (every file of the sanitizer
# build's compile commands that is not a test) with cppcheck and clang-tidy;
# any finding fails. clang-tidy's checks are in .clang-tidy.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages cmake g++ make libgtest-dev cppcheck clang-tidy
cmake --preset asan -S "$ROOT" >/dev/null
commands="$BUILD_ROOT/asan/compile_commands.json"
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$commands" | grep -v '_test\.cpp$' | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "no sources in $commands" >&2; exit 1; }
echo "Analysing ${sources[*]#"$ROOT/"}"

# cppcheck looks at every #ifdef branch, so the Windows code is read too.
# useStlAlgorithm: a plain loop reads as clearly here as the algorithm it
# proposes.
cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ --library=windows --inline-suppr \
    --enable=warning,style,performance,portability \
    --suppress=missingIncludeSystem --suppress=useStlAlgorithm "${sources[@]}"

# The compile commands are gcc's; clang does not know all of its warnings.
for source in "${sources[@]}"; do
    clang-tidy --quiet -p "$BUILD_ROOT/asan" --extra-arg=-Wno-unknown-warning-option "$source" \
        2> >(grep -v ' warnings\? generated\.$' >&2)
done
