// Copies, conversions, planes, YCbCr and resampling between adapters.
#include "AdapterTestSupport.h"

#include "QVImageAdapter.h"

#include <QFloat16>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using vorla::AffineTransform;
using vorla::Rect;
using vorla::test::byteAt;
using vorla::test::expectRaises;
using vorla::test::patternAdapter;

namespace {

// Exception name used with each failing condition's text as the expected reason.
const QString kInvalid = QStringLiteral("NSInvalidArgumentException");

// Builds a compact one-byte-per-pixel luma adapter with every byte set to fill. Compact rows make
// totalBytes cover exactly the pixels.
QVImageAdapterRef gray(std::uint64_t w, std::uint64_t h, std::uint8_t fill = 0) {
    auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(w, h, 0, 8, 1, kQVImageFormat_8LUM);
    std::memset(a->imageData(), fill, size_t(a->totalBytes()));
    return a;
}

// Packs source and destination rects into the option keys that copy and convert read.
QVariantMap rects(const Rect& src, const Rect& dst) {
    return {{kQVImageAdapterSourceRectKey, QVariant::fromValue(src)},
            {kQVImageAdapterDestinationRectKey, QVariant::fromValue(dst)}};
}

TEST(QVImageAdapterCopy, RectOptionsAreBottomLeftAndRectMethodsTakeMemoryRows) {
    auto src = patternAdapter(10, 20, 1, 0, kQVImageFormat_8LUM);
    auto dst = gray(10, 10);
    // Option rects use the bottom-left convention: (0, 0, 10, 10) in a 20-row source flips to
    // memory rows 10 to 19, so destination row 0 holds source row 10.
    QVImageAdapter::copy(*src, *dst,
                         {{kQVImageAdapterSourceRectKey, QVariant::fromValue(Rect(0, 0, 10, 10))}});
    EXPECT_EQ(byteAt(*dst, 0, 3), byteAt(*src, 10, 3));
    EXPECT_EQ(byteAt(*dst, 9, 3), byteAt(*src, 19, 3));
    // copyRect takes memory-row rects with the source rect first and the receiver's rect last, so
    // row 0 copies to row 0 with no flip.
    dst->copyRect(Rect(0, 0, 10, 10), *src, Rect(0, 0, 10, 10));
    EXPECT_EQ(byteAt(*dst, 0, 3), byteAt(*src, 0, 3));
    EXPECT_EQ(byteAt(*dst, 9, 3), byteAt(*src, 9, 3));

    // Multi-byte pixels into a sub-rectangle of a padded destination.
    auto rgba = patternAdapter(4, 4, 4, 0, kQVImageFormat_32RGBA);
    auto out = patternAdapter(6, 6, 4, 32, kQVImageFormat_32RGBA, 100);
    // The 4 × 4 source rect at memory row 1, column 1 lands at row 4, column 3 of the 6 × 6
    // destination. Bytes move in 4-byte pixels and the destination's 32-byte stride is respected.
    out->copyRect(Rect(1, 1, 2, 2), *rgba, Rect(3, 4, 2, 2));
    EXPECT_EQ(byteAt(*out, 4, 12), byteAt(*rgba, 1, 4));
    EXPECT_EQ(byteAt(*out, 5, 19), byteAt(*rgba, 2, 11));
    // The expected value is the pattern's 100 + 16 × row + column, so the byte beside the rect
    // kept its original fill.
    EXPECT_EQ(byteAt(*out, 4, 11), std::uint8_t(100 + 4 * 16 + 11)); // untouched outside
}

TEST(QVImageAdapterCopy, RectsRoundBeforeTheChecksAndChecksRaiseInOrder) {
    auto src = patternAdapter(10, 10, 1, 0, kQVImageFormat_8LUM);
    auto dst = gray(10, 10);
    // (0.4, 0, 9.6, 10) rounds to (0, 0, 10, 10).
    EXPECT_NO_THROW(QVImageAdapter::copy(*src, *dst, rects(Rect(0.4, 0, 9.6, 10), Rect(0, 0, 10, 10))));
    EXPECT_EQ(byteAt(*dst, 4, 4), byteAt(*src, 4, 4));

    // The cases show the check order: width, then height, then destination containment, then
    // source containment. The fourth case has equal 11-wide sizes, and the destination check fires
    // before the source check would.
    struct Case {
        Rect s, d;
        const char* reason;
    } cases[] = {
        {Rect(0, 0, 10, 10), Rect(0, 0, 9, 10), "srcRect.size.width != dstRect.size.width"},
        {Rect(0, 0, 10, 10), Rect(0, 0, 10, 9), "srcRect.size.height != dstRect.size.height"},
        {Rect(0, 0, 10, 10), Rect(1, 0, 10, 10), "!CGRectContainsRect(dst.bounds, dstRect)"},
        {Rect(0, 0, 11, 10), Rect(1, 0, 11, 10), "!CGRectContainsRect(dst.bounds, dstRect)"},
        {Rect(-1, 0, 5, 5), Rect(0, 0, 5, 5), "!CGRectContainsRect(src.bounds, srcRect)"},
    };
    const QByteArray before(static_cast<const char*>(dst->imageData()), 100);
    for (const auto& c : cases) {
        expectRaises([&] { QVImageAdapter::copy(*src, *dst, rects(c.s, c.d)); }, kInvalid,
                     QString::fromUtf8(c.reason));
        expectRaises([&] { QVImageAdapter::convert(*src, *dst, rects(c.s, c.d)); }, kInvalid,
                     QString::fromUtf8(c.reason));
    }
    // After every failed copy and convert, the destination bytes are unchanged, so each check runs
    // before any write.
    EXPECT_EQ(QByteArray(static_cast<const char*>(dst->imageData()), 100), before);

    auto rgb = patternAdapter(10, 10, 3, 0, kQVImageFormat_24RGB);
    // Different formats raise with reason "1". A same-format pair with a different component count
    // instead reaches the component check on the next lines.
    expectRaises([&] { QVImageAdapter::copy(*rgb, *dst); }, kInvalid, QStringLiteral("1"));
    auto odd = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(10, 10, 0, 8, 2, kQVImageFormat_8LUM);
    expectRaises([&] { QVImageAdapter::copy(*odd, *dst); }, kInvalid,
                 QStringLiteral("dst.componentsPerPixel != src.componentsPerPixel"));
}

// Floats are mapped from [min, max] (default 0 to 1) onto 0 to 255, then clamped and rounded. For
// example, 0.5 gives 127.5, which rounds to 128; with max 0.5, 0.25 gives the same; with min 1 and
// max 3, 2 sits halfway, giving 128. NaN becomes 0, infinity 255, and turning tiling off does not
// change the result.
TEST(QVImageAdapterConvert, FloatToByteScalesClampsAndRounds) {
    struct Case {
        float value;
        QVariantMap options;
        std::uint8_t expected;
    } cases[] = {
        {0.0f, {}, 0},
        {1.0f, {}, 255},
        {0.5f, {}, 128},
        {-3.0f, {}, 0},
        {7.0f, {}, 255},
        {std::nanf(""), {}, 0},
        {INFINITY, {}, 255},
        {0.5f, {{kQVImageAdapterMaxFloatKey, 0.5}}, 255},
        {0.25f, {{kQVImageAdapterMaxFloatKey, 0.5}}, 128},
        {0.1f, {{kQVImageAdapterMinFloatKey, 0.2}}, 0},
        {2.0f, {{kQVImageAdapterMinFloatKey, 1.0}, {kQVImageAdapterMaxFloatKey, 3.0}}, 128},
        {0.5f, {{kQVImageAdapterNoTilingKey, true}}, 128},
    };
    // A single 32-bit float pixel is overwritten for each case, so every conversion starts from
    // exactly one value.
    auto src = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(1, 1, 0, 32, 1, kQVImageFormat_32FLUM);
    auto dst = gray(1, 1);
    for (const auto& c : cases) {
        *static_cast<float*>(src->imageData()) = c.value;
        QVImageAdapter::convert(*src, *dst, c.options);
        EXPECT_EQ(byteAt(*dst, 0, 0), c.expected) << c.value;
    }
}

TEST(QVImageAdapterConvert, HalfChromaAndChromaToRGBAAndUnsupportedPairs) {
    auto half = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 1, 0, 16, 2, kQVImageFormat_32HBR);
    auto* h = static_cast<qfloat16*>(half->imageData());
    h[0] = qfloat16(0.0f);
    h[1] = qfloat16(1.0f);
    h[2] = qfloat16(0.5f);
    h[3] = qfloat16(2.0f);
    auto br = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 1, 0, 8, 2, kQVImageFormat_16BR);
    // Half floats follow the same scaling and clamping: 0 gives 0, 1 gives 255, 0.5 gives 128, and
    // 2 clamps to 255.
    QVImageAdapter::convert(*half, *br);
    EXPECT_EQ(byteAt(*br, 0, 0), 0);
    EXPECT_EQ(byteAt(*br, 0, 1), 255);
    EXPECT_EQ(byteAt(*br, 0, 2), 128);
    EXPECT_EQ(byteAt(*br, 0, 3), 255);

    static_cast<std::uint8_t*>(br->imageData())[0] = 100;
    static_cast<std::uint8_t*>(br->imageData())[1] = 150;
    auto rgba = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 1, 0, 8, 4, kQVImageFormat_32RGBA);
    // Two-channel chroma fills the first two RGBA bytes in order, zeroes the third and sets alpha
    // to 255.
    QVImageAdapter::convert(*br, *rgba);
    EXPECT_EQ(byteAt(*rgba, 0, 0), 100);
    EXPECT_EQ(byteAt(*rgba, 0, 1), 150);
    EXPECT_EQ(byteAt(*rgba, 0, 2), 0);
    EXPECT_EQ(byteAt(*rgba, 0, 3), 255);

    auto rgb = patternAdapter(2, 1, 3, 0, kQVImageFormat_24RGB);
    // Pairs with no conversion path, here 24RGB to 32RGBA and 16BR to 32ARGB, raise "Not
    // implemented" with reason "1".
    expectRaises([&] { QVImageAdapter::convert(*rgb, *rgba); }, QStringLiteral("Not implemented"),
                 QStringLiteral("1"));
    auto argb = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 1, 0, 8, 4, kQVImageFormat_32ARGB);
    expectRaises([&] { QVImageAdapter::convert(*br, *argb); }, QStringLiteral("Not implemented"),
                 QStringLiteral("1"));
}

