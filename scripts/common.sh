# Shared by the scripts: where things are, installing what they need,
# building, and the checks of the test scripts.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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

# need_packages PACKAGE...: installs the Debian packages that are missing when
# run as root; otherwise names them and stops.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing ${missing[*]}" >&2
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "Missing packages; install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# build PRESET [TARGET...]: configures and builds one preset into
# BUILD_ROOT/PRESET, from the checkout, where cmake finds the presets,
# whatever the current folder.
build() {
    local preset=$1
    shift
    (cd "$ROOT" && cmake --preset "$preset" -B "$BUILD_ROOT/$preset" >/dev/null &&
        cmake --build "$BUILD_ROOT/$preset" --parallel "$(nproc)" ${1:+--target "$@"})
}

# run_tests PRESET: the tests of BUILD_ROOT/PRESET, as its test preset runs
# them; ctest's presets know only the default build root.
run_tests() {
    ctest --test-dir "$BUILD_ROOT/$1" --output-on-failure --no-tests=error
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
