#pragma once
// OpenEXR through the OpenEXR library, read from and written to memory. A file is checked with the
// library's own consistency checker before it is decoded (crafted files cannot make it allocate without
// bound), and every library exception becomes an error text.
//
// Reads R, G, B (or luminance Y) and an optional A channel as half or 32-bit float (float when any of them
// is stored as float); samples are linear scene values. Writes RGB(A) half or float with PIZ compression
// and the chromaticities of the working space, into memory or straight into an open file.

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
    // The same file written through `fd` from its current offset (a regular file open for writing: the
    // library seeks back to fill in its block offsets), without holding the file in memory. Pixels in
    // the file's sample type (RGB or RGBA) are handed to the library in place; any other layout is
    // converted a strip of rows at a time, so no copy of the whole image is made either. Answers false
    // (and *error) on any failure, including a failed write; what was written up to then is left.
    static bool encodeToFile(const PixelData& pixels, bool asFloat, int fd, QString* error = nullptr,
                             bool withAlpha = true);
};

} // namespace vorla::imageio
