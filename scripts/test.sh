#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

need_packages cmake g++ make libgtest-dev

# The Linux build: unit and end-to-end tests.
build linux
ctest --preset linux
