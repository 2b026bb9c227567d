# Shared by the scripts: where things are, installing what they need,
# building, and the checks of the test scripts.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_ROOT="$(dirname "$ROOT")/$(basename "$ROOT")-build"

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

# build PRESET [TARGET...]: configures and builds one preset, from the
# checkout, where cmake finds the presets, whatever the current folder.
build() {
    local preset=$1
    shift
    (cd "$ROOT" && cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" --parallel "$(nproc)" ${1:+--target "$@"})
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
