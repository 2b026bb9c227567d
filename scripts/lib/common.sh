# Shared by the scripts: where things are, installing what they need,
# building, and the checks of the test scripts.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# Every build goes under the build root: PSP_NIDS_BUILD_ROOT, or else
# ../<checkout>-build beside the checkout, never into it.
BUILD_ROOT=${PSP_NIDS_BUILD_ROOT:-"$(dirname "$ROOT")/$(basename "$ROOT")-build"}
if ! mkdir -p "$BUILD_ROOT" 2>/dev/null; then
    echo "Cannot make the build folder $BUILD_ROOT; set PSP_NIDS_BUILD_ROOT to a folder that can be made" >&2
    exit 1
fi
# The scripts build from the checkout: a relative root is made absolute here,
# from the folder the script is run in.
BUILD_ROOT=$(cd "$BUILD_ROOT" && pwd)

# npm's notice that a newer npm is out is no matter of the project's runs.
export npm_config_update_notifier=false

# The Debian packages of each part of the work. Every script asks for those
# of the parts it runs (need_packages_for), and the test command, which runs
# them all, for every one at once, before its first step.
declare -A packages=(
    # Building both programs for Linux, and their tests.
    [build]="cmake g++ make libgtest-dev python3 python3-pyelftools git"
    # qyt-tester on 32-bit MIPS, under qemu-mipsel.
    [mipsel]="g++-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user python3-pyelftools"
    # The Linux builds on ARM (presets arm64 and armhf), whose tests run under
    # qemu; googletest's sources are compiled for them.
    [arm64]="g++-aarch64-linux-gnu qemu-user googletest"
    [armhf]="g++-arm-linux-gnueabihf qemu-user googletest"
    # The device build (preset psp) and its checks.
    [device]="g++-mipsel-linux-gnu binutils-mipsel-linux-gnu binutils python3-pyelftools xfonts-base"
    # The PSP emulator in a browser (scripts/boot-psp.sh); npm too, below.
    [emulator]="chromium p7zip-full unzip"
    # The Windows cross-build, and Wine on a virtual display.
    [windows]="g++-mingw-w64-x86-64-posix wine64 xvfb xauth"
    # The packages (scripts/release.sh; dpkg-shlibdeps needs dpkg-dev and
    # file, the ARM packages' dependencies apt and readelf; the cross
    # compilers make the ARM packages), and their checks
    # (scripts/steps/test-release.sh), which run the ARM programs under qemu.
    [release]="dpkg-dev file apt binutils g++-mingw-w64-x86-64-posix zip g++-aarch64-linux-gnu g++-arm-linux-gnueabihf"
    # dpkg-buildpackage builds the Debian source package with its
    # Build-Depends; hardening-check comes with devscripts.
    [release-check]="dpkg unzip binutils binutils-mingw-w64-x86-64 lintian man-db console-data qemu-user devscripts debhelper"
    [valgrind]="valgrind"
    [analysis]="cppcheck clang-tidy clang-format g++-mingw-w64-x86-64-posix"
    [fuzz]="clang libclang-rt-14-dev"
)

# packages_of PART...: the packages of those parts, each named once. The
# preinstalled nodejs may come from elsewhere than Debian and conflict with
# Debian's npm: nodejs and npm come with the emulator only when npm is missing.
packages_of() {
    local part package
    local -A named=()
    for part in "$@"; do
        local list=${packages[$part]}
        [ "$part" != emulator ] || command -v npm >/dev/null || list+=" nodejs npm"
        for package in $list; do
            [ -n "${named[$package]:-}" ] || echo "$package"
            named[$package]=1
        done
    done
}

# need_packages_for PART...: the packages of those parts, installed or named.
need_packages_for() {
    local list
    mapfile -t list < <(packages_of "$@")
    need_packages "${list[@]}"
}

# The locks of the package system, and the longest wait for another program
# (unattended upgrades, often, on a new machine) to let go of them.
package_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
PACKAGE_LOCK_SECONDS=${PACKAGE_LOCK_SECONDS:-1800}