TEST(QVImageAdapterConvert, SameFormatsWarnAndCopy) {
    // The capture collects the adapter's log messages so the warning below can be checked.
    vorla::test::AdapterLogCapture log;
    auto src = patternAdapter(4, 4, 1, 0, kQVImageFormat_8LUM);
    auto dst = gray(4, 4);
    // Converting between identical formats still copies the pixels, and it also logs a warning
    // that names copy as the call to use.
    dst->convertRect(Rect(0, 0, 4, 4), *src, Rect(0, 0, 4, 4));
    EXPECT_EQ(byteAt(*dst, 3, 2), byteAt(*src, 3, 2));
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("Source and destination have same formats. Use copy: instead.")))
        << log.messages().join('|').toStdString();
}

// Reference YCbCr -> RGB for the tables: scale from the range, apply the matrix.
std::array<int, 3> referenceRGB(int Y, int Cb, int Cr, bool video, bool bt709) {
    // Luma weights are the BT.709 pair when asked, otherwise the BT.601 pair; green takes the
    // remainder, 1 − kr − kb.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    // Video range stretches luma 16 to 235 onto 0 to 255; full range uses luma as it is.
    const double y = video ? (Y - 16) * 255.0 / 219.0 : Y;
    // Chroma is scaled from 224 steps in video range, or 254 in full range, after being centred on
    // 128.
    const double cs = video ? 255.0 / 224.0 : 255.0 / 254.0;
    const double cb = (Cb - 128) * cs, cr = (Cr - 128) * cs;
    // Channels are clamped to 0 to 255 and rounded, so out-of-gamut inputs saturate rather than
    // wrap.
    auto c = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    // These are the usual inverse equations: R and B each use one colour difference, and G
    // subtracts weighted shares of both.
    return {c(y + 2 * (1 - kr) * cr), c(y - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr),
            c(y + 2 * (1 - kb) * cb)};
}

