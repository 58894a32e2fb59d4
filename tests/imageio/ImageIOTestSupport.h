#pragma once
// Shared helpers of the image I/O tests: synthetic pictures and a scratch folder.

#include "platform/imageio/HalfFloat.h"
#include "platform/imageio/PixelData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vorla::imageio::test {

// A picture whose every sample differs from its neighbours: sample (x, y, c) is a smooth ramp in 0..1
// (different per channel), so orientation, channel order and row order mistakes all show.
inline float pattern(int x, int y, int c, int w, int h) {
    const float fx = w > 1 ? float(x) / float(w - 1) : 0.0f;
    const float fy = h > 1 ? float(y) / float(h - 1) : 0.0f;
    switch (c) {
    case 0:
        return fx;
    case 1:
        return fy;
    case 2:
        return 0.5f * (fx + 1.0f - fy);
    default:
        return 0.25f + 0.5f * fx * fy; // alpha
    }
}

inline PixelData makePicture(int w, int h, int channels, SampleType type, float scale = 1.0f) {
    PixelData p = PixelData::allocate(w, h, channels, type);
    for (int y = 0; y < h; ++y) {
        uchar* row = p.mutableRow(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int pc = channels <= 2 ? (c == 1 ? 3 : 0) : c;
                const float v = pattern(x, y, pc, w, h) * (pc == 3 ? 1.0f : scale);
                const size_t i = size_t(x) * channels + c;
                switch (type) {
                case SampleType::UInt8:
                    row[i] = uchar(std::lround(std::min(v, 1.0f) * 255));
                    break;
                case SampleType::UInt16:
                    reinterpret_cast<uint16_t*>(row)[i] = uint16_t(std::lround(std::min(v, 1.0f) * 65535));
                    break;
                case SampleType::Half:
                    reinterpret_cast<uint16_t*>(row)[i] = floatToHalf(v);
                    break;
                case SampleType::Float32:
                    reinterpret_cast<float*>(row)[i] = v;
                    break;
                }
            }
    }
    return p;
}

// Gradients, fine stripes and pseudo-random noise: every band of rows holds different data, and the
// entropy-coded data holds many 0xFF bytes (escaped), as a photograph's does.
inline PixelData texture(int w, int h, int channels) {
    PixelData p = PixelData::allocate(w, h, channels, SampleType::UInt8);
    uint32_t state = 4242;
    for (int y = 0; y < h; ++y) {
        uchar* row = p.mutableRow(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = int(state >> 28) - 8;
                const int stripes = ((x * (c + 3) + y * (5 - c)) / 9) % 2 ? 30 : 0;
                const int v = (x * 150 / w) + (y * 60 / h) + stripes + noise + c * 12;
                row[x * channels + c] = uchar(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
    }
    return p;
}

// Largest absolute difference of two pictures of the same geometry, as floats; +inf when they differ in size.
inline float maxDifference(const PixelData& a, const PixelData& b, int channels = -1) {
    if (a.width != b.width || a.height != b.height) return INFINITY;
    const int n = channels < 0 ? std::min(a.channels, b.channels) : channels;
    float worst = 0.0f;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < n; ++c)
                worst = std::max(worst, std::fabs(a.sample(x, y, c) - b.sample(x, y, c)));
    return worst;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The bytes a failed write must leave in place.
inline const QByteArray kOldContent("the old picture");

// After a failed write: the file at `path` still holds the old bytes, and it is the folder's only
// file (no temporary file left behind).
inline void expectOnlyOldFile(const QTemporaryDir& dir, const QString& path) {
    EXPECT_EQ(readAll(path), kOldContent);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

} // namespace vorla::imageio::test
