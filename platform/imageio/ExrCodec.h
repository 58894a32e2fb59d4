#pragma once
// OpenEXR through the OpenEXR library, read from and written to memory. A file is checked with the
// library's own consistency checker before it is decoded (crafted files cannot make it allocate without
// bound), and every library exception becomes an error text.
//
// Reads R, G, B (or luminance Y) and an optional A channel as half or 32-bit float (float when any of them
// is stored as float); samples are linear scene values. Writes RGB(A) half or float with ZIP compression
// and the chromaticities of the working space.

#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>

namespace vorla::imageio {

class ExrCodec {
public:
    static bool matches(const QByteArray& data); // magic 76 2f 31 01
    static bool readInfo(const QByteArray& data, ImageInfo& info, QString* error = nullptr);
    static PixelData decode(const QByteArray& data, QString* error = nullptr);
    // Half or float pixels (8/16-bit integers are written as half), 1 to 4 channels.
    // withAlpha false writes R, G and B only (of a picture with alpha, its premultiplied colour).
    static QByteArray encode(const PixelData& pixels, bool asFloat, QString* error = nullptr,
                             bool withAlpha = true);
};

} // namespace vorla::imageio
