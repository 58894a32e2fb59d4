// libFuzzer harness for the Radiance reader: any input must decode or fail cleanly, never read or
// write out of bounds (built with -fsanitize=fuzzer,address,undefined).

#include "platform/imageio/RadianceCodec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    vorla::imageio::ImageInfo info;
    vorla::imageio::RadianceCodec::readInfo(bytes, info);
    const vorla::imageio::PixelData pixels = vorla::imageio::RadianceCodec::decode(bytes);
    if (!pixels.isNull()) {
        // What was read must encode again.
        (void)vorla::imageio::RadianceCodec::encode(pixels);
    }
    return 0;
}
