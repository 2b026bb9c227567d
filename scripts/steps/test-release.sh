#!/usr/bin/env bash
# Makes the packages with scripts/release.sh and checks them: their files, the
# programs run (the ARM ones under qemu), lintian, an install into a scratch
# root, and the same bytes again from a clone. Each check:
# docs/packaging.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

need_packages_for build release release-check
bash "$ROOT/scripts/release.sh"
dist="$BUILD_ROOT/dist"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_ROOT/linux/CPackConfig.cmake")
native_architecture=$(dpkg --print-architecture)
# The packages of each Linux build: the Debian architecture, the processor as
# the tarball names it, and the emulator that runs its programs here, with
# the sysroot of the cross libraries that the .deb's programs link against.
linux_builds=("$native_architecture $(uname -m)"
    "arm64 aarch64 qemu-aarch64 /usr/aarch64-linux-gnu"
    "armhf armhf qemu-arm /usr/arm-linux-gnueabihf")
windows_zip=txt2nids-$version-windows-x64.zip
psp_zip=qyt-tester-$version-psp.zip
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The builders' docs, which no package holds; the user's docs go in every
# package.
builders_docs=$(sed -n 's/^set(CPACK_TXT2NIDS_BUILDERS_DOCS "\(.*\)")$/\1/p' "$BUILD_ROOT/linux/CPackConfig.cmake" | tr ';' '\n')
doc_files=$(cd "$ROOT" && printf '%s\n' docs/*.md | { grep -vxF "$builders_docs" || true; })

# check_programs PACKAGE BINDIR [LAUNCHER...]: the packaged programs run,
# through LAUNCHER if given (an emulator and its options): the converter
# tells its version and the commit it was made from, the tester shows the
# screen of a run in which both checks pass.
commit=$(git -C "$ROOT" rev-parse HEAD | cut -c 1-7)
check_programs() {
    local package=$1 bin=$2
    shift 2
    same "$package: txt2nids --version" "txt2nids $version ($commit)" "$("$@" "$bin/txt2nids" --version)"
    same "$package: qyt-tester, Cross pressed" "$(cat "$ROOT/qyt-tester/fixtures/all-pass.txt")" \
        "$(QYT_BUTTONS=0x4000 "$@" "$bin/qyt-tester" </dev/null)"
}

# check_linking PACKAGE BINDIR LINKING: file says of both programs that they
# are LINKING ("statically linked" or "dynamically linked").
check_linking() {
    local program
    for program in txt2nids qyt-tester; do
        same "$1: $program is $3" "$3" "$(file -b "$2/$program" | grep -o "$3" || true)"
    done
}

# check_manual_pages PACKAGE MANDIR: the pages of both programs are those of
# the source, and man shows them without a warning.
check_manual_pages() {
    local program page
    for program in txt2nids qyt-tester; do
        page="$2/man1/$program.1.gz"
        same "$1: $program.1 is the source's" "$(md5sum <"$ROOT/$program/$program.1")" "$(zcat "$page" | md5sum)"
        same "$1: man shows $program.1 without a warning" "" "$(man --warnings -l "$page" 2>&1 >/dev/null)"
    done
}

# Only the files; the archives also list the folders that hold them.
files_only() { grep -v '/$' | LC_ALL=C sort; }
# The fingerprint of a text with each link blanked: a package names the files
# its links reach in its own way.
without_links_md5() { sed 's/\[[^]]*\]([^)]*)/[]()/g' | md5sum; }
# A source text as packaged, its links to the builders' docs (from any
# folder, to any of their sections) turned into their words alone.
builders_links_unlinked=$(while read -r doc; do
    printf 's/\\[\\([^]]*\\)\\](\\([^)]*\\/\\)\\{0,1\\}%s\\(#[^)]*\\)\\{0,1\\})/\\1/g\n' \
        "$(basename "$doc" | sed 's/\./\\./g')"
done <<<"$builders_docs")

# check_texts PACKAGE FOLDER [windows] SOURCE[+SOURCE...]=PACKAGED...: each
# text PACKAGED (in FOLDER) is the texts SOURCE of the checkout one after the
# other, its links aside, for Windows with a UTF-8 byte order mark in front
# and CRLF line ends.
check_texts() {
    local package=$1 folder=$2 ends= mark=
    shift 2
    if [ "$1" == windows ]; then
        ends=$'\r'
        mark=$'\xEF\xBB\xBF'
        shift
    fi
    local pair sources expected
    for pair in "$@"; do
        IFS=+ read -ra sources <<<"${pair%%=*}"
        expected=$({ printf '%s' "$mark" && (cd "$ROOT" && sed -e "$builders_links_unlinked" -e "s/\$/$ends/" "${sources[@]}"); } |
            without_links_md5)
        same "$package: ${pair#*=} is ${pair%%=*}${ends:+ with a UTF-8 mark and CRLF line ends}, its links aside" \
            "$expected" "$(zcat -f "$folder/${pair#*=}" | without_links_md5)"
    done
}

# check_links PACKAGE FOLDER: every relative link of the texts in FOLDER (the
# README and the docs of an unpacked package, compressed or not) reaches a
# file in FOLDER, and none of the texts is one of the builders' docs, which
# open with a line for builders.
check_links() {
    local text target reached unreached="" for_builders=""
    while read -r text; do
        while read -r target; do
            case $target in *://* | '#'*) continue ;; esac
            reached=$(realpath -m "$(dirname "$text")/${target%%#*}")
            [[ "$reached" == "$2"/* && -f "$reached" ]] || unreached+="${text#"$2"/}: $target"$'\n'
        done < <(zcat -f "$text" | grep -o '\]([^)]*)' | sed 's/^](\(.*\))$/\1/')
        ! zcat -f "$text" | grep -q '^\*For builders' || for_builders+="${text#"$2"/}"$'\n'
    done < <(find "$2" -name '*.md' -o -name '*.md.gz' -o -name '*.txt')
    same "$1: every relative link of its README and docs reaches a file in it" "" "${unreached%$'\n'}"
    same "$1: none of its docs is for builders" "" "${for_builders%$'\n'}"
}

source_tarball=txt2nids-$version.tar.gz
expected_packages=$windows_zip$'\n'$source_tarball
for build in "${linux_builds[@]}"; do
    read -r architecture machine _ <<<"$build"
    expected_packages+=$'\n'"txt2nids_${version}_$architecture.deb"$'\n'"txt2nids-$version-linux-$machine.tar.gz"
done
presets=$(cd "$ROOT" && cmake --list-presets)
if grep -q '^ *"psp" ' <<<"$presets"; then
    expected_packages+=$'\n'$psp_zip
else
    echo "no device build (preset psp) in this checkout: no PSP zip expected"
fi
same "the packages in $dist" "$(LC_ALL=C sort <<<"$expected_packages"$'\nSHA256SUMS')" "$(ls -1 "$dist" | LC_ALL=C sort)"
same "SHA256SUMS lists every package" "$(LC_ALL=C sort <<<"$expected_packages")" "$(awk '{print $2}' "$dist/SHA256SUMS")"
same "sha256sum -c SHA256SUMS passes" 0 "$( (cd "$dist" && sha256sum --quiet -c SHA256SUMS >&2) && echo 0 || echo $?)"

# The Windows zip: the programs, the README, the licence and the changelog
# side by side, and docs/; the texts with CRLF line ends, .txt files whose
# links name them so; the programs 64-bit Windows ones that need no DLL of the
# compiler's runtime beside them, each with its version resource.
windows_docs=$(sed 's/\.md$/.txt/' <<<"$doc_files")
same "$windows_zip holds" "$(LC_ALL=C sort <<<"CHANGELOG.txt
LICENSE.txt
README.txt
$windows_docs
qyt-tester.exe
txt2nids.exe")" "$(unzip -Z1 "$dist/$windows_zip" | files_only)"
unzip -q "$dist/$windows_zip" -d "$scratch/windows"
# shellcheck disable=SC2046 # one pair a word
check_texts "$windows_zip" "$scratch/windows" windows cmake/windows-readme.md+README.md=README.txt LICENSE=LICENSE.txt CHANGELOG.md=CHANGELOG.txt \
    $(paste -d = <(echo "$doc_files") <(echo "$windows_docs"))
check_links "$windows_zip" "$scratch/windows"
for program in txt2nids qyt-tester; do
    headers=$(x86_64-w64-mingw32-objdump -p "$scratch/windows/$program.exe")
    same "$windows_zip: $program.exe is for 64-bit Windows" "pei-x86-64" \
        "$(sed -n 's/.*file format \(.*\)$/\1/p' <<<"$headers")"
    same "$windows_zip: $program.exe needs no runtime DLL" "" \
        "$(grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread|libssp)' <<<"$headers" || true)"
    # Its resources, by type: 16 the version, 24 the manifest, which only the
    # converter has. windres reads back what they hold.
    expected_types=10
    [ "$program" != txt2nids ] || expected_types+=$'\n'18
    same "$windows_zip: $program.exe's resources" "$expected_types" \
        "$(sed -n 's/^[0-9a-f]*   Entry: ID: 0x0000\(..\),.*/\1/p' <<<"$headers")"
    resources=$(x86_64-w64-mingw32-windres -i "$scratch/windows/$program.exe" -O rc)
    same "$windows_zip: $program.exe's version resource" "FileDescription
FileVersion=$version
LegalCopyright=$(grep -m 1 '^Copyright (c) ' "$ROOT/LICENSE")
OriginalFilename=$program.exe
ProductName=psp-nids-tools
ProductVersion=$version" "$(sed -n -e 's/^ *VALUE "FileDescription", ".\+"$/FileDescription/p' \
        -e 's/^ *VALUE "\(FileVersion\|LegalCopyright\|OriginalFilename\|ProductName\|ProductVersion\)", "\(.*\)"$/\1=\2/p' \
        <<<"$resources")"
done
# The stack protector, from MinGW's libssp linked in: the build's programs,
# before they are stripped, hold its check.
for program in txt2nids qyt-tester; do
    same "$windows_zip: $program.exe has the stack protector" "__stack_chk_fail" \
        "$(x86_64-w64-mingw32-nm "$BUILD_ROOT/windows/$program/$program.exe" | grep -o -m 1 '__stack_chk_fail$' || true)"
done
same "$windows_zip: txt2nids.exe's manifest makes it long-path aware" 1 \
    "$(grep -c '<ws2:longPathAware>true</ws2:longPathAware>' <<<"$(x86_64-w64-mingw32-windres -i "$scratch/windows/txt2nids.exe" -O rc)")"

# The unpacked packages, for the check of other people's works.
unpacked=()

# check_hardening_headers PACKAGE BINDIR TYPE: the programs' ELF type is TYPE
# (DYN where they are position-independent, EXEC where the C library cannot
# start a static one at any address, armhf's), their relocated data is made
# read-only (RELRO), at once where it is relocated at all (BIND_NOW: a program
# at a fixed address has no dynamic relocations), and the compilers'
# .comment is gone.
check_hardening_headers() {
    local program headers expected="$3 relro now no-comment"
    [ "$3" == DYN ] || expected="$3 relro no-comment"
    for program in txt2nids qyt-tester; do
        headers=$(readelf -h -l -d -S --wide "$2/$program")
        same "$1: $program's type, RELRO, BIND_NOW, .comment" "$expected" \
            "$(echo $(sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p' <<<"$headers") $(grep -q GNU_RELRO <<<"$headers" && echo relro) $(grep -qE '\((BIND_NOW|FLAGS)\).*NOW' <<<"$headers" && echo now) $(grep -q '\.comment' <<<"$headers" || echo no-comment))"
    done
}

# check_tarball MACHINE [EMULATOR]: the tarball of the processor MACHINE, the
# install tree in a folder named after it, its programs statically linked,
# so that they need none of the libraries of the system they run on.
check_tarball() {
    local name=txt2nids-$version-linux-$1 launcher=("${@:2}")
    same "$name.tar.gz holds" "$(printf "$name/%s\n" bin/qyt-tester bin/txt2nids \
        share/doc/txt2nids/{CHANGELOG.md,LICENSE.txt,README.md} $(sed 's|^|share/doc/txt2nids/|' <<<"$doc_files") \
        share/man/man1/qyt-tester.1.gz share/man/man1/txt2nids.1.gz)" \
        "$(tar -tzf "$dist/$name.tar.gz" | files_only)"
    tar -xzf "$dist/$name.tar.gz" -C "$scratch"
    local tree="$scratch/$name"
    # shellcheck disable=SC2046 # one pair a word
    check_texts "$name.tar.gz" "$tree/share/doc/txt2nids" README.md=README.md LICENSE=LICENSE.txt \
        CHANGELOG.md=CHANGELOG.md $(paste -d = <(echo "$doc_files") <(echo "$doc_files"))
    check_links "$name.tar.gz" "$tree/share/doc/txt2nids"
    check_manual_pages "$name.tar.gz" "$tree/share/man"
    if [ "$1" == armhf ]; then
        check_linking "$name.tar.gz" "$tree/bin" "statically linked"
        check_hardening_headers "$name.tar.gz" "$tree/bin" EXEC
    else
        check_linking "$name.tar.gz" "$tree/bin" "static-pie linked"
        check_hardening_headers "$name.tar.gz" "$tree/bin" DYN
    fi
    check_programs "$name.tar.gz" "$tree/bin" "${launcher[@]}"
    unpacked+=("$tree")
}

# check_compression PACKAGE DOCS: the texts in the doc folder DOCS of a .deb,
# but the copyright file, are compressed when they are over 4 KiB, and only
# then, as debhelper compresses them, with gzip -9n, which keeps no name or
# time.
check_compression() {
    local text wrong=""
    while read -r text; do
        case $text in
            copyright) continue ;;
            changelog.gz) zcat "$2/$text" | gzip -9n | cmp -s - "$2/$text" ;;
            *.gz) [ "$(zcat "$2/$text" | wc -c)" -gt 4096 ] && zcat "$2/$text" | gzip -9n | cmp -s - "$2/$text" ;;
            *) [ "$(wc -c <"$2/$text")" -le 4096 ] ;;
        esac || wrong+="$text"$'\n'
    done < <(cd "$2" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    same "$1: its texts over 4 KiB compressed with gzip -9n, and only those" "" "${wrong%$'\n'}"
}

