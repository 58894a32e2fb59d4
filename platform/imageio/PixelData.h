#pragma once
// Decoded pixels as the image sources hand them out and the destinations take them in.
//
// Layout: rows top first, `bytesPerRow` bytes apart, samples interleaved in the order grey, grey+alpha,
// RGB or RGBA, in native byte order. The buffer is an implicitly shared QByteArray, so copies of a
// PixelData share their pixels; a writer that changes pixels detaches first (mutableRow).
//
// Colour: `colorSpace` describes how the samples are encoded.
//  - 8-bit sources stay encoded as stored, with their embedded profile (or sRGB when they carry none,
//    Adobe RGB for JPEGs tagged so by EXIF); the engine linearises them on upload.
//  - 16-bit sources and camera RAW are linearised on decode into generic linear RGB (or linear grey).
//  - Floating-point sources (OpenEXR, Radiance) are linear already.
// `iccProfile` holds the profile bytes embedded in the file (empty when none); a writer embeds the
// profile of `colorSpace`.

#include "platform/graphics/ColorSpace.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vorla::imageio {

enum class SampleType { UInt8, UInt16, Half, Float32 };

int bytesPerSample(SampleType type);

// Asks for a large buffer to be backed by huge pages (fewer first-touch page faults); advisory only.
void adviseHugePages(QByteArray& data);

// While a decoder fills a fresh, large buffer from its start, helper threads have the kernel map in
// its pages from the far end (without changing a byte), so that the decoder finds them ready instead
// of faulting on each. Waits for the helpers on destruction. Does nothing for small buffers or where
// the system cannot prefault.
class PagePrefetcher {
public:
    explicit PagePrefetcher(const QByteArray& data);
    ~PagePrefetcher();
    PagePrefetcher(const PagePrefetcher&) = delete;
    PagePrefetcher& operator=(const PagePrefetcher&) = delete;

private:
    struct Private;
    Private* d = nullptr;
};

class PixelData {
public:
    // Upper bounds of what any decoder will allocate: a crafted header cannot ask for more.
    static constexpr int maxDimension = 1 << 17;             // 131072 pixels a side
    static constexpr qint64 maxPixelCount = qint64(1) << 28; // 268 megapixels
    static constexpr qint64 maxByteCount = qint64(4) << 30;  // 4 GiB

    PixelData() = default;
    // A zero-filled buffer with compact rows; null when the size is out of bounds or memory is short.
    static PixelData allocate(int width, int height, int channels, SampleType type);
    // The same without the zero fill, for decoders that write every sample of every row themselves
    // (pair it with a PagePrefetcher for large images).
    static PixelData allocateUninitialized(int width, int height, int channels, SampleType type);
    // Whether a buffer of that geometry is within the bounds above.
    static bool sizeIsAcceptable(qint64 width, qint64 height, int channels, SampleType type);

    bool isNull() const { return width <= 0 || height <= 0 || data.isEmpty(); }
    bool hasAlpha() const { return channels == 2 || channels == 4; }
    int colorChannels() const { return channels >= 3 ? 3 : 1; }
    int bitsPerSample() const { return bytesPerSample(sampleType) * 8; }
    bool isFloat() const { return sampleType == SampleType::Half || sampleType == SampleType::Float32; }
    qsizetype bytesPerPixel() const { return qsizetype(channels) * bytesPerSample(sampleType); }

    const uchar* row(int y) const {
        return reinterpret_cast<const uchar*>(data.constData()) + y * bytesPerRow;
    }
    uchar* mutableRow(int y) { return reinterpret_cast<uchar*>(data.data()) + y * bytesPerRow; }
    // A row to write without the detach check, for a buffer this thread (or its helpers) alone owns:
    // safe to call from several threads at once, unlike mutableRow.
    uchar* mutableRowUnshared(int y) {
        return const_cast<uchar*>(reinterpret_cast<const uchar*>(data.constData())) + y * bytesPerRow;
    }

    // The sample (x, y, c) as a float: integers scaled to 0..1, floats as stored.
    float sample(int x, int y, int c) const;

    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    SampleType sampleType = SampleType::UInt8;
    qsizetype bytesPerRow = 0;
    QByteArray data;
    bool alphaPremultiplied = false;
    QByteArray iccProfile;
    ColorSpaceRef colorSpace;
};

} // namespace vorla::imageio
