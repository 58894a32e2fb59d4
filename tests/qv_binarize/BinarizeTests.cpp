// Binarisation (global and adaptive), normalisation by a reference and the blur test, on real
// engine contexts and the library's enciphered kernels.
#include "../platform_image/EngineTestSupport.h"
#include "../qv_page_background/PageFixture.h"
#include "../support/LogCapture.h"

#include "CIFilter+QuorBase.h"
#include "CIImage+QuorBase.h"
#include "JXBinarizeFilter.h"
#include "QVBlurDetector.h"
#include "QVNormalizeFilter.h"
#include "platform/core/Exception.h"
#include "platform/image/CIFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using vorla::test::FloatImage;
using vorla::test::RGBA;

namespace {

// Runs f and records a test failure if it returns normally. A thrown vorla::Exception must match
// both name and reason. Any other exception type is not caught here and propagates to the test.
void expectRaises(const std::function<void()>& f, const QString& name, const QString& reason) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << reason.toStdString();
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

// Each entry of pixels becomes column x of a one-row image, so a whole table of cases is rendered
// in one pass and read back by column index.
FloatImage row(const std::vector<RGBA>& pixels) {
    return vorla::test::makeFloatImage(int(pixels.size()), 1, [&](int x, int) { return pixels[size_t(x)]; });
}

// Renders into the fixture's context ctx, reading back the rectangle from the origin. h defaults
// to 1 for the single-row images built by row().
class BinarizeTest : public vorla::test::EngineTest {
protected:
    FloatImage render(const vorla::CIImage& image, int w, int h = 1) {
        return vorla::test::renderFloat(*ctx, image, vorla::Rect(0, 0, w, h));
    }
};

// Colours are premultiplied: the channels are v * a, so grey(0.8f, 0.5f) is {0.4, 0.4, 0.4, 0.5}.
RGBA grey(float v, float a = 1) {
    return {v * a, v * a, v * a, a};
}

} // namespace