# check_deb ARCHITECTURE [EMULATOR SYSROOT]: the .deb of ARCHITECTURE, its
# control fields, its files, and an install into an empty root.
check_deb() {
    local deb=txt2nids_${version}_$1.deb launcher=()
    [ $# -eq 1 ] || launcher=("$2" -L "$3")
    control() { dpkg-deb -f "$dist/$deb" "$1"; }
    same "$deb: package, version, architecture" "txt2nids $version $1" \
        "$(control Package) $(control Version) $(control Architecture)"
    same "$deb: depends on the C and C++ libraries" "libc6 libstdc++6" \
        "$(control Depends | tr ',' '\n' | sed 's/^ *\([^ ]*\).*/\1/' | grep -E '^(libc6|libstdc\+\+6)$' | sort | xargs)"
    local description
    description=$(control Description)
    same "$deb: a summary line and a longer description" "converter of PSP export listings into .nids files" \
        "$(head -n 1 <<<"$description")"
    same "$deb: the longer description names both programs" "2" \
        "$(tail -n +2 <<<"$description" | grep -cE '^ (txt2nids|qyt-tester) ')"
    same "$deb: Multi-Arch" foreign "$(control Multi-Arch)"
    same "$deb holds, its texts compressed or not" "$(printf './usr/%s\n' bin/qyt-tester bin/txt2nids \
        share/doc/txt2nids/{README.md,changelog.gz,copyright} $(sed 's|^|share/doc/txt2nids/|' <<<"$doc_files") \
        share/man/man1/qyt-tester.1.gz share/man/man1/txt2nids.1.gz)" \
        "$(dpkg-deb -c "$dist/$deb" | awk '{print $6}' | sed 's|^\(\./usr/share/doc/txt2nids/.*\.md\)\.gz$|\1|' | files_only)"
    # Debian's own checker; its notes (lintian -I) are no failure.
    local lintian_report
    lintian_report=$(lintian --fail-on error,warning "$dist/$deb" 2>&1) || lintian_report+=$'\n'"lintian ended with status $?"
    same "$deb: lintian reports no error or warning" "" "$(grep -v '^running with root privileges' <<<"$lintian_report" || true)"
    local root="$scratch/root-$1"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    # The empty root has none of the libraries the package depends on; the
    # programs then run with the host's, or the sysroot's under the emulator.
    # Not being root is no matter there, nor is an architecture that is not
    # the host's. dpkg looks for ldconfig on the PATH, which an ordinary
    # user's lacks.
    PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --log="$scratch/dpkg.log" --force-depends --force-not-root --force-architecture \
        -i "$dist/$deb" >"$scratch/dpkg.out" 2>&1 || cat "$scratch/dpkg.out" >&2
    same "$deb: installed in the scratch root" "install ok installed" \
        "$(dpkg-query --root="$root" -W -f='${Status}' txt2nids 2>&1)"
    local docs="$root/usr/share/doc/txt2nids"
    local packaged_docs
    packaged_docs=$(cd "$docs" && for doc in README.md $doc_files; do
        if [ -e "$doc" ]; then echo "$doc"; else echo "$doc.gz"; fi
    done)
    # shellcheck disable=SC2046 # one pair a word
    check_texts "$deb" "$docs" $(paste -d = <(echo "README.md"$'\n'"$doc_files") <(echo "$packaged_docs"))
    check_links "$deb" "$docs"
    check_compression "$deb" "$docs"
    # The copyright file's holders and licence text, put back as LICENSE has them.
    same "$deb: the copyright file holds the licence" "$(tail -n +3 "$ROOT/LICENSE")" \
        "$(sed -n -e 's/^Copyright: /Copyright (c) /p' -e '/^License: Expat$/,$ { s/^License: .*//; s/^ \.$//; s/^ //; p; }' \
            "$docs/copyright")"
    zcat "$docs/changelog.gz" >"$scratch/changelog"
    same "$deb: the changelog's latest entry is the version's" "$version" "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)"
    check_manual_pages "$deb" "$root/usr/share/man"
    check_linking "$deb" "$root/usr/bin" "dynamically linked"
    check_hardening_headers "$deb" "$root/usr/bin" DYN
    # hardening-check reads the symbols: the stack protector in both, the
    # fortified calls in the tester (the converter's calls copy into buffers
    # whose size the compiler does not know, and are left as they are).
    same "$deb: hardening-check finds the stack protector, and the tester's fortified calls" "yes yes yes" \
        "$(hardening-check "$root/usr/bin/txt2nids" "$root/usr/bin/qyt-tester" | sed -n 's/^ Stack protected: \([a-z]*\).*/\1/p' | xargs) $(hardening-check "$root/usr/bin/qyt-tester" | sed -n 's/^ Fortify Source functions: \([a-z]*\).*/\1/p')"
    # The dependencies are those of the symbols the programs use, each library
    # with a version: the C library's that of the newest symbol version that
    # the programs need, whatever version the build machine has.
    local newest_glibc
    newest_glibc=$(readelf -V --wide "$root/usr/bin/txt2nids" "$root/usr/bin/qyt-tester" |
        grep -o 'Name: GLIBC_[0-9.]*' | sed 's/^Name: GLIBC_//' | sort -V | tail -n 1)
    same "$deb: depends on the C library that its programs need" "libc6 (>= $newest_glibc)" \
        "$(control Depends | tr ',' '\n' | sed 's/^ *//' | grep '^libc6 ')"
    same "$deb: each dependency has its version" "" \
        "$(control Depends | tr ',' '\n' | sed 's/^ *//' | grep -v ' (>= [0-9.]*)$' || true)"
    check_programs "$deb" "$root/usr/bin" "${launcher[@]}"
    unpacked+=("$root")
}

for build in "${linux_builds[@]}"; do
    read -r architecture machine emulator sysroot <<<"$build"
    check_tarball "$machine" ${emulator:+"$emulator"}
    check_deb "$architecture" ${emulator:+"$emulator" "$sysroot"}
done

# The PSP zip: the module where the memory stick's menu finds it, the licence
# beside it.
if [ -e "$dist/$psp_zip" ]; then
    game=PSP/GAME/QYTTester
    same "$psp_zip holds" "$game/EBOOT.PBP"$'\n'"$game/LICENSE.txt"$'\n'"$game/NOTICE.txt" \
        "$(unzip -Z1 "$dist/$psp_zip" | files_only)"
    same "$psp_zip: EBOOT.PBP is the device build's" "$(md5sum <"$BUILD_ROOT/psp/qyt-tester/EBOOT.PBP")" \
        "$(unzip -p "$dist/$psp_zip" "$game/EBOOT.PBP" | md5sum)"
    same "$psp_zip: LICENSE.txt is the Windows zip's, LICENSE with a UTF-8 mark and CRLF line ends" \
        "$({ printf '\xEF\xBB\xBF' && sed 's/$/\r/' "$ROOT/LICENSE"; } | md5sum)" \
        "$(unzip -p "$dist/$psp_zip" "$game/LICENSE.txt" | md5sum)"
fi

# Other people's works in the packages, each unpacked: console-data's fonts
# nowhere, and the debug screen's font only with its notice.
unpacked+=("$scratch/windows")
if [ -e "$dist/$psp_zip" ]; then
    unzip -q "$dist/$psp_zip" -d "$scratch/psp"
    unpacked+=("$scratch/psp")
fi
same "no package holds console-data's fonts, and the debug screen's font comes with its notice" "" \
    "$(/usr/bin/python3 -B "$ROOT/scripts/steps/check-third-party.py" <(dpkg -L console-data) \
        "$BUILD_ROOT/psp/qyt-tester/font.bin" "$ROOT/qyt-tester/device/font-notice.txt" "${unpacked[@]}" 2>&1)"

# unpack PACKAGE FOLDER: the members of PACKAGE, unpacked into FOLDER.
unpack() {
    mkdir -p "$2"
    case $1 in
        *.zip) unzip -q "$1" -d "$2" ;;
        *.tar.gz) tar -xzf "$1" -C "$2" ;;
        *.deb) dpkg-deb -R "$1" "$2" ;;
        *) cp "$1" "$2/" ;;
    esac
}

