#pragma once
// TIFF through libtiff, read from and written to memory. Errors and warnings of the library go to a
// per-file handler (never printed); every strip or tile read is checked, so bad offsets or truncated
// data are errors. A decode whose picture data cannot be read answers noReadablePictureReason() and
// logs the library's account in the "vorla.imageio.tiff" category.
//
// Reads 1-bit (any compression, CCITT Group 4 included), 8- and 16-bit integer, 16- and 32-bit float
// samples, grey, RGB and palette images with or without alpha, in strips or tiles, contiguous or planar.
// Layouts outside that (2/4-bit, YCbCr without JPEG, CMYK ...) go through libtiff's RGBA reader.

#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace vorla::imageio {

class TiffCodec {
public:
    static bool matches(const QByteArray& data); // "II*\0", "MM\0*" (and BigTIFF)
    static bool readInfo(const QByteArray& data, ImageInfo& info, QString* error = nullptr);
    // First directory; samples as stored (1-bit becomes 8-bit 0/255, min-is-white is inverted).
    static PixelData decode(const QByteArray& data, QString* error = nullptr);

    struct WriteOptions {
        int compression = 5; // TIFF compression code: 1 none, 5 LZW, 8 deflate, 4 CCITT Group 4 (bilevel)
        double dpiX = 0.0, dpiY = 0.0;
        int orientation = 1;
        QVariantMap tiffTags; // {TIFF} entries: Software, Copyright, Artist, ImageDescription, Make, Model,
                              // DateTime, HostComputer
        QByteArray iccProfile;
    };
    // 8/16-bit integer or 16/32-bit float pixels, 1 to 4 channels. With compression 4 the pixels must be
    // 8-bit grey; they are thresholded at half to a 1-bit min-is-white image.
    static QByteArray encode(const PixelData& pixels, const WriteOptions& options, QString* error = nullptr);
};

} // namespace vorla::imageio
