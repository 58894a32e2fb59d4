#!/bin/sh
# Installs Hugin's command-line tools (align_image_stack) when missing and runs the alignment
# benchmark, which times our automatic alignment and align_image_stack on the same files.
# Run by hand; never part of CI.
set -e
cd "$(dirname "$0")/.."
build="${VORLA_BUILD_DIR:-build}"
if ! command -v align_image_stack >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends hugin-tools
fi
cmake --build "$build" --target align
exec "$build/bin/align" "$@"