// Each case pairs an input pixel with its expected output. The default threshold is 0.1, so grey
// 0.099 falls below it and turns black, while 0.101 lies above it and turns white.
TEST_F(BinarizeTest, GlobalThresholdOnLuma) {
    struct Case {
        RGBA in;
        RGBA out;
    };
    const std::vector<Case> cases = {
        {grey(0), {0, 0, 0, 1}},
        {grey(1), {1, 1, 1, 1}},
        {grey(0.099f), {0, 0, 0, 1}},
        {grey(0.101f), {1, 1, 1, 1}},
        {{0.0f, 0.5f, 0.0f, 1}, {1, 1, 1, 1}},  // luma 0.295
        {{0.3f, 0.0f, 0.0f, 1}, {0, 0, 0, 1}},  // luma 0.09
        {{0, 0, 0, 0}, {0, 0, 0, 0}},           // transparent stays transparent
        {grey(0.8f, 0.5f), {1, 1, 1, 0.5f}},    // alpha kept
    };
    // Inputs keep the order of cases, so output column i is checked against cases[i].out.
    std::vector<RGBA> in;
    for (const Case& c : cases) in.push_back(c.in);
    JXBinarizeFilter f;
    EXPECT_DOUBLE_EQ(f.inputThreshold(), 0.1);
    f.setInputImage(vorla::test::toCIImage(row(in)));
    const FloatImage out = render(f.outputImage(), int(in.size()));
    // A short render would make the per-column reads below go past the cases, so the width is
    // asserted first.
    ASSERT_EQ(out.width, int(in.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.at(int(i), 0)[size_t(c)], cases[i].out[size_t(c)], 1e-3) << i;

    // An image without bounds gives an output without bounds.
    f.setInputImage(vorla::CIImage::imageWithColor(vorla::CIColor(0.8, 0.8, 0.8, 1)));
    // imageWithColor gives an infinite extent; rendering just a 1 x 1 rectangle of it still yields
    // white, since its luma of 0.8 is above 0.1.
    EXPECT_TRUE(f.outputImage().extent().isInfinite());
    EXPECT_NEAR(render(f.outputImage(), 1).at(0, 0)[0], 1.0f, 1e-6);

    // An equal luma is black: 0.5 against the threshold 0.5.
    f.setInputThreshold(0.5);
    f.setInputImage(vorla::test::toCIImage(row({grey(0.5f)})));
    EXPECT_NEAR(render(f.outputImage(), 1).at(0, 0)[0], 0.0f, 1e-6);
}

// Both fresh filters start at 0.15 and 20. Changing a leaves the later c at 0.15, so defaults
// belong to each instance and are not shared.
TEST_F(BinarizeTest, DefaultsNullValuesAndMissingInput) {
    JXAdaptiveBinarizeFilter a, b;
    for (const JXAdaptiveBinarizeFilter* f : {&a, &b}) {
        EXPECT_DOUBLE_EQ(f->inputThreshold(), 0.15);
        EXPECT_DOUBLE_EQ(f->inputMeanSize(), 20.0);
    }
    a.setInputThreshold(0.4);
    JXAdaptiveBinarizeFilter c;
    EXPECT_DOUBLE_EQ(c.inputThreshold(), 0.15);

    // A null QVariant is accepted for the numeric keys (setValue returns true) and resets them to
    // 0. For the image keys it is refused and returns false.
    const QVariant nil = QVariant::fromValue(nullptr);
    EXPECT_TRUE(a.setValue(nil, QStringLiteral("inputThreshold")));
    EXPECT_TRUE(a.setValue(nil, QStringLiteral("inputMeanSize")));
    EXPECT_EQ(a.inputThreshold(), 0.0);
    EXPECT_EQ(a.inputMeanSize(), 0.0);
    JXBinarizeFilter g;
    EXPECT_TRUE(g.setValue(nil, QStringLiteral("inputThreshold")));
    EXPECT_EQ(g.inputThreshold(), 0.0);
    // Other keys are not numbers here: nothing changes.
    EXPECT_FALSE(g.setValue(nil, QStringLiteral("inputImage")));
    EXPECT_FALSE(a.setValue(nil, QStringLiteral("inputBackground")));

    // The global filter raises when it has no input image, while the adaptive filter c just
    // returns a null image.
    expectRaises([&] { (void)g.outputImage(); }, vorla::InvalidArgumentException, QStringLiteral("image"));
    EXPECT_TRUE(c.outputImage().isNull());
}

// textAgreement scores the rendered 8-bit output against the page's known text. Supplying the
// paper as background must do better than the local mean (0.97 against 0.95). Clearing the
// background must give byte-identical output to the first render, so it leaves no trace.
TEST_F(BinarizeTest, AdaptiveOnAnUnevenlyLitPage) {
    const page_test::Page page = page_test::makePage(640, 480);
    const vorla::CIImage img = page_test::image(page);
    JXAdaptiveBinarizeFilter f;
    f.setInputImage(img);
    const QByteArray mean = page_test::render8(*ctx, f.outputImage(), page.width, page.height);
    EXPECT_GE(page_test::textAgreement(mean, page), 0.95);

    f.setInputBackground(page_test::image(page.paper, page.width, page.height));
    const QByteArray background = page_test::render8(*ctx, f.outputImage(), page.width, page.height);
    EXPECT_GE(page_test::textAgreement(background, page), 0.97);

    f.setInputBackground({});
    EXPECT_EQ(page_test::render8(*ctx, f.outputImage(), page.width, page.height), mean);

    // A large grey patch: white by its local mean, black against the paper behind it.
    page_test::Page patch = page_test::makePage(200, 200, 230, 225, 210, 1.0, 1.0, false);
    // Halves every colour byte in the 100 x 100 centre square, which is large compared with the
    // mean radius of 20.
    for (int y = 50; y < 150; ++y)
        for (int x = 50; x < 150; ++x)
            for (int c = 0; c < 3; ++c) patch.pixel(x, y)[c] = std::uint8_t(patch.pixel(x, y)[c] / 2);
    JXAdaptiveBinarizeFilter p;
    p.setInputImage(page_test::image(patch));
    // Reads the first channel byte of pixel (100, 100) from the RGBA8 output, whose offset is (y *
    // width + x) * 4.
    const auto centre = [&] { return std::uint8_t(page_test::render8(*ctx, p.outputImage(), 200, 200)[(100 * 200 + 100) * 4]); };
    EXPECT_EQ(centre(), 255);
    p.setInputBackground(page_test::image(patch.paper, 200, 200));
    EXPECT_EQ(centre(), 0);
    p.setInputBackground({});
    EXPECT_EQ(centre(), 255);

    // A global threshold cannot serve both ends of the light.
    JXBinarizeFilter global;
    // With threshold 0.5 over the same unevenly lit page, the score must stay below what the
    // adaptive filter reaches.
    global.setInputImage(img);
    global.setInputThreshold(0.5);
    EXPECT_LT(page_test::textAgreement(page_test::render8(*ctx, global.outputImage(), page.width, page.height), page),
              0.95);
}

// The adaptive kernels compare sRGB-encoded lumas: a linear 0.75 over white (0.88 encoded) is
// within the default margin of 0.15 and stays white, a linear 0.6 (0.80 encoded) is black, against a
// background and against the local mean alike (one pixel barely moves a mean of radius 20).
TEST_F(BinarizeTest, AdaptiveComparesEncodedLuma) {
    struct Case {
        float linear;
        float expected;
    };
    // 0.70 stays white and 0.66 turns black, so the switch between white and black falls between
    // those two linear values.
    const std::vector<Case> cases = {{0.75f, 1}, {0.70f, 1}, {0.66f, 0}, {0.6f, 0}, {0.2f, 0}, {1.0f, 1}};
    for (const Case& c : cases) {
        // A single pixel of the tested grey sits at the centre of an otherwise white 200 x 200
        // page.
        const FloatImage page = vorla::test::makeFloatImage(
            200, 200, [&](int x, int y) { return x == 100 && y == 100 ? grey(c.linear) : grey(1); });
        JXAdaptiveBinarizeFilter f;
        f.setInputImage(vorla::test::toCIImage(page));
        EXPECT_NEAR(render(f.outputImage(), 200, 200).at(100, 100)[0], c.expected, 1e-3) << "local mean, " << c.linear;
        // A uniform white background of the same size: the centre pixel must give the same answer
        // as with the local mean.
        f.setInputBackground(vorla::test::toCIImage(vorla::test::makeFloatImage(200, 200, [](int, int) { return grey(1); })));
        EXPECT_NEAR(render(f.outputImage(), 200, 200).at(100, 100)[0], c.expected, 1e-3) << "background, " << c.linear;
    }
}

TEST_F(BinarizeTest, NormalisationByAReference) {
    struct Case {
        RGBA image, reference;
        float noise, black;
        RGBA out;
    };
    // An infinite expected value in the table means "any finite value above 10"; see the branch at
    // the end of the check loop.
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {{0.3f, 0.6f, 0.9f, 1}, {0.3f, 0.6f, 0.9f, 1}, 0, 0, {1, 1, 1, 1}},
        {grey(0.4f), grey(0.8f), 0, 0, {0.5f, 0.5f, 0.5f, 1}},
        {grey(0.4f), grey(0.8f), 0.2f, 0, {0.4f / 0.6f, 0.4f / 0.6f, 0.4f / 0.6f, 1}},
        {grey(0.4f), grey(0.8f), 0, 0.5f, {0.75f, 0.75f, 0.75f, 1}},
        {{0.4f, 0.2f, 0.1f, 1}, grey(0.8f), 0, 0, {0.5f, 0.25f, 0.125f, 1}},
        {grey(0.0f), grey(0.8f), 0, 0, {0, 0, 0, 1}},        // black stays black
        {grey(0.5f), {0, 0, 0, 1}, 0, 0, {inf, inf, inf, 1}},  // reference 0: large, finite
        {grey(0.0f), {0, 0, 0, 1}, 0, 0, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        QVNormalizeFilter f;
        f.setInputImage(vorla::test::toCIImage(row({c.image})));
        f.setInputReferenceImage(vorla::test::toCIImage(row({c.reference})));
        f.setNoiseLevel(c.noise);
        f.setBlackAdjustment(c.black);
        const FloatImage out = render(f.outputImage(), 1);
        ASSERT_EQ(out.width, 1);
        for (int k = 0; k < 4; ++k) {
            const float v = out.at(0, 0)[size_t(k)];
            // Every component must be finite, even when the reference is 0.
            EXPECT_TRUE(std::isfinite(v)) << k;
            if (std::isfinite(c.out[size_t(k)]))
                EXPECT_NEAR(v, c.out[size_t(k)], 2e-3) << "component " << k;
            else
                EXPECT_GT(v, 10.0f);
        }
    }

    // The filter raises until both the image and the reference are set; setting only the image
    // still raises with the same reason.
    QVNormalizeFilter f;
    expectRaises([&] { (void)f.outputImage(); }, vorla::InvalidArgumentException,
                 QStringLiteral("self.inputImage == nil || self.inputReferenceImage == nil"));
    f.setInputImage(vorla::test::toCIImage(row({grey(0.5f)})));
    expectRaises([&] { (void)f.outputImage(); }, vorla::InvalidArgumentException,
                 QStringLiteral("self.inputImage == nil || self.inputReferenceImage == nil"));
}

// The uniform 20-pixel strip of paper, the sharp page and the page blurred with radius 10 must all
// be judged without logging anything.
TEST_F(BinarizeTest, BlurTest) {
    vorla::test::LogCapture log;
    QVBlurDetector detector;
    const page_test::Page page = page_test::makePage(320, 240);
    const vorla::CIImage sharp = page_test::image(page);
    // Crops the text-free paper to columns 300 to 319: a surface with no detail counts as blurry.
    EXPECT_TRUE(detector.isImageBlurry(page_test::image(page.paper, page.width, page.height).imageByCroppingToRect(vorla::Rect(300, 0, 20, 240))));
    EXPECT_FALSE(detector.isImageBlurry(sharp));
    EXPECT_TRUE(detector.isImageBlurry(jx_blurredImageWithRadius(sharp, 10)));
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();

    const vorla::CIImage infinite = vorla::CIImage::imageWithColor(vorla::CIColor(0.5, 0.5, 0.5, 1));
    // An infinite image and an empty image both return false, and each of them logs one message.
    EXPECT_FALSE(detector.isImageBlurry(infinite));
    EXPECT_FALSE(detector.isImageBlurry(vorla::CIImage()));
    const QStringList messages = log.messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Could not determine blurriness of image (color evaluation failed)")));
}

// The share of detail is added up over parts of the picture: detail only in the last part read
// (beyond x = 2048) still counts, and the share is taken of the whole picture.
TEST_F(BinarizeTest, BlurTestCountsEveryPartOfAPicture) {
    QVBlurDetector detector;
    struct Case {
        int left, right, bottom, top; // vertical stripes 4 pixels wide in this box, on flat grey
        bool blurry;
    };
    const std::vector<Case> cases = {
        {2052, 2096, 50, 550, false}, // about 22 000 of 1.26 million pixels: 1.7 %
        {2060, 2070, 250, 350, true}, // about 1 000 and their rims: under 1 %
    };
    for (const Case& c : cases) {
        // The picture is 2100 x 600 = 1.26 million pixels of grey 0.3. Inside the box, columns
        // where (x / 4) is odd are 0.9, giving stripes that are 4 pixels wide.
        const FloatImage picture = vorla::test::makeFloatImage(2100, 600, [&](int x, int y) {
            const bool inBox = x >= c.left && x < c.right && y >= c.bottom && y < c.top;
            return grey(inBox && (x / 4) % 2 ? 0.9f : 0.3f);
        });
        EXPECT_EQ(detector.isImageBlurry(vorla::test::toCIImage(picture)), c.blurry) << c.left << ".." << c.right;
    }
}
