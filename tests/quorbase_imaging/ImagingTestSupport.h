#pragma once
// Helpers of the imaging tests: small float images made in memory, renders back into floats, and
// a clean skip when no OpenGL display opens on the machine.

#include "CIImage+QuorBase.h"
#include "JXColorSpace.h"

#include "platform/core/Exception.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <array>
#include <functional>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace imaging_test {

using RGBA = std::array<float, 4>;

// A w x h image of premultiplied linear RGBA; pixel(x, y) with y = 0 the bottom row.
inline vorla::CIImage makeImage(int w, int h, const std::function<RGBA(int x, int y)>& pixel) {
    QByteArray data(qsizetype(w) * h * 16, '\0');
    auto* f = reinterpret_cast<float*>(data.data());
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row; // memory holds the top row first
        for (int x = 0; x < w; ++x) {
            const RGBA p = pixel(x, y);
            for (int c = 0; c < 4; ++c)
                f[(size_t(row) * size_t(w) + size_t(x)) * 4 + size_t(c)] = p[size_t(c)];
        }
    }
    return vorla::CIImage::imageWithBitmapData(data, qsizetype(w) * 16, w, h, vorla::kCIFormatRGBAf,
                                               JXGenericLinearRGBColorSpace());
}

inline vorla::CIImage constantImage(const RGBA& p, const vorla::Rect& rect) {
    return vorla::CIImage::imageWithColor(vorla::CIColor(p[0], p[1], p[2], p[3])).imageByCroppingToRect(rect);
}

// The baked pixels of an image (premultiplied linear floats), rows top first, with its size.
struct Pixels {
    size_t width = 0, height = 0;
    std::vector<RGBA> values;
    // y = 0 is the bottom row.
    const RGBA& at(size_t x, size_t y) const { return values[(height - 1 - y) * width + x]; }
};

inline Pixels bakeLinear(const vorla::CIImage& image) {
    Pixels p;
    size_t rowBytes = 0;
    const QByteArray data = jx_bakedDataWithBitmapInfo(image, 0x2105, vorla::kCIFormatRGBAf, 32, 128,
                                                       JXGenericLinearRGBColorSpace(), nullptr, nullptr,
                                                       &p.width, &p.height, &rowBytes);
    const auto* f = reinterpret_cast<const float*>(data.constData());
    p.values.resize(p.width * p.height);
    for (size_t i = 0; i < p.values.size(); ++i)
        for (size_t c = 0; c < 4; ++c)
            p.values[i][c] = f[i * 4 + c];
    return p;
}

// Runs f and answers the exception it raised (name and reason), or a note that it raised none.
inline std::pair<QString, QString> raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const vorla::Exception& e) {
        return {e.name(), e.reason()};
    }
    return {QStringLiteral("(nothing raised)"), {}};
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool available = vorla::CIContext::maximumTextureSize() > 0;
        if (!available) GTEST_SKIP() << "no EGL/OpenGL display on this machine";
        context = vorla::CIContext::context();
        if (!context) GTEST_SKIP() << "no engine context";
    }
    std::shared_ptr<vorla::CIContext> context;
};

} // namespace imaging_test
