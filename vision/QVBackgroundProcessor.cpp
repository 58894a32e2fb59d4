/*
 * Computes the grey background of a one-component 8-bit adapter through Leptonica. The source
 * becomes a Pix, Leptonica builds a reduced background map with a closing derived from kernelSize,
 * and the map is cropped to the source size divided by the reduction. Its pixels are then copied
 * into a newly allocated grey adapter.
 */
#include "QVBackgroundProcessor.h"

#include "JXDebug.h"
#include "QVImageAdapter+Leptonica.h"

#include <leptonica/allheaders.h>

#include <algorithm>

int QVBackgroundProcessor::closingSize(long kernelSize) {
    if (kernelSize < 0) return 1;
    if (kernelSize > 25) return 13;
    // Worked values: kernel size 8 gives 5, 25 gives 13; anything above 25 also gives 13, so the
    // size never jumps.
    return int(kernelSize / 2 + 1);
}

int QVBackgroundProcessor::clampedReduction(long reduction) {
    return int(std::clamp(reduction, 1L, 32L));
}

QVImageAdapterRef QVBackgroundProcessor::processSourceAdapter(const QVImageAdapter& source) const {
    const std::shared_ptr<QVPixImage> pix = getPixImage(source);
    const int red = clampedReduction(reduction);
    PIX* map = nullptr;
    bool fallback = false;
    if (pixGetBackgroundGrayMapMorph(pix->pix(), nullptr, red, closingSize(kernelSize), &map) != 0 || !map) {
        if (map) pixDestroy(&map);
        JXLogError("Could not process gray background");
        // The fallback clones the unreduced source Pix, so its full size is kept below rather than
        // divided by the reduction.
        map = pixClone(pix->pix());
        fallback = true;
    }
    const QVPixImage owner(map);

    // Leptonica extends its map by one row and one column; keep the reduced source's size.
    const l_int32 mapWidth = pixGetWidth(map), mapHeight = pixGetHeight(map);
    // For example, a source 1001 wide at reduction 4 gives 250, held within 1 and the map's width.
    const l_int32 width = fallback ? mapWidth : std::clamp<l_int32>(l_int32(source.width()) / red, 1, mapWidth);
    const l_int32 height = fallback ? mapHeight : std::clamp<l_int32>(l_int32(source.height()) / red, 1, mapHeight);
    PIX* cropped = nullptr;
    if (width != mapWidth || height != mapHeight) {
        BOX* box = boxCreate(0, 0, width, height);
        cropped = pixClipRectangle(map, box, nullptr);
        boxDestroy(&box);
    }
    const QVPixImage croppedOwner(cropped ? cropped : pixClone(map));

    QVImageAdapterRef result = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(
        std::uint64_t(width), std::uint64_t(height), std::uint64_t(width), 8, 1, kQVImageFormat_8LUM);
    readFromPix(*result, croppedOwner.pix());
    result->setColorspace(source.colorspace());
    return result;
}
