#!/usr/bin/env bash
# Boots one PSP module (.elf, .prx or EBOOT.PBP of the device build) in the
# emulator and leaves screen.png, screen.txt and emulator.log in the output
# folder; without arguments it lists every option and status:
#
#   bash scripts/boot-psp.sh MODULE OUTPUT-FOLDER [--press cross@200] [--frames 400] ...
#
# The emulator's fetch and the harness: docs/emulator.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

# The arguments, and whether the file is a module at all, are checked before
# anything else is installed or fetched: by node, which comes first where npm
# is missing (see packages_of in common.sh).
command -v npm >/dev/null || need_packages nodejs npm
harness="$ROOT/scripts/emulator"
node "$harness/boot.js" --check-arguments "$@"
need_packages_for emulator

PPSSPP_PACKAGE=@emulatorjs/core-ppsspp@4.2.3
emulator="$BUILD_ROOT/emulator"
mkdir -p "$emulator"

# The driver is installed again whenever the lock file changes, the emulator
# unpacked again when its version changes. A line says so before either is
# fetched.
ppsspp="$emulator/ppsspp"
driver_current=false
if cmp -s "$harness/package-lock.json" "$emulator/package-lock.json" && [ -d "$emulator/node_modules" ]; then
    driver_current=true
fi
emulator_current=false
if [ "$(cat "$ppsspp/unpacked" 2>/dev/null)" == "$PPSSPP_PACKAGE" ]; then
    emulator_current=true
fi
if ! $emulator_current; then
    echo "boot-psp: fetching the emulator, about 100 MB, once, into $emulator" >&2
elif ! $driver_current; then
    echo "boot-psp: fetching the browser driver, once, into $emulator" >&2
fi

if ! $driver_current; then
    cp "$harness/package.json" "$harness/package-lock.json" "$emulator/"
    (cd "$emulator" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# The emulator alone: installing the package would pull in a frontend and
# every other emulator. Its data file is a 7z archive of the core's script and
# WebAssembly; its assets go under /PPSSPP/ in the emulator's file system.
if ! $emulator_current; then
    rm -rf "$ppsspp"
    mkdir -p "$ppsspp/core" "$ppsspp/assets"
    (cd "$ppsspp" && npm pack --silent "$PPSSPP_PACKAGE" >/dev/null)
    tar -xzf "$ppsspp"/emulatorjs-core-ppsspp-*.tgz -C "$ppsspp"
    7z x -y -o"$ppsspp/core" "$ppsspp/package/ppsspp-thread-wasm.data" >/dev/null
    unzip -q "$ppsspp/package/ppsspp-assets.zip" -d "$ppsspp/assets"
    echo "$PPSSPP_PACKAGE" >"$ppsspp/unpacked"
fi

NODE_PATH="$emulator/node_modules" exec node "$harness/boot.js" --ppsspp "$ppsspp" "$@"
