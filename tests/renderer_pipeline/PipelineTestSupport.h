#pragma once
// Helpers of the renderer's image-pipeline tests: a document with a matcher and a renderer, small
// synthetic exposures written as linear 16-bit TIFF files in a temporary folder and loaded as source
// images, and renders read back as linear floats.
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestDocument.h"

#include "tests/support/TestSupport.h"

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace pipelinetest {

using RGBA = std::array<float, 4>;
using RGB = std::array<float, 3>;

// One context for reading renders back; null without OpenGL.
inline std::shared_ptr<vorla::CIContext> readContext() {
    static const std::shared_ptr<vorla::CIContext> shared = [] {
        vorla::CIContext::Options options;
        options.outputColorSpace = vorla::ColorSpace::genericLinearRGB();
        return vorla::CIContext::context(options);
    }();
    return shared;
}

// Rows bottom first: pixel (x, y) of image space at index y * width + x.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<RGBA> data;
    const RGBA& at(int x, int y) const { return data[size_t(y) * size_t(width) + size_t(x)]; }
    bool isNull() const { return data.empty(); }
};

// The rectangle of the image rendered as linear float RGBA (premultiplied).
inline Pixels render(const vorla::CIImage& image, const vorla::Rect& rect) {
    Pixels p;
    const auto context = readContext();
    if (!context || image.isNull()) return p;
    const int w = int(rect.size.width), h = int(rect.size.height);
    std::vector<float> rows(size_t(w) * size_t(h) * 4);
    if (!context->render(image, rows.data(), qsizetype(w) * 16, rect, vorla::kCIFormatRGBAf,
                         vorla::ColorSpace::genericLinearRGB()))
        return p;
    p.width = w;
    p.height = h;
    p.data.resize(size_t(w) * size_t(h));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const float* src = rows.data() + (size_t(row) * size_t(w) + size_t(x)) * 4;
            std::memcpy(p.data[size_t(h - 1 - row) * size_t(w) + size_t(x)].data(), src, 16);
        }
    return p;
}

inline Pixels render(const vorla::CIImage& image) {
    return render(image, image.extent());
}

// Linear float pixels (rows bottom first) as an image in the working space.
inline vorla::CIImage linearImage(int w, int h, const std::function<RGBA(int, int)>& f) {
    QByteArray bytes(qsizetype(w) * h * 16, Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(bytes.data());
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const RGBA c = f(x, h - 1 - row);
            std::memcpy(out + (size_t(row) * size_t(w) + size_t(x)) * 4, c.data(), 16);
        }
    return vorla::CIImage::imageWithBitmapData(bytes, qsizetype(w) * 16, w, h, vorla::kCIFormatRGBAf,
                                               nullptr);
}

// A document owning a matcher, and a renderer wired to both as the application's document does.
class PipelineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!readContext()) GTEST_SKIP() << "no OpenGL context on this machine";
        ASSERT_TRUE(folder.isValid());
        document = std::make_unique<VOTestDocument>();
        matcher = std::make_shared<VOMatcher>();
        matcher->setDocument(document.get());
        document->setMatcher(matcher);
        renderer = std::make_shared<VORenderer>();
        renderer->setMatcher(matcher);
        renderer->setDocument(document.get());
    }

    void TearDown() override {
        if (renderer) {
            renderer->prepareForDeallocation();
            renderer.reset();
        }
        if (matcher) matcher->setDocument(nullptr);
    }

    // A linear 16-bit TIFF of the colour function (rows bottom first), loaded as a source image
    // with the renderer's rendering thread and context, its exposure value set by hand.
    std::shared_ptr<VOImage> makeExposure(const QString& name, int w, int h,
                                          const std::function<RGB(int, int)>& f, double ev) {
        auto pixels = vorla::imageio::PixelData::allocate(w, h, 3, vorla::imageio::SampleType::UInt16);
        pixels.colorSpace = vorla::ColorSpace::genericLinearRGB();
        for (int row = 0; row < h; ++row) {
            auto* out = reinterpret_cast<quint16*>(pixels.mutableRow(row));
            for (int x = 0; x < w; ++x) {
                const RGB c = f(x, h - 1 - row);
                for (int k = 0; k < 3; ++k)
                    out[x * 3 + k] = quint16(std::clamp(c[size_t(k)], 0.0f, 1.0f) * 65535.0f + 0.5f);
            }
        }
        const QString path = folder.filePath(name + QStringLiteral(".tiff"));
        auto destination =
            vorla::imageio::ImageDestination::createWithPath(path, QStringLiteral("public.tiff"));
        if (!destination) return nullptr;
        destination->addImage(pixels);
        if (!destination->finalize()) return nullptr;
        auto image = VOImage::imageWithChannelName(name, path, {}, renderer->softwareContextThread(),
                                                   renderer->softwareContext());
        if (image) image->setOverriddenExposure(ev);
        return image;
    }

    std::shared_ptr<VOImage> makeUniformExposure(const QString& name, int w, int h, float value, double ev) {
        return makeExposure(
            name, w, h,
            [value](int, int) {
                return RGB{value, value, value};
            },
            ev);
    }

    // Three exposures of one scene (a smooth gradient), brightest first, EVs 8, 10 and 12.
    void addBracket(int w = 64, int h = 48) {
        VOMatcher::ImageList images;
        const double evs[3] = {8, 10, 12};
        for (int i = 0; i < 3; ++i) {
            const float gain = 1.0f / float(1 << (2 * i));
            auto image = makeExposure(
                QString(QChar('A' + i)), w, h,
                [=](int x, int y) {
                    const float v = 0.05f + 0.8f * float(x + y) / float(w + h);
                    return RGB{v * gain, v * gain * 0.8f, v * gain * 0.6f};
                },
                evs[i]);
            ASSERT_TRUE(image);
            images.push_back(image);
        }
        matcher->setImages(images);
    }

    QTemporaryDir folder;
    std::unique_ptr<VOTestDocument> document;
    std::shared_ptr<VOMatcher> matcher;
    std::shared_ptr<VORenderer> renderer;
};

} // namespace pipelinetest
