#pragma once
// JPEG through libjpeg-turbo. The library's error exits and warnings are routed into an error
// text (never exit, never print); a stream that ends early is an error, not a grey-filled image.

#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>

namespace vorla::imageio {

class JpegCodec {
public:
    static bool matches(const QByteArray& data); // SOI marker
    static bool readInfo(const QByteArray& data, ImageInfo& info, QString* error = nullptr);
    // Grey or RGB, 8 bits, encoded as stored (CMYK files are turned into RGB). scaleDenominator 1, 2, 4
    // or 8 decodes at that fraction of the size (for thumbnails).
    static PixelData decode(const QByteArray& data, int scaleDenominator = 1, QString* error = nullptr);
    // 8-bit grey or RGB pixels; quality 0..100; the profile embedded in APP2 when not empty.
    static QByteArray encode(const PixelData& pixels, int quality, const QByteArray& iccProfile, double dpiX,
                             double dpiY, QString* error = nullptr);
};

} // namespace vorla::imageio
