#pragma once
// Radiance pictures (RGBE pixels), our own reader and writer.
//
// Reader: a header of "#?" program line (a few foreign lines before it are skipped), variables and a blank
// line (lines may end in CR LF) (bounded: lines of at most 4096
// bytes, at most 64 KiB of header), any of the eight size lines, then scanlines that are either new-style
// run-length encoded (2, 2, width) or flat 4-byte pixels. Every run is checked against the plane it fills
// and every read against the data left, so crafted files give an error, never an access out of bounds; the
// pixel buffer is allocated only when the file is long enough to hold the picture it claims.
// Pixels come out as linear 32-bit float RGB, upright (top row first).
//
// Writer: "#?RADIANCE", "FORMAT=32-bit_rle_rgbe", the "-Y h +X w" size line, and run-length encoded
// scanlines (flat for widths below 8 or above 32767). Negative, NaN and infinite components are written
// as 0 (infinite as the largest value).

#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace vorla::imageio {

class RadianceCodec {
public:
    static bool matches(const QByteArray& data); // "#?" first line
    static bool readInfo(const QByteArray& data, ImageInfo& info, QString* error = nullptr);
    static PixelData decode(const QByteArray& data, QString* error = nullptr);
    static QByteArray encode(const PixelData& pixels, QString* error = nullptr);

    // The four RGBE bytes of one linear colour, and back.
    static std::array<uint8_t, 4> toRGBE(float r, float g, float b);
    static std::array<float, 3> fromRGBE(const uint8_t rgbe[4]);
};

} // namespace vorla::imageio
