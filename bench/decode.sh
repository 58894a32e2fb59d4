#!/bin/sh
# Installs the decoders' own command-line tools (djpeg, dcraw_emu) and runs the decode benchmark.
# Run by hand; never part of CI.
set -e
cd "$(dirname "$0")/.."
build="${VORLA_BUILD_DIR:-build}"
if ! command -v djpeg >/dev/null 2>&1 || ! command -v dcraw_emu >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends libjpeg-turbo-progs libraw-bin
fi
cmake --build "$build" --target decode
exec "$build/bin/decode" "$@"
