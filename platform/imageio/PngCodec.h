#pragma once
// PNG through libpng, read from and written to memory; the library's errors long-jump back into the
// codec and become an error text, warnings are dropped.
//
// Reads 1/2/4/8/16-bit grey, palette (to RGB), RGB, with alpha or a transparency chunk (to alpha),
// interlaced or not; 16-bit samples stay 16-bit.

#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>

namespace vorla::imageio {

class PngCodec {
public:
    static bool matches(const QByteArray& data);
    static bool readInfo(const QByteArray& data, ImageInfo& info, QString* error = nullptr);
    static PixelData decode(const QByteArray& data, QString* error = nullptr);
    // 8- or 16-bit pixels, 1 to 4 channels (alpha un-premultiplied as PNG wants it).
    static QByteArray encode(const PixelData& pixels, const QByteArray& iccProfile, double dpiX, double dpiY,
                             QString* error = nullptr);
};

} // namespace vorla::imageio
