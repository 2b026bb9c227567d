#!/usr/bin/env bash
# Makes the release packages into ../<checkout>-build/dist/, which it empties
# first: from the Linux build a .deb and a .tar.gz, from the Windows
# cross-build a zip, and, once this checkout has the device build (preset
# psp), the zip whose PSP folder goes to the root of the memory stick.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# dpkg-dev and file: the .deb's dependencies are found with dpkg-shlibdeps.
need_packages cmake g++ make libgtest-dev dpkg-dev file g++-mingw-w64-x86-64-posix
dist="$BUILD_ROOT/dist"
rm -rf "$dist"

for preset in linux windows; do
    build "$preset" >/dev/null
    # cpack reports every step; its report is shown only when it fails.
    log="$BUILD_ROOT/$preset/cpack.log"
    if ! (cd "$ROOT" && cpack --preset "$preset") >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
done
# cpack's scratch folder
rm -rf "$dist/_CPack_Packages"

presets=$(cd "$ROOT" && cmake --list-presets)
if grep -q '^ *"psp" ' <<<"$presets"; then
    build psp >/dev/null
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_ROOT/linux/CPackConfig.cmake")
    stage=$(mktemp -d)
    mkdir -p "$stage/PSP/GAME/QYTTester"
    cp "$BUILD_ROOT/psp/qyt-tester/EBOOT.PBP" "$stage/PSP/GAME/QYTTester/"
    (cd "$stage" && cmake -E tar cf "$dist/qyt-tester-$version-psp.zip" --format=zip PSP)
    rm -rf "$stage"
else
    echo "No PSP zip: this checkout has no device build (preset psp)."
fi

echo "Packages in $dist:"
ls -1 "$dist"
