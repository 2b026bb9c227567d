#!/usr/bin/env bash
# Makes the release packages into ../<checkout>-build/dist/, which it empties
# first: from the Linux build a .deb and a .tar.gz, from the Windows
# cross-build a zip, and, once this checkout has the device build (preset
# psp), the zip whose PSP folder goes to the root of the memory stick. It
# says which build it is making and names each package once made.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# dpkg-dev and file: the .deb's dependencies are found with dpkg-shlibdeps.
need_packages cmake g++ make libgtest-dev dpkg-dev file g++-mingw-w64-x86-64-posix
dist="$BUILD_ROOT/dist"
rm -rf "$dist"

for preset in linux windows; do
    echo "Building preset $preset"
    build "$preset" >/dev/null
    # cpack reports every step; its report is shown only when it fails, and
    # otherwise only the packages it made.
    log="$BUILD_ROOT/$preset/cpack.log"
    if ! (cd "$ROOT" && cpack --preset "$preset") >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    sed -n 's|^CPack: - package: .*/\([^/]*\) generated\.$|Made \1|p' "$log"
done
# cpack's scratch folder
rm -rf "$dist/_CPack_Packages"

presets=$(cd "$ROOT" && cmake --list-presets)
if grep -q '^ *"psp" ' <<<"$presets"; then
    echo "Building preset psp"
    build psp >/dev/null
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_ROOT/linux/CPackConfig.cmake")
    psp_zip=qyt-tester-$version-psp.zip
    # The licence travels with the module, in its folder, as the Windows zip
    # has it, and so does the notice of the font inside the module.
    stage=$(mktemp -d)
    game="$stage/PSP/GAME/QYTTester"
    mkdir -p "$game"
    cp "$BUILD_ROOT/psp/qyt-tester/EBOOT.PBP" "$game/"
    cp "$BUILD_ROOT/windows/LICENSE.txt" "$BUILD_ROOT/psp/qyt-tester/NOTICE.txt" "$game/"
    (cd "$stage" && cmake -E tar cf "$dist/$psp_zip" --format=zip PSP)
    rm -rf "$stage"
    echo "Made $psp_zip"
else
    echo "No PSP zip: this checkout has no device build (preset psp)."
fi

echo "The packages are in $dist"