# listing PACKAGE: the members of PACKAGE in their order, with their modes,
# owners, sizes and times.
listing() {
    case $1 in
        *.zip) zipinfo "$1" ;;
        *.tar.gz) tar -tvzf "$1" ;;
        *.deb) ar tv "$1" && dpkg-deb -c "$1" ;;
    esac
}

# show_difference FIRST SECOND: how two makes of a package differ: with
# diffoscope where it is installed, and otherwise the first byte that differs,
# the members whose bytes differ, and the difference of their listings.
show_difference() {
    if command -v diffoscope >/dev/null; then
        diffoscope "$1" "$2" >&2 || true
        return
    fi
    cmp "$1" "$2" >&2 || true
    local unpacked="$scratch/difference/$(basename "$1")"
    unpack "$1" "$unpacked/first"
    unpack "$2" "$unpacked/second"
    diff -rq "$unpacked/first" "$unpacked/second" >&2 || true
    diff <(listing "$1") <(listing "$2") >&2 || true
}

# The source tarball: the files of the last commit, which it names; a build
# from it tells the same version and commit, and its converter is the same
# bytes as the x86-64 tarball's. The Debian source package is built from it
# once, with dpkg-buildpackage, and lintian finds no error or warning in
# what it makes.
source_tree="$scratch/source/txt2nids-$version"
mkdir -p "$scratch/source"
tar -xzf "$dist/$source_tarball" -C "$scratch/source"
same "$source_tarball holds the files of the last commit" "$(git -C "$ROOT" -c core.quotePath=false ls-tree -r --name-only HEAD)" \
    "$(cd "$source_tree" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
