#pragma once
// JPEG encoding of large pictures in horizontal bands on several threads.
//
// Every band is encoded by an encoder of its own, with the standard Huffman tables and a restart marker
// after every row of MCUs, so that no coded row depends on another. Band boundaries fall on multiples
// of the MCU height, and the chroma downsampling of the default sampling looks at no row outside its
// MCU row, so a band codes its rows exactly as an encoder of the whole picture would. The bands'
// outputs are then joined: the first band's headers (with the frame height set to the whole picture's),
// each band's entropy-coded data with its restart markers renumbered to run on, a restart marker
// between consecutive bands, and the end marker. The result is byte for byte what one encoder with
// the same settings makes of the whole picture.

#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>

struct jpeg_compress_struct;

namespace vorla::imageio {

class JpegBandEncoder {
public:
    // Pictures with at least this many pixels are encoded in bands by JpegCodec::encode.
    static constexpr qint64 minimumPixels = qint64(4) << 20;
    static constexpr int maxBands = 8;

    // Whether JpegCodec::encode takes the banded path for these pixels: large enough, and within the
    // format's size limit (an oversized picture is left to the plain encoder, which reports it).
    static bool isWorthwhile(const PixelData& pixels);
    // The number of bands on this machine: its hardware threads, at most maxBands.
    static int defaultBandCount();

    // The settings every encode of the codec shares, on a compressor whose image_width and image_height
    // are set: colour space for `channels` (1 grey, 3 RGB), the library's defaults, quality (clamped to
    // 0..100) and the JFIF density when both resolutions are usable.
    static void applySettings(jpeg_compress_struct& cinfo, int channels, int quality, double dpiX,
                              double dpiY);

    // Encodes 8-bit grey or RGB pixels with standard tables and a restart every MCU row, in `bands` bands
    // (0: defaultBandCount(); always at most the number of MCU rows). The profile goes in APP2 when not
    // empty. Empty with *error set on failure (the first failing band's message); never partial output.
    static QByteArray encode(const PixelData& pixels, int quality, const QByteArray& iccProfile, double dpiX,
                             double dpiY, int bands = 0, QString* error = nullptr);
    // The same settings in one encoder on the calling thread, with optimised tables and no restart
    // markers (smaller files; for pictures below the banded size). Empty with *error set on failure.
    static QByteArray encodeWhole(const PixelData& pixels, int quality, const QByteArray& iccProfile,
                                  double dpiX, double dpiY, QString* error = nullptr);
};

} // namespace vorla::imageio
