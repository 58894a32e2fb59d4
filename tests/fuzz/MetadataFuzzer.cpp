// libFuzzer harness for the metadata reader (exiv2 behind the property-dictionary mapping) and the
// header readers of the image sources: any input must give a dictionary or nothing, cleanly.

#include "FuzzSupport.h"

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/MetadataReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vorla::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    bool adobe = false;
    (void)vorla::imageio::MetadataReader::read(bytes, &adobe);
    // The whole source path: format detection, header and metadata; pixels only for small pictures so
    // that an iteration stays fast (PixelsFuzzer decodes every size).
    if (auto source = vorla::imageio::ImageSource::createWithData(bytes)) {
        (void)source->properties();
        if (qint64(source->info().width) * source->info().height <= 1 << 16) (void)source->image();
    }
    return 0;
}