// Range 1 is video and 0 is full; matrix 1 selects BT.709, as the reference call shows. Each 2 × 1
// chroma sample pair covers the 4 × 2 luma plane as in 4:2:0. An expected entry of −1 defers to
// the reference, so fixed entries pin down alpha and the black and white points.
TEST(QVImageAdapterYCbCr, BiplanarToFourChannelsByRangeMatrixAndOrder) {
    struct Case {
        int Y, Cb, Cr;
        int range, matrix;
        QVImageFormat format;
        std::array<int, 4> expected; // memory order of the destination; -1: from the reference
    } cases[] = {
        {16, 128, 128, 1, 0, kQVImageFormat_32RGBA, {0, 0, 0, 255}},
        {235, 128, 128, 1, 0, kQVImageFormat_32RGBA, {255, 255, 255, 255}},
        {255, 128, 128, 0, 0, kQVImageFormat_32RGBA, {255, 255, 255, 255}},
        {0, 128, 128, 0, 0, kQVImageFormat_32ARGB, {255, 1, 1, 1}}, // full range clamps luma at 1
        {81, 90, 240, 0, 0, kQVImageFormat_32RGBA, {-1, -1, -1, 255}},
        {81, 90, 240, 0, 1, kQVImageFormat_32RGBA, {-1, -1, -1, 255}},
        {63, 102, 240, 1, 1, kQVImageFormat_32BGRA, {-1, -1, -1, 255}},
        {63, 102, 240, 1, 0, kQVImageFormat_32ARGB, {255, -1, -1, -1}},
        {5, 0, 255, 1, 0, kQVImageFormat_32RGBA, {-1, -1, -1, 255}}, // inputs below the video range clamp
    };
    for (const auto& c : cases) {
        auto luma = gray(4, 2, std::uint8_t(c.Y));
        auto chroma =
            QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 1, 0, 8, 2, kQVImageFormat_16BR);
        for (int i = 0; i < 2; ++i) {
            static_cast<std::uint8_t*>(chroma->imageData())[2 * i] = std::uint8_t(c.Cb);
            static_cast<std::uint8_t*>(chroma->imageData())[2 * i + 1] = std::uint8_t(c.Cr);
        }
        auto dst = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 2, 0, 8, 4, c.format);
        QVImageAdapter::convertLuma(
            *luma, *chroma, *dst,
            {{kQVImageAdapterYUVRangeKey, c.range}, {kQVImageAdapterYUVColorspaceKey, c.matrix}});
        // The reference first clamps inputs the way the converter does: video luma to 16 to 235
        // and chroma to 16 to 240, full-range luma to 1 to 255. For example, Y 5, Cb 0, Cr 255 in
        // video range become 16, 16, 240.
        const bool video = c.range == 1;
        const auto rgb =
            referenceRGB(std::clamp(c.Y, video ? 16 : 1, video ? 235 : 255),
                         std::clamp(c.Cb, video ? 16 : 0, video ? 240 : 255),
                         std::clamp(c.Cr, video ? 16 : 0, video ? 240 : 255), video, c.matrix == 1);
        // Reorders the reference RGB into the destination's memory order, with alpha 255 placed
        // first for ARGB.
        std::array<int, 4> ref{};
        if (c.format == kQVImageFormat_32RGBA)
            ref = {rgb[0], rgb[1], rgb[2], 255};
        else if (c.format == kQVImageFormat_32BGRA)
            ref = {rgb[2], rgb[1], rgb[0], 255};
        else
            ref = {255, rgb[0], rgb[1], rgb[2]};
        // Every one of the 8 pixels is checked within 1: pixel px is at row px / 4, bytes (px % 4)
        // × 4 onwards.
        for (std::uint64_t px = 0; px < 8; ++px)
            for (int i = 0; i < 4; ++i) {
                const int want = c.expected[i] >= 0 ? c.expected[i] : ref[i];
                EXPECT_NEAR(byteAt(*dst, px / 4, (px % 4) * 4 + i), want, 1)
                    << "Y " << c.Y << " Cb " << c.Cb << " Cr " << c.Cr << " component " << i;
            }
    }
}

