#include "platform/imageio/PixelData.h"

#include "platform/imageio/HalfFloat.h"

#include <cstring>
#include <new>

namespace vorla::imageio {

int bytesPerSample(SampleType type) {
    switch (type) {
    case SampleType::UInt8:
        return 1;
    case SampleType::UInt16:
    case SampleType::Half:
        return 2;
    case SampleType::Float32:
        return 4;
    }
    return 1;
}

bool PixelData::sizeIsAcceptable(qint64 width, qint64 height, int channels, SampleType type) {
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return false;
    if (width > maxDimension || height > maxDimension) return false;
    if (width * height > maxPixelCount) return false;
    return width * height * channels * bytesPerSample(type) <= maxByteCount;
}

PixelData PixelData::allocate(int width, int height, int channels, SampleType type) {
    PixelData p;
    if (!sizeIsAcceptable(width, height, channels, type)) return p;
    const qsizetype rowBytes = qsizetype(width) * channels * bytesPerSample(type);
    try {
        p.data = QByteArray(rowBytes * height, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return PixelData();
    }
    if (p.data.size() != rowBytes * height) return PixelData();
    std::memset(p.data.data(), 0, size_t(p.data.size()));
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.sampleType = type;
    p.bytesPerRow = rowBytes;
    return p;
}

float PixelData::sample(int x, int y, int c) const {
    const uchar* px = row(y) + qsizetype(x) * bytesPerPixel();
    switch (sampleType) {
    case SampleType::UInt8:
        return px[c] / 255.0f;
    case SampleType::UInt16: {
        uint16_t v;
        std::memcpy(&v, px + 2 * c, 2);
        return v / 65535.0f;
    }
    case SampleType::Half: {
        uint16_t v;
        std::memcpy(&v, px + 2 * c, 2);
        return halfToFloat(v);
    }
    case SampleType::Float32: {
        float v;
        std::memcpy(&v, px + 4 * c, 4);
        return v;
    }
    }
    return 0.0f;
}

} // namespace vorla::imageio
