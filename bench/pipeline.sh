#!/bin/sh
# Installs the peers (Luminance HDR, Hugin's align_image_stack, enfuse) and runs the pipeline
# benchmark (VORLA_BENCH_TARGET names another that compares with these peers, as bench/batch.sh does):
# the whole road from bracket to JPEG and OpenEXR against the peers, and the merge error against
# OpenCV's Debevec merge. Run by hand; never part of CI or of the product's setup.
set -e
cd "$(dirname "$0")/.."
build="${VORLA_BUILD_DIR:-build}"
if ! command -v luminance-hdr-cli >/dev/null 2>&1 || ! command -v align_image_stack >/dev/null 2>&1 ||
   ! command -v enfuse >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends luminance-hdr hugin-tools enfuse
fi
target="${VORLA_BENCH_TARGET:-pipeline}"
cmake --build "$build" --target "$target"
exec "$build/bin/$target" "$@"