TEST(QVImageAdapterYCbCr, ChecksAndFourFourFourPaths) {
    auto luma = gray(4, 4, 10);
    auto chroma = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 0, 8, 2, kQVImageFormat_16BR);
    for (int i = 0; i < 16; ++i) {
        static_cast<std::uint8_t*>(chroma->imageData())[2 * i] = 20;
        static_cast<std::uint8_t*>(chroma->imageData())[2 * i + 1] = 30;
    }
    auto ryb = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 0, 8, 3, kQVImageFormat_24RYB);
    // combineLuma interleaves luma with the two-channel chroma (Cb 20, Cr 30). In 24RYB, the last
    // pixel of row 3, bytes 9 to 11, reads Cr 30, Y 10, Cb 20.
    QVImageAdapter::combineLuma(*luma, *chroma, *ryb);
    EXPECT_EQ(byteAt(*ryb, 3, 9), 30);
    EXPECT_EQ(byteAt(*ryb, 3, 10), 10);
    EXPECT_EQ(byteAt(*ryb, 3, 11), 20);
    auto ybr = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 0, 8, 3, kQVImageFormat_24YBR);
    // The 24YBR order is luma, Cb, Cr: 10, 20, 30.
    QVImageAdapter::combineLuma(*luma, *chroma, *ybr);
    EXPECT_EQ(byteAt(*ybr, 0, 0), 10);
    EXPECT_EQ(byteAt(*ybr, 0, 1), 20);
    EXPECT_EQ(byteAt(*ybr, 0, 2), 30);

    // 4:4:4 Cr, Y', Cb converts with the same tables as 4:2:0.
    std::memset(ryb->imageData(), 0, 48);
    auto* p = static_cast<std::uint8_t*>(ryb->imageData());
    p[0] = 240; // Cr
    p[1] = 81;  // Y'
    p[2] = 90;  // Cb
    auto bgra = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 0, 8, 4, kQVImageFormat_32BGRA);
    QVImageAdapter::convert(*ryb, *bgra);
    const auto rgb = referenceRGB(81, 90, 240, false, false);
    EXPECT_NEAR(byteAt(*bgra, 0, 0), rgb[2], 1);
    EXPECT_NEAR(byteAt(*bgra, 0, 1), rgb[1], 1);
    EXPECT_NEAR(byteAt(*bgra, 0, 2), rgb[0], 1);
    EXPECT_EQ(byteAt(*bgra, 0, 3), 255);

    auto rgb24 = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 0, 8, 3, kQVImageFormat_24RGB);
    // combineLuma accepts only the two 3-byte YCbCr orders as its destination, and it needs luma
    // and chroma of equal size; a 4 × 3 luma plane raises.
    expectRaises([&] { QVImageAdapter::combineLuma(*luma, *chroma, *rgb24); }, kInvalid,
                 QStringLiteral("dst.format != kQVImageFormat_24YBR && dst.format != kQVImageFormat_24RYB"));
    expectRaises([&] { QVImageAdapter::combineLuma(*gray(4, 3), *chroma, *ybr); }, kInvalid,
                 QStringLiteral("srcLuma.width != srcChroma.width || srcLuma.height != srcChroma.height"));
    // convertLuma requires a two-component chroma plane and a four-component destination; passing
    // luma as chroma, or a 3-byte destination, raises.
    expectRaises([&] { QVImageAdapter::convertLuma(*luma, *luma, *bgra); }, kInvalid,
                 QStringLiteral("srcChromaA.componentsPerPixel != 2"));
    // A chroma plane too small for the luma plane would be read past its end.
    auto small = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(1, 2, 0, 8, 2, kQVImageFormat_16BR);
    // A 1 × 2 chroma plane cannot cover 4 × 4 luma, and the call raises instead of reading past
    // the plane.
    EXPECT_THROW(QVImageAdapter::convertLuma(*luma, *small, *bgra), vorla::Exception);
    expectRaises([&] { QVImageAdapter::convertLuma(*luma, *chroma, *ryb); }, kInvalid,
                 QStringLiteral("dstA.componentsPerPixel != 4"));
    QVYCbCrConversion conversion;
    std::array<std::uint8_t, 4> permute{};
    expectRaises(
        [&] {
            // Preparing a 4:4:4 conversion into 24RGB has no table and raises "Not implemented".
            QVImageAdapter::_prepareYCCConversion(&conversion, &permute, QVYCbCrType::CrYpCb444,
                                                  kQVImageFormat_24RGB, {});
        },
        QStringLiteral("Not implemented"), QStringLiteral("1"));
    // For 32RGBA in video range, preparation succeeds and fills the permute map and the
    // pixel-range table checked below.
    ASSERT_TRUE(QVImageAdapter::_prepareYCCConversion(&conversion, &permute, QVYCbCrType::CrYpCb444,
                                                      kQVImageFormat_32RGBA,
                                                      {{kQVImageAdapterYUVRangeKey, 1}}));
    EXPECT_EQ(permute, (std::array<std::uint8_t, 4>{1, 2, 3, 0}));
    EXPECT_EQ(conversion.pixelRange, (std::array<int, 8>{16, 128, 235, 240, 235, 16, 240, 16}));
}