# held_package_lock: the first lock of the package system that a program
# holds, if one does.
held_package_lock() {
    local held
    held=$(lslocks --noheadings --output PATH 2>/dev/null) || return 1
    local lock
    for lock in "${package_locks[@]}"; do
        if grep -qxF "$lock" <<<"$held"; then
            echo "$lock"
            return 0
        fi
    done
    return 1
}

# wait_for_package_system: returns once no program holds a lock of the
# package system, having said that it waits, and every 30 s that it still
# does; after PACKAGE_LOCK_SECONDS it stops the script.
wait_for_package_system() {
    local lock started=$SECONDS said=-30
    while lock=$(held_package_lock); do
        local waited=$((SECONDS - started))
        if [ "$waited" -ge "$PACKAGE_LOCK_SECONDS" ]; then
            echo "$lock is still held after $waited s; try again once the program that holds it has ended" >&2
            exit 1
        fi
        if [ "$waited" -ge $((said + 30)) ]; then
            echo "Waiting for $lock, which another program holds (unattended upgrades, often, on a new machine): $waited s so far, at most $PACKAGE_LOCK_SECONDS s" >&2
            said=$waited
        fi
        sleep 1
    done
}

# package_installed PACKAGE: whether the files of PACKAGE are on the machine:
# unpacked, configured or not, its triggers run or not, whatever is wanted of
# it next. A package that dpkg must install again (a failed unpack) or of
# which only the configuration is left is missing.
package_installed() {
    local status
    status=$(dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null) || return 1
    grep -qE '^[a-z]+ ok (installed|triggers-pending|triggers-awaited|half-configured|unpacked)$' <<<"$status"
}

# need_packages PACKAGE...: installs the Debian packages that are missing when
# run as root, first waiting for any program that holds the package system,
# with a line per package as it is fetched and set up; otherwise names them
# all in one line and stops.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages; install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    # A program may take a lock between the wait and apt-get. apt-get install
    # then waits for it; apt-get update cannot, and fails: it is tried once
    # more after another wait.
    local apt=(apt-get -q -o DPkg::Lock::Timeout="$PACKAGE_LOCK_SECONDS")
    wait_for_package_system
    "${apt[@]}" update | { grep --line-buffered -E '^(Get|Err):' || true; } ||
        { wait_for_package_system && "${apt[@]}" update | { grep --line-buffered -E '^(Get|Err):' || true; }; }
    wait_for_package_system
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}" |
        { grep --line-buffered -E '^(Get:|Setting up |Processing triggers )' || true; }
}

# build PRESET [TARGET...]: configures and builds one preset into
# BUILD_ROOT/PRESET, from the checkout, where cmake finds the presets,
# whatever the current folder. The preset holds every option; the folder is
# given here because a preset's folder cannot follow PSP_NIDS_BUILD_ROOT, and
# the build presets name their configure preset and nothing else.
build() {
    local preset=$1
    shift
    (cd "$ROOT" && cmake --preset "$preset" -B "$BUILD_ROOT/$preset" >/dev/null &&
        cmake --build "$BUILD_ROOT/$preset" --parallel "$(nproc)" ${1:+--target "$@"})
}

# run_tests PRESET [CTEST OPTION...]: the tests of BUILD_ROOT/PRESET, with the
# options and environment of its test preset, a line for each as it ends.
# ctest --preset would run its own folder's tests, not those of a moved
# build root, so ctest-preset.py reads the preset and runs ctest here.
run_tests() {
    local preset=$1
    shift
    /usr/bin/python3 -B "$ROOT/scripts/lib/ctest-preset.py" "$ROOT/CMakePresets.json" "$preset" "$BUILD_ROOT/$preset" "$@"
}

# same WHAT EXPECTED ACTUAL: one check of a test script, its difference shown
# when it fails; the failures are counted.
failures=0
same() {
    if [ "$2" == "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1" >&2
        diff <(echo "$2") <(echo "$3") >&2 || true
        failures=$((failures + 1))
    fi
}
