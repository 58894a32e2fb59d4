// Ghost zones merged through the renderer: inside a zone that leaves photographs out, the ones left
// are brought to the merge's exposure, so a static part of a bracket whose exposures relate
// exactly by their exposure values keeps its brightness, highlights included.
#include "../renderer_pipeline/PipelineTestSupport.h"

#include "VOGhostZone.h"

#include <QImage>
#include <QPainterPath>

#include <cmath>

namespace {

using pipelinetest::Pixels;

class GhostMergeTest : public pipelinetest::PipelineFixture {
protected:
    // One exposure of the scene as a camera JPEG keeps it: the scene's linear values times the
    // gain, clipped, sRGB-encoded in 8 bits.
    std::shared_ptr<VOImage> cameraExposure(const QString& name, double gain, double ev) {
        QImage picture(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double linear = std::min(1.0, scene(x) * gain);
                const double encoded =
                    linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
                const int code = int(std::lround(255.0 * encoded));
                picture.setPixel(x, y, qRgb(code, code, code));
            }
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        if (!picture.save(path)) return nullptr;
        auto image = VOImage::imageWithChannelName(name, path, {}, renderer->softwareContextThread(),
                                                   renderer->softwareContext());
        if (image) image->setOverriddenExposure(ev);
        return image;
    }

    // Scene radiance across the picture: from deep shadow to a highlight 3 EV above clipping of
    // the brightest exposure, the same in every row.
    static double scene(int x) { return 0.004 * std::exp2(11.0 * x / kWidth); }

    // The mean luminance of a block of the full-size merge.
    static double blockLuminance(const Pixels& p, int x0, int y0, int size) {
        double sum = 0;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) {
                const auto& c = p.at(x, y);
                sum += 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
            }
        return sum / (size * size);
    }

    static constexpr int kWidth = 704;
    static constexpr int kHeight = 256;
};

TEST_F(GhostMergeTest, AZoneLeavingOutTwoOfThreePhotographsKeepsTheBrightnessOfTheScene) {
    VOMatcher::ImageList images;
    for (int i = 0; i < 3; ++i) {
        auto image = cameraExposure(QString(QChar('A' + i)), std::exp2(-2.0 * i), 8.0 + 2.0 * i);
        ASSERT_TRUE(image);
        images.push_back(image);
    }
    matcher->setImages(images);
    ASSERT_EQ(matcher->imageCount(), 3);

    const vorla::Rect extent = matcher->images().back()->hiresExtent();
    const Pixels without = pipelinetest::render(renderer->mergedImage(), extent);
    ASSERT_FALSE(without.isNull());

    // A zone over the middle band of the picture, left to right, in full-size image coordinates,
    // with a hard edge: inside it the photographs it leaves out are left out entirely.
    renderer->setGhostMaskSoftness(0.0f);
    QPainterPath band;
    band.addRect(QRectF(32, 48, kWidth - 64, kHeight - 96));
    struct Case {
        const char* name;
        VOGhostZone::IndexSet excluded;
    };
    const std::vector<Case> cases{
        {"A and C left out", {0, 2}},
        {"A and B left out", {0, 1}},
        // The middle exposure left out: where the brightest is clipped the darkest holds the
        // highlight, and the brightest's clipped values handed on past the middle must not count.
        {"B left out", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (!renderer->ghostZones().empty()) renderer->removeGhostZonesAtIndexes({0});
        renderer->setUsesGhostZones(true);
        renderer->addGhostZoneWithBezierPath(band);
        ASSERT_EQ(renderer->ghostZones().size(), 1u);
        renderer->ghostZones().front()->setExcludedImageIndexes(c.excluded);
        const Pixels with = pipelinetest::render(renderer->mergedImage(), extent);
        ASSERT_FALSE(with.isNull());
        // The middle rows; blocks from the shadows to the highlights, each held unclipped by a
        // photograph left in the zone.
        const int y0 = kHeight / 2 - 8;
        for (int x0 = 96; x0 + 16 <= kWidth - 96; x0 += 32) {
            const double reference = blockLuminance(without, x0, y0, 16);
            const double masked = blockLuminance(with, x0, y0, 16);
            ASSERT_GT(reference, 0) << x0;
            EXPECT_NEAR(std::log2(masked / reference), 0.0, 0.1)
                << "x " << x0 << ": " << masked << " in the zone, " << reference << " without it";
        }
        renderer->setUsesGhostZones(false);
    }
}

} // namespace