same "$source_tarball names its commit" "$(git -C "$ROOT" rev-parse HEAD)" "$(cat "$source_tree/cmake/commit.txt")"
(cd "$source_tree" && cmake --preset linux-static -B "$scratch/source-build" >/dev/null &&
    cmake --build "$scratch/source-build" --parallel "$(nproc)" --target txt2nids qyt-tester compressed_docs >/dev/null &&
    cmake --install "$scratch/source-build" --prefix "$scratch/source-install" --strip >/dev/null)
same "$source_tarball: txt2nids --version" "txt2nids $version ($commit)" "$("$scratch/source-build/txt2nids/txt2nids" --version)"
same "$source_tarball: txt2nids is the bytes of the x86-64 tarball's" \
    "$(md5sum <"$scratch/txt2nids-$version-linux-$(uname -m)/bin/txt2nids")" "$(md5sum <"$scratch/source-install/bin/txt2nids")"
echo "Building the Debian source package from $source_tarball"
if (cd "$source_tree" && dpkg-buildpackage -us -uc) >"$scratch/dpkg-buildpackage.log" 2>&1; then
    same "dpkg-buildpackage builds the source package" 0 0
    changes=$(ls "$scratch/source/"*.changes)
    lintian_report=$(lintian --fail-on error,warning "$changes" 2>&1) || lintian_report+=$'\n'"lintian ended with status $?"
    same "the Debian source package and its .deb: lintian reports no error or warning" "" \
        "$(grep -v '^running with root privileges' <<<"$lintian_report" || true)"
    built_deb=$scratch/source/txt2nids_${version}_$native_architecture.deb
    same "the Debian source package's .deb: Multi-Arch" foreign "$(dpkg-deb -f "$built_deb" Multi-Arch)"
    # The same files as the .deb of the release, the same texts compressed,
    # and the README's links reach them.
    same "the Debian source package's .deb holds the files of the release's" \
        "$(dpkg-deb -c "$dist/txt2nids_${version}_$native_architecture.deb" | awk '{print $6}' | files_only)" \
        "$(dpkg-deb -c "$built_deb" | awk '{print $6}' | files_only)"
    dpkg-deb -x "$built_deb" "$scratch/source/unpacked"
    check_links "the Debian source package's .deb" "$scratch/source/unpacked/usr/share/doc/txt2nids"
    check_compression "the Debian source package's .deb" "$scratch/source/unpacked/usr/share/doc/txt2nids"
