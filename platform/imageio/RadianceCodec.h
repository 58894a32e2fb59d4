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
#include <cstring>
#include <vector>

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

    // Whether scanlines of that length are run-length encoded (8 to 32767 pixels) or stored flat.
    static bool usesRunLength(int width) { return width >= 8 && width <= 0x7fff; }

    // One scanline of `width` pixels (`floatsPerPixel` floats each, red, green, blue first) appended in
    // file form: the 2, 2, width marker and four run-length encoded planes, or flat RGBE pixels for
    // widths usesRunLength() refuses. `planes` is scratch space, grown as needed.
    static void encodeScanline(QByteArray& out, const float* pixels, int floatsPerPixel, int width,
                               std::vector<uint8_t>& planes);
    // One plane of `width` bytes run-length encoded: runs of 4 or more equal bytes as 128 + count and
    // the byte, shorter stretches as count (at most 128) and the literal bytes.
    static void encodeRunLengthPlane(QByteArray& out, const uint8_t* plane, int width);

    // Decodes one run-length encoded plane of `width` bytes. `read(dst, n)` must copy the next n bytes
    // of input to dst and answer false when fewer are left. Every run is checked against the space left
    // in the plane before anything is written.
    enum class PlaneStatus { Ok, EndOfData, BadData };
    template <class Read> static PlaneStatus decodeRunLengthPlane(Read&& read, uint8_t* plane, int width) {
        int filled = 0;
        while (filled < width) {
            uint8_t pair[2];
            if (!read(pair, 1)) return PlaneStatus::EndOfData;
            int count = pair[0];
            if (count > 128) {
                count -= 128;
                if (count > width - filled) return PlaneStatus::BadData;
                if (!read(pair + 1, 1)) return PlaneStatus::EndOfData;
                std::memset(plane + filled, pair[1], size_t(count));
            } else {
                if (count == 0 || count > width - filled) return PlaneStatus::BadData;
                if (!read(plane + filled, count)) return PlaneStatus::EndOfData;
            }
            filled += count;
        }
        return PlaneStatus::Ok;
    }
};

} // namespace vorla::imageio