TEST(QVImageAdapterPlanes, ExtractAndCombineByIndex) {
    auto rgba = patternAdapter(3, 2, 4, 16, kQVImageFormat_32RGBA);
    auto first = gray(3, 2), second = gray(3, 2);
    // Index i of the list picks the source component for destination i: component 2 goes to the
    // first plane and component 0 to the second. The source's 16-byte padding is skipped.
    QVImageAdapter::extractPlanes({2, 0}, *rgba, {first, second});
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 3; ++x) {
            EXPECT_EQ(byteAt(*first, y, x), byteAt(*rgba, y, 4 * x + 2));
            EXPECT_EQ(byteAt(*second, y, x), byteAt(*rgba, y, 4 * x));
        }
    auto out = patternAdapter(3, 2, 4, 0, kQVImageFormat_32RGBA, 7);
    // combinePlanes writes the plane only into the named component 3. Row 1, byte 7 is pixel 1's
    // component 3; byte 6 keeps its pattern value 7 + 16 + 6.
    QVImageAdapter::combinePlanes({3}, {first}, *out);
    EXPECT_EQ(byteAt(*out, 1, 7), byteAt(*first, 1, 1));
    EXPECT_EQ(byteAt(*out, 1, 6), std::uint8_t(7 + 16 + 6)); // not named: untouched
    auto single = gray(3, 2);
    rgba->extractPlane(1, *single);
    // extractPlane(1) takes the second byte of each pixel: pixel 2 is byte 2 × 4 + 1 = 9.
    EXPECT_EQ(byteAt(*single, 1, 2), byteAt(*rgba, 1, 9));

    // The index list must be non-empty and no longer than the component count, and it must match
    // the number of destinations; destination sizes must match the source.
    expectRaises([&] { QVImageAdapter::extractPlanes({}, *rgba, {}); }, kInvalid,
                 QStringLiteral("indexes.count <= 0 || indexes.count > src.componentsPerPixel"));
    expectRaises(
        [&] {
            QVImageAdapter::extractPlanes({0, 1}, *rgba, {first});
        },
        kInvalid, QStringLiteral("indexes.count != dstAdapters.count"));
    expectRaises([&] { QVImageAdapter::extractPlanes({0}, *rgba, {gray(2, 2)}); }, kInvalid,
                 QStringLiteral("src.width != dest.width || src.height != dest.height"));
    // Index 4 names a component that a 4-component source lacks, and raises.
    EXPECT_THROW(QVImageAdapter::extractPlanes({4}, *rgba, {first}), vorla::Exception);
    // combinePlanes takes only single-component planes with the destination's bits per component.
    expectRaises(
        [&] { QVImageAdapter::combinePlanes({0}, {rgba}, *out); }, kInvalid,
        QStringLiteral("src.componentsPerPixel != 1 || dest.bitsPerComponent != src.bitsPerComponent"));
}

