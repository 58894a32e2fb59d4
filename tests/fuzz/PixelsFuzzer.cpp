// libFuzzer harness for pixel decoding of every format the image sources read (JPEG, PNG, TIFF,
// OpenEXR, Radiance, camera RAW): the full-size image and a reduced one (thumbnail), whatever
// size the file claims. Only the decoders' own size checks bound what is allocated, so a large
// flat JPEG seed reaches the banded parallel decoder and the scaled decodes.

#include "FuzzSupport.h"

#include "platform/imageio/ImageSource.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorla::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto source = vorla::imageio::ImageSource::createWithData(bytes);
    if (!source) return 0;
    (void)source->image();
    // The last byte picks the reduction (1/2, 1/4, 1/8 or a small thumbnail), so that mutations
    // move between the JPEG scale factors and the half-size RAW decode.
    const int longSide = std::max(source->info().width, source->info().height);
    const int shift = 1 + data[size - 1] % 4;
    (void)source->thumbnail(shift == 4 ? 96 : std::max(1, longSide >> shift));
    return 0;
}
