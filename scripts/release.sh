#!/usr/bin/env bash
# Makes the release packages, the source tarball and SHA256SUMS into
# BUILD_ROOT/dist/, which it empties first, the same bytes from the same
# commit; it names each package once made. What each package holds and how
# they are made again: docs/packaging.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

need_packages_for build release device
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    if ! SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null); then
        echo "No commit to take the packages' time from in $ROOT: set SOURCE_DATE_EPOCH" >&2
        exit 1
    fi
fi
export SOURCE_DATE_EPOCH
dist="$BUILD_ROOT/dist"
rm -rf "$dist"
mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# tarball FOLDER: FOLDER.tar.gz of the tree FOLDER in the stage.
tarball() {
    (cd "$stage" && LC_ALL=C tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" --mode=u=rwX,go=rX "$1") | gzip -9n >"$dist/$1.tar.gz"
    echo "Made $1.tar.gz"
}

# zipped FOLDER ZIP: ZIP of the files of the tree FOLDER in the stage, without
# the owners and the extra times (zip -X); zip keeps a time of day, which it
# reads in TZ.
zipped() {
    find "$stage/$1" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
    chmod -R u=rwX,go=rX "$stage/$1"
    (cd "$stage/$1" && find . -type f | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$dist/$2")
    echo "Made $2"
}

# deb PRESET: the .deb of the Linux build PRESET. cpack reports every step;
# its report is shown only when it fails, and otherwise only the package it
# made. The .deb's folders and members have the modes that the umask leaves
# them.
deb() {
    echo "Building preset $1"
    build "$1" txt2nids qyt-tester compressed_docs >/dev/null
    local log="$BUILD_ROOT/$1/cpack.log"
    if ! (umask 022 && cpack --config "$BUILD_ROOT/$1/CPackConfig.cmake" -B "$dist") >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    sed -n 's|^CPack: - package: .*/\([^/]*\) generated\.$|Made \1|p' "$log"
    # cpack's scratch folder
    rm -rf "$dist/_CPack_Packages"
}

# linux_tarball PRESET MACHINE: the tarball of the statically linked Linux
# build PRESET, for the processor MACHINE (as uname -m names it).
linux_tarball() {
    echo "Building preset $1"
    build "$1" txt2nids qyt-tester compressed_docs >/dev/null
    local folder=txt2nids-$version-linux-$2
    cmake --install "$BUILD_ROOT/$1" --prefix "$stage/$folder" --strip >/dev/null
    tarball "$folder"
}

deb linux
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_ROOT/linux/CPackConfig.cmake")
deb arm64
deb armhf
linux_tarball linux-static "$(uname -m)"
linux_tarball arm64-static aarch64
linux_tarball armhf-static armhf

echo "Building preset windows"
build windows txt2nids qyt-tester >/dev/null
cmake --install "$BUILD_ROOT/windows" --prefix "$stage/windows" --strip >/dev/null
zipped windows "txt2nids-$version-windows-x64.zip"

presets=$(cd "$ROOT" && cmake --list-presets)
if grep -q '^ *"psp" ' <<<"$presets"; then
    echo "Building preset psp"
    build psp >/dev/null
    # The licence travels with the module, in its folder, as the Windows zip
    # has it, and so does the notice of the font inside the module.
    game="$stage/psp/PSP/GAME/QYTTester"
    mkdir -p "$game"
    cp "$BUILD_ROOT/psp/qyt-tester/EBOOT.PBP" "$stage/windows/LICENSE.txt" "$BUILD_ROOT/psp/qyt-tester/NOTICE.txt" "$game/"
    zipped psp "qyt-tester-$version-psp.zip"
else
    echo "No PSP zip: this checkout has no device build (preset psp)."
fi

# The source of the last commit, as git archive gives it, in a folder named
# after the version: git writes the commit into it (cmake/commit.txt), so that
# a build from it names the commit as the packages do. git archive gives its
# entries the commit's time.
git -C "$ROOT" archive --format=tar --prefix="txt2nids-$version/" HEAD | gzip -9n >"$dist/txt2nids-$version.tar.gz"
echo "Made txt2nids-$version.tar.gz"

(cd "$dist" && LC_ALL=C sha256sum -- * >SHA256SUMS)
echo "The packages and their SHA256SUMS are in $dist"
