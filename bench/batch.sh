#!/bin/sh
# Installs the peers (Luminance HDR, Hugin's align_image_stack, enfuse) and runs the batch
# benchmark: a folder of three brackets cut into jobs and processed with alignment and JPEG output,
# against the peers' bracket-to-JPEG rows on the same brackets. Run by hand; never part of CI or of
# the product's setup.
VORLA_BENCH_TARGET=batch exec "$(dirname "$0")/pipeline.sh" "$@"