else
    tail -n 30 "$scratch/dpkg-buildpackage.log" >&2
    same "dpkg-buildpackage builds the source package" 0 1
fi

# The packages made again from a clone of this checkout, with the changes not
# yet committed, in a folder of another name and depth, with another build
# root, umask, time zone and locale: each package and SHA256SUMS must be the
# same bytes as the first ones. Only the programs and what they are made
# from are built again.
started=$SECONDS
again="$scratch/a/clone/elsewhere/nids-again"
locale=C.UTF-8
[ "$(locale charmap)" != UTF-8 ] || locale=C
echo "Making the packages again from a clone, in $again"
(
    umask 077
    git clone -q "$ROOT" "$again"
    git -C "$ROOT" diff --binary HEAD | git -C "$again" apply --allow-empty --whitespace=nowarn
    (cd "$ROOT" && git ls-files -z --others --exclude-standard | xargs -0r cp --parents -t "$again")
    cd "$scratch"
    TZ='<+1345>-13:45' LC_ALL=$locale PSP_NIDS_BUILD_ROOT="$scratch/again-build" bash "$again/scripts/release.sh"
) 2>&1 | sed -u 's/^/  the clone: /'
echo "The packages made again from a clone in $((SECONDS - started)) s"
for package in $(ls "$dist"); do
    if cmp -s "$dist/$package" "$scratch/again-build/dist/$package"; then
        echo "ok: $package is the same from the clone"
    else
        echo "FAILED: $package is not the same from the clone" >&2
        show_difference "$dist/$package" "$scratch/again-build/dist/$package"
        failures=$((failures + 1))
    fi
done
same "the clone makes the same packages" "$(ls "$dist")" "$(ls "$scratch/again-build/dist")"

if [ "$failures" -ne 0 ]; then
    echo "$failures package checks failed" >&2
    exit 1
fi