TEST(QVImageAdapterResample, TransformsAndWarps) {
    // The transform scales each axis by destination over source: 5 / 10 = 0.5 and 40 / 20 = 2,
    // with no offset when both rects sit at the origin.
    EXPECT_EQ(QVImageAdapter::transformForResamplingSourceRect(Rect(0, 0, 10, 20), Rect(0, 0, 5, 40)),
              AffineTransform(0.5, 0, 0, 2, 0, 0));
    // Away from the origin the source origin lands on the destination origin.
    const AffineTransform t =
        QVImageAdapter::transformForResamplingSourceRect(Rect(2, 4, 10, 10), Rect(1, 1, 20, 5));
    EXPECT_DOUBLE_EQ(t.a * 2 + t.tx, 1);
    EXPECT_DOUBLE_EQ(t.d * 4 + t.ty, 1);

    // Identity warp reproduces the source; a constant image stays constant when scaled.
    auto src = patternAdapter(8, 6, 1, 0, kQVImageFormat_8LUM);
    auto same = gray(8, 6);
    // With equal sizes and no transform, resampling reproduces all 8 × 6 = 48 bytes exactly.
    QVImageAdapter::resample(*src, *same);
    EXPECT_EQ(QByteArray(static_cast<const char*>(same->imageData()), 48),
              QByteArray(static_cast<const char*>(src->imageData()), 48));
    auto flat = gray(9, 7, 77), big = gray(20, 3);
    // High-quality scaling from 9 × 7 to 20 × 3 keeps a constant 77 in all 60 destination bytes.
    QVImageAdapter::resample(*flat, *big, {{kQVImageAdapterHighQualityResamplingKey, true}});
    for (std::uint64_t i = 0; i < 60; ++i)
        EXPECT_EQ(static_cast<std::uint8_t*>(big->imageData())[i], 77);

    // A pure translation by one pixel to the right (bottom-left convention) shifts columns, edges extended.
    auto shifted = gray(8, 6);
    QVImageAdapter::resample(
        *src, *shifted,
        {{kQVImageAdapterTransformKey, QVariant::fromValue(AffineTransform::translation(1, 0))}});
    // Column 5 of the output holds source column 4. Column 0 has no source to its left and repeats
    // source column 0, since edges are extended.
    EXPECT_EQ(byteAt(*shifted, 2, 5), byteAt(*src, 2, 4));
    EXPECT_EQ(byteAt(*shifted, 2, 0), byteAt(*src, 2, 0));
    // One pixel up in bottom-left coordinates is one memory row earlier.
    auto up = gray(8, 6);
    QVImageAdapter::resample(
        *src, *up, {{kQVImageAdapterTransformKey, QVariant::fromValue(AffineTransform::translation(0, 1))}});
    // In bottom-left coordinates, moving up one pixel is one memory row earlier: output row 2
    // holds source row 3.
    EXPECT_EQ(byteAt(*up, 2, 3), byteAt(*src, 3, 3));

    // Two components: each is warped like a plane on its own.
    auto two = patternAdapter(8, 6, 2, 0, kQVImageFormat_16BR);
    auto twoOut = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(5, 4, 0, 8, 2, kQVImageFormat_16BR);
    // Each component of a two-channel image must come out exactly as if it were extracted and
    // resampled as a plane on its own.
    QVImageAdapter::resample(*two, *twoOut);
    for (int c = 0; c < 2; ++c) {
        auto plane = gray(8, 6), planeOut = gray(5, 4);
        two->extractPlane(c, *plane);
        QVImageAdapter::resample(*plane, *planeOut);
        for (std::uint64_t y = 0; y < 4; ++y)
            for (std::uint64_t x = 0; x < 5; ++x)
                EXPECT_EQ(byteAt(*twoOut, y, 2 * x + c), byteAt(*planeOut, y, x));
    }

    auto rgba = patternAdapter(4, 4, 4, 0, kQVImageFormat_32RGBA);
    // Source and destination must have the same bits per pixel, 32 against 8 here, before any
    // resampling.
    expectRaises([&] { QVImageAdapter::resample(*rgba, *same); }, kInvalid,
                 QStringLiteral("src.componentsPerPixel * src.bitsPerComponent != dst.componentsPerPixel * "
                                "dst.bitsPerComponent"));
    auto rgb = patternAdapter(4, 4, 3, 0, kQVImageFormat_24RGB);
    // Three-component 24-bit adapters cannot be resampled, and even a same-adapter call raises
    // with reason "1".
    expectRaises([&] { QVImageAdapter::resample(*rgb, *rgb); }, QStringLiteral("NSGenericException"),
                 QStringLiteral("1"));
}

} // namespace
