// Tiles, large images, caches and the abort hook: tiled renders equal untiled ones, images beyond
// the texture limit render, sources read by region, released bitmaps made again, caches are reused
// and dropped.

#include "EngineTestSupport.h"

#include "platform/image/CIKernel.h"
#include "platform/image/ReleasableBitmap.h"

#include <QFloat16>

#include <atomic>
#include <cstring>

namespace vorla::test {
namespace {

class TilingTest : public EngineTest {};

// A graph with a neighbourhood filter, a transform, a colour chain and compositing.
CIImage busyGraph(const CIImage& src) {
    const CIImage blurred =
        src.imageByClampingToExtent()
            .imageByApplyingFilter(QStringLiteral("CIGaussianBlur"), {{QStringLiteral("inputRadius"), 3.0}})
            .imageByCroppingToRect(src.extent());
    const CIImage moved = src.imageByApplyingTransform(
        AffineTransform::rotation(0.2).concat(AffineTransform::translation(15, -5)));
    return moved.imageByApplyingFilter(QStringLiteral("CIExposureAdjust"), {{QStringLiteral("inputEV"), 0.5}})
        .imageByApplyingFilter(QStringLiteral("CIColorControls"), {{QStringLiteral("inputSaturation"), 0.5}})
        .imageByCompositingOverImage(blurred);
}

TEST_F(TilingTest, TiledAndUntiledRendersAreEqual) {
    const CIImage g = busyGraph(toCIImage(pattern(150, 110)));
    CIContext::Options small;
    small.tileSize = 16; // the smallest tile: many seams
    auto tiled = CIContext::context(small);
    ASSERT_TRUE(tiled);
    const Rect r(-10, -20, 170, 140);
    const FloatImage a = renderFloat(*ctx, g, r), b = renderFloat(*tiled, g, r);
    ASSERT_EQ(a.width, 170);
    EXPECT_LT(maxDifference(a, b), 1e-5);
    // 8-bit output through the sRGB curve, too.
    std::vector<uint8_t> pa(170 * 140 * 4), pb(170 * 140 * 4);
    ASSERT_TRUE(ctx->render(g, pa.data(), 170 * 4, r, kCIFormatARGB8, ColorSpace::genericRGB()));
    ASSERT_TRUE(tiled->render(g, pb.data(), 170 * 4, r, kCIFormatARGB8, ColorSpace::genericRGB()));
    EXPECT_EQ(pa, pb);
}

// How many bytes differ by more than one (8-bit renders hold the shader's values to half-float
// precision, and the curve sees them after the same rounding in every tiling: a byte differs by one
// at most where a pass's value crosses a rounding boundary differently).
int byteDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += std::abs(int(a[i]) - int(b[i])) > 1;
    return n;
}

TEST_F(TilingTest, TilesReadBackWhileLaterOnesDrawEqualOneTile) {
    // Each tile is copied out while the next is prepared, and the sources are uploaded a tile's
    // region at a time (an 8-bit sRGB one decoded on upload, a float one as stored): every tile
    // must land where it belongs, read after its own drawing and before its texture serves again,
    // in float, 8-bit and packed RGB output (rows not a whole number of pixels apart). Rendered
    // again and again on one context, so that the passes' uniform values wrap round their buffer.
    const int w = 150, h = 110;
    QByteArray srgb(qsizetype(w) * h * 4, Qt::Uninitialized);
    for (int i = 0; i < w * h; ++i) {
        uchar* p = reinterpret_cast<uchar*>(srgb.data()) + qsizetype(i) * 4;
        p[0] = uchar(i * 7), p[1] = uchar(i / 3), p[2] = uchar(i * 13 / 7), p[3] = 255;
    }
    const CIImage eight = CIImage::imageWithBitmapData(srgb, qsizetype(w) * 4, w, h, kCIFormatRGBA8,
                                                       ColorSpace::genericRGB(), CIAlphaMode::Skipped);
    ASSERT_FALSE(eight.isNull());
    const CIImage g =
        busyGraph(toCIImage(pattern(w, h)))
            .imageByCompositingOverImage(eight.imageByApplyingTransform(AffineTransform::translation(3.5, 2.25)));
    CIContext::Options o;
    o.tileSize = 16;
    o.wholeSourceLimit = 1024;
    auto tiled = CIContext::context(o);
    ASSERT_TRUE(tiled);
    const Rect r(-10, -20, 170, 140);
    const FloatImage want = renderFloat(*ctx, g, r);
    ASSERT_EQ(want.width, 170);
    std::vector<uint8_t> want8(170 * 140 * 4), wantRGB(171 * 140 * 3, 0);
    ASSERT_TRUE(ctx->render(g, want8.data(), 170 * 4, r, kCIFormatBGRA8, ColorSpace::genericRGB()));
    ASSERT_TRUE(ctx->render(g, wantRGB.data(), 171 * 3, r, kCIFormatRGB8, ColorSpace::genericRGB()));
    for (int round = 0; round < 3; ++round) {
        EXPECT_LT(maxDifference(want, renderFloat(*tiled, g, r)), 1e-5) << round;
        std::vector<uint8_t> got8(want8.size()), gotRGB(wantRGB.size(), 0);
        ASSERT_TRUE(tiled->render(g, got8.data(), 170 * 4, r, kCIFormatBGRA8, ColorSpace::genericRGB()));
        ASSERT_TRUE(tiled->render(g, gotRGB.data(), 171 * 3, r, kCIFormatRGB8, ColorSpace::genericRGB()));
        EXPECT_EQ(byteDifferences(got8, want8), 0) << round;
        EXPECT_EQ(byteDifferences(gotRGB, wantRGB), 0) << round;
    }
}

TEST_F(TilingTest, EightBitRegionsDecodedWhileATileDrawsEqualAWholeDecode) {
    // Regions of an 8-bit sRGB picture (with partly transparent pixels) uploaded for later tiles
    // are decoded in bands on the rendering thread while the previous tile draws; the picture kept
    // whole is decoded at once across threads. Both must give the same linear values, also where
    // a region spans several bands (tiles of 256 pixels read 66,000-pixel regions).
    const int w = 500, h = 300;
    QByteArray srgb(qsizetype(w) * h * 4, Qt::Uninitialized);
    for (int i = 0; i < w * h; ++i) {
        uchar* p = reinterpret_cast<uchar*>(srgb.data()) + qsizetype(i) * 4;
        const uchar a = uchar(i % 7 == 0 ? 128 : 255);
        p[0] = uchar(std::min<int>(a, (i * 7) & 255)), p[1] = uchar(std::min<int>(a, i / 3 & 255));
        p[2] = uchar(std::min<int>(a, (i * 13 / 7) & 255)), p[3] = a;
    }
    const CIImage eight =
        CIImage::imageWithBitmapData(srgb, qsizetype(w) * 4, w, h, kCIFormatRGBA8, ColorSpace::genericRGB())
            .imageByApplyingTransform(AffineTransform::translation(0.5, 0.25));
    ASSERT_FALSE(eight.isNull());
    CIContext::Options o;
    o.tileSize = 256;
    o.wholeSourceLimit = 1024;
    auto regional = CIContext::context(o);
    ASSERT_TRUE(regional);
    const Rect r(0, 0, w, h);
    EXPECT_LT(maxDifference(renderFloat(*ctx, eight, r), renderFloat(*regional, eight, r)), 1e-4);
}

TEST_F(TilingTest, ALargeDestinationMappedInAheadKeepsItsBytesOutsideTheRender) {
    // A destination of more than 16 MB has its pages mapped in ahead of the copies out: the
    // rendered pixels land as a small destination's would, and the bytes between the rows
    // (outside the rendered rectangle) stay as the caller left them.
    const int w = 1100, h = 1000;
    const qsizetype rowBytes = qsizetype(w) * 16 + 48;
    const CIImage g = toCIImage(pattern(64, 64))
                          .imageByClampingToExtent()
                          .imageByApplyingFilter(QStringLiteral("CIColorInvert"))
                          .imageByCroppingToRect(Rect(0, 0, w, h));
    CIContext::Options o;
    o.tileSize = 256;
    auto tiled = CIContext::context(o);
    ASSERT_TRUE(tiled);
    QByteArray big(rowBytes * h, '\x5a');
    ASSERT_TRUE(tiled->render(g, big.data(), rowBytes, Rect(0, 0, w, h), kCIFormatRGBAf, ColorSpace::genericLinearRGB()));
    int padding = 0;
    for (int row = 0; row < h; ++row)
        for (qsizetype b = qsizetype(w) * 16; b < rowBytes; ++b)
            padding += big[row * rowBytes + b] != '\x5a';
    EXPECT_EQ(padding, 0);
    // Rows of the large render against a render of each row band alone, small enough to go
    // without the helper.
    for (int y0 : {0, 333, 999}) {
        std::vector<float> band(size_t(w) * 4);
        ASSERT_TRUE(tiled->render(g, band.data(), qsizetype(w) * 16, Rect(0, h - 1 - y0, w, 1), kCIFormatRGBAf,
                                  ColorSpace::genericLinearRGB()));
        EXPECT_EQ(std::memcmp(big.constData() + y0 * rowBytes, band.data(), size_t(w) * 16), 0) << y0;
    }
}

TEST_F(TilingTest, SourceWiderThanTheTextureLimitRenders) {
    const int maxTex = CIContext::maximumTextureSize();
    const int w = maxTex + 3000, h = 3;
    // Column x holds x mod 256 in red (8-bit, linear space so values pass unchanged).
    QByteArray data(qsizetype(w) * 4 * h, Qt::Uninitialized);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar* p = reinterpret_cast<uchar*>(data.data()) + (qsizetype(y) * w + x) * 4;
            p[0] = uchar(x % 256), p[1] = uchar(y), p[2] = uchar((x / 256) % 256), p[3] = 255;
        }
    const CIImage img = CIImage::imageWithBitmapData(data, qsizetype(w) * 4, w, h, kCIFormatRGBA8,
                                                     ColorSpace::genericLinearRGB());
    ASSERT_FALSE(img.isNull());
    // The whole image in one render (tiles split it), then a shifted window across the limit.
    std::vector<uint8_t> out(size_t(w) * 4 * h);
    ASSERT_TRUE(ctx->render(img, out.data(), qsizetype(w) * 4, img.extent(), kCIFormatRGBA8,
                            ColorSpace::genericLinearRGB()));
    EXPECT_EQ(std::memcmp(out.data(), data.constData(), out.size()), 0);
    const CIImage shifted =
        img.imageByApplyingTransform(AffineTransform::translation(-double(maxTex) + 10, 0));
    std::vector<uint8_t> win(40 * 4 * h);
    ASSERT_TRUE(ctx->render(shifted, win.data(), 40 * 4, Rect(0, 0, 40, h), kCIFormatRGBA8,
                            ColorSpace::genericLinearRGB()));
    for (int x = 0; x < 40; ++x) {
        const int src = maxTex - 10 + x;
        EXPECT_EQ(win[size_t(x) * 4], uchar(src % 256)) << x;
        EXPECT_EQ(win[size_t(x) * 4 + 2], uchar((src / 256) % 256)) << x;
    }
}

TEST_F(TilingTest, ScaledDownReadOfAHugeSourceSplitsItsPasses) {
    // Scaling a source wider than the limit down by 4 needs input regions wider than the limit
    // for a wide destination; the engine splits the pass instead of failing.
    const int maxTex = CIContext::maximumTextureSize();
    const int w = maxTex * 2, h = 2;
    QByteArray data(qsizetype(w) * 4 * h, '\x80');
    const CIImage img = CIImage::imageWithBitmapData(data, qsizetype(w) * 4, w, h, kCIFormatRGBA8,
                                                     ColorSpace::genericLinearRGB());
    const CIImage small = img.imageByApplyingTransform(AffineTransform::scale(0.25, 1));
    CIContext::Options o;
    o.tileSize = maxTex;
    auto big = CIContext::context(o);
    ASSERT_TRUE(big);
    const int ow = w / 4;
    std::vector<uint8_t> out(size_t(ow) * 4 * h);
    ASSERT_TRUE(big->render(small, out.data(), qsizetype(ow) * 4, Rect(0, 0, ow, h), kCIFormatRGBA8,
                            ColorSpace::genericLinearRGB()));
    EXPECT_EQ(out[4 * 100], 0x80);
    EXPECT_EQ(out[4 * size_t(ow - 2)], 0x80);
}

TEST_F(TilingTest, SourcesReadByRegionRenderAsWholeOnesWithoutAWholeTexture) {
    // A context that keeps no picture whole reads each source a tile's region at a time; a strong
    // reduction of a large source splits its pass so that no piece reads the whole source at once.
    CIContext::Options o;
    o.tileSize = 64;
    o.wholeSourceLimit = 64 * 1024;
    {
        const CIImage graph = busyGraph(toCIImage(pattern(300, 200)));
        auto regional = CIContext::context(o);
        ASSERT_TRUE(regional);
        const Rect r(-10, -20, 320, 230);
        EXPECT_LT(maxDifference(renderFloat(*ctx, graph, r), renderFloat(*regional, graph, r)), 1e-4);
    }
    // Output tiles of 256 pixels read 1024-pixel squares of the source, which are split further.
    // (Read through a kernel: a plain view of a float bitmap would be sampled on the CPU.)
    const int w = 1400, h = 1000;
    const CIImage reduced = toCIImage(pattern(w, h))
                                .imageByApplyingTransform(AffineTransform::scale(0.25, 0.25))
                                .imageByApplyingFilter(QStringLiteral("CIColorInvert"))
                                .imageByApplyingFilter(QStringLiteral("CIColorInvert"));
    o.tileSize = 256;
    auto regional = CIContext::context(o);
    ASSERT_TRUE(regional);
    const Rect small(0, 0, w / 4, h / 4);
    const FloatImage want = renderFloat(*ctx, reduced, small);
    ASSERT_EQ(want.width, w / 4);
    EXPECT_LT(maxDifference(want, renderFloat(*regional, reduced, small)), 1e-4);
    // The source as one float texture would take 22 MB, a tile's region of it 16 MB (19 MB of
    // textures at once, with the tile's own); the pieces read a quarter of that each.
    EXPECT_LT(regional->peakTextureBytes(), size_t(w) * h * 16 * 6 / 10);
}

TEST_F(TilingTest, StrongReductionsOfLargeFloatBitmapsAreSampledOnTheCpu) {
    // A float bitmap too large to keep whole, seen through a reducing transform, crops and clamps,
    // is read at the output's pixel centres on the CPU (no pass): the same picture as the GPU's
    // reading, which the same view under a colour kernel gets.
    CIContext::Options o;
    o.tileSize = 128;
    o.wholeSourceLimit = 64 * 1024;
    auto regional = CIContext::context(o);
    ASSERT_TRUE(regional);
    const FloatImage p = pattern(900, 700);
    const CIImage floats = toCIImage(p);
    // The same pixels as half floats, and a grey float image.
    QByteArray halves(qsizetype(900) * 700 * 8, Qt::Uninitialized), greys(qsizetype(900) * 700 * 4, Qt::Uninitialized);
    for (int row = 0; row < 700; ++row)
        for (int x = 0; x < 900; ++x) {
            const RGBA& v = p.at(x, 699 - row);
            for (int c = 0; c < 4; ++c)
                reinterpret_cast<qfloat16*>(halves.data())[(qsizetype(row) * 900 + x) * 4 + c] = qfloat16(v[size_t(c)]);
            reinterpret_cast<float*>(greys.data())[qsizetype(row) * 900 + x] = v[0] + v[2];
        }
    const CIImage half = CIImage::imageWithBitmapData(halves, 900 * 8, 900, 700, kCIFormatRGBAh, nullptr);
    const CIImage grey = CIImage::imageWithBitmapData(greys, 900 * 4, 900, 700, kCIFormatLf,
                                                      ColorSpace::genericLinearRGB(), CIAlphaMode::Skipped);
    const struct {
        const char* name;
        CIImage view;
        Rect bounds;
    } cases[] = {
        {"a quarter", floats.imageByApplyingTransform(AffineTransform::scale(0.25, 0.25)), Rect(0, 0, 225, 175)},
        {"half floats, unequal scales and a shift",
         half.imageByApplyingTransform(AffineTransform::scale(0.3, 0.2).concat(AffineTransform::translation(3.3, -1.7))),
         Rect(0, -5, 280, 150)},
        {"grey, cropped", grey.imageByApplyingTransform(AffineTransform::scale(0.25, 0.25)).imageByCroppingToRect(Rect(10.5, 20, 150, 100)),
         Rect(0, 0, 225, 175)},
        {"clamped then reduced",
         floats.imageByClampingToExtent().imageByApplyingTransform(AffineTransform::scale(0.2, 0.25)).imageByCroppingToRect(Rect(-20, -10, 230, 200)),
         Rect(-20, -10, 230, 200)},
        {"turned and reduced",
         floats.imageByApplyingTransform(AffineTransform::rotation(0.5).concat(AffineTransform::scale(0.4, 0.4))),
         Rect(-300, -10, 400, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 before = regional->passCount();
        const FloatImage got = renderFloat(*regional, c.view, c.bounds);
        EXPECT_EQ(regional->passCount(), before);
        const CIImage throughKernel = c.view.imageByApplyingFilter(QStringLiteral("CIColorInvert"))
                                          .imageByApplyingFilter(QStringLiteral("CIColorInvert"));
        const FloatImage want = renderFloat(*regional, throughKernel, c.bounds);
        EXPECT_GT(regional->passCount(), before);
        EXPECT_LT(maxDifference(got, want), 1e-4);
    }
}

TEST_F(TilingTest, AKernelReadingAFixedRegionIsNotSplitForNothing) {
    // The kernel reads one pixel, but says it needs the whole source for any output: splitting
    // its passes would read the same region once for every piece.
    const int w = 1400, h = 1000;
    const CIImage src = toCIImage(pattern(w, h));
    const auto kernel = CIKernel::kernelWithString(QStringLiteral(
        "kernel vec4 fixedRead(sampler s) { return sample(s, samplerTransform(s, vec2(5.5, 7.5))); }"));
    ASSERT_TRUE(kernel);
    const Rect whole = src.extent();
    const CIImage out = kernel->applyWithExtent(Rect(0, 0, 512, 512),
                                                [whole](int, const Rect&, const QVariant&) { return whole; },
                                                {QVariant::fromValue(src)});
    ASSERT_FALSE(out.isNull());
    CIContext::Options o;
    o.tileSize = 256;
    o.wholeSourceLimit = 64 * 1024;
    auto regional = CIContext::context(o);
    ASSERT_TRUE(regional);
    const Rect r(0, 0, 512, 512);
    const quint64 before = regional->passCount();
    const FloatImage got = renderFloat(*regional, out, r);
    ASSERT_EQ(got.width, 512);
    EXPECT_LT(maxDifference(got, renderFloat(*ctx, out, r)), 1e-6);
    // Four tiles, each split once at most before the region is seen not to shrink.
    EXPECT_LE(regional->passCount() - before, 8u);
}

TEST_F(TilingTest, ReleasedBitmapsAreMadeAgainWhenNextRead) {
    const FloatImage src = pattern(90, 70);
    const CIImage plain = toCIImage(src);
    const QByteArray bytes = [&] {
        QByteArray b(qsizetype(90) * 70 * 16, Qt::Uninitialized);
        auto* out = reinterpret_cast<float*>(b.data());
        for (int row = 0; row < 70; ++row)
            for (int x = 0; x < 90; ++x) {
                const RGBA& p = src.at(x, 69 - row);
                std::copy(p.begin(), p.end(), out + (size_t(row) * 90 + size_t(x)) * 4);
            }
        return b;
    }();
    std::atomic<bool> failing{false};
    auto bitmap = std::make_shared<ReleasableBitmap>(bytes, [&] { return failing ? QByteArray() : bytes; });
    const CIImage image =
        CIImage::imageWithReleasableBitmap(bitmap, 90 * 16, 90, 70, kCIFormatRGBAf, nullptr);
    ASSERT_FALSE(image.isNull());
    const Rect r(0, 0, 90, 70);
    const FloatImage want = renderFloat(*ctx, plain, r);
    // Read through a context that uploads it by tiles too: the bytes are made once per release.
    CIContext::Options o;
    o.tileSize = 32;
    o.wholeSourceLimit = 1024;
    auto regional = CIContext::context(o);
    ASSERT_TRUE(regional);
    for (CIContext* c : {ctx.get(), regional.get()}) {
        bitmap->release();
        EXPECT_FALSE(bitmap->isHeld());
        const int before = bitmap->makeCount();
        EXPECT_LT(maxDifference(renderFloat(*c, busyGraph(image), r), renderFloat(*ctx, busyGraph(plain), r)),
                  1e-5);
        EXPECT_EQ(bitmap->makeCount(), before + 1);
        EXPECT_TRUE(bitmap->isHeld());
    }
    EXPECT_LT(maxDifference(renderFloat(*regional, image, r), want), 1e-6);
    // Bytes that cannot be made again fail the render with a message; nothing is read from freed
    // memory, and the image renders again once they can be made.
    failing = true;
    bitmap->release();
    std::vector<float> buf(90 * 70 * 4);
    EXPECT_FALSE(regional->render(image, buf.data(), 90 * 16, r, kCIFormatRGBAf, nullptr));
    EXPECT_TRUE(regional->lastError().contains(QStringLiteral("could not be made again")))
        << qPrintable(regional->lastError());
    failing = false;
    EXPECT_LT(maxDifference(renderFloat(*regional, image, r), want), 1e-6);
    // Bytes too short for the layout are refused when the image is made.
    auto shortBitmap = std::make_shared<ReleasableBitmap>(bytes.left(100), nullptr);
    EXPECT_TRUE(
        CIImage::imageWithReleasableBitmap(shortBitmap, 90 * 16, 90, 70, kCIFormatRGBAf, nullptr).isNull());
    EXPECT_TRUE(
        CIImage::imageWithReleasableBitmap(nullptr, 90 * 16, 90, 70, kCIFormatRGBAf, nullptr).isNull());
}

TEST_F(TilingTest, TexturesLargerThanTheirRegionReadLikeExactOnes) {
    // The engine rounds large textures up and reuses free ones of nearly the size, so a region
    // often sits in the corner of a larger texture that still holds an earlier render's pixels.
    // Filtered reads at and past the region's edge must still see transparent black, as at the
    // border of an exact texture: first leave textures full of bright values in the pool, then
    // read a source and an intermediate through a fractional transform that reaches past both
    // edges, against bilinear sampling of the pixels.
    const AffineTransform t = AffineTransform::rotation(0.05)
                                  .concat(AffineTransform::scale(1.01, 0.99))
                                  .concat(AffineTransform::translation(0.37, -0.61));
    const CIImage bright =
        CIImage::imageWithColor(CIColor(50, 50, 50, 1)).imageByCroppingToRect(Rect(0, 0, 330, 300));
    const CIImage brightChain =
        bright.imageByApplyingFilter(QStringLiteral("CIExposureAdjust"), {{QStringLiteral("inputEV"), 0.0}})
            .imageByApplyingTransform(t);
    ASSERT_EQ(renderFloat(*ctx, brightChain, brightChain.extent().integral()).width,
              int(brightChain.extent().integral().width()));

    const FloatImage in = pattern(300, 270);
    const CIImage src = toCIImage(in);
    const AffineTransform inv = t.inverted();
    const struct {
        const char* what;
        CIImage image;
    } cases[] = {
        {"source", src.imageByApplyingTransform(t)},
        {"intermediate",
         src.imageByApplyingFilter(QStringLiteral("CIExposureAdjust"), {{QStringLiteral("inputEV"), 0.0}})
             .imageByApplyingTransform(t)},
    };
    for (const auto& c : cases) {
        const Rect box = c.image.extent().integral().insetBy(-3, -3);
        const FloatImage got = renderFloat(*ctx, c.image, box);
        const FloatImage want = makeFloatImage(int(box.width()), int(box.height()), [&](int x, int y) {
            const Point p = inv.apply(Point(box.minX() + x + 0.5, box.minY() + y + 0.5));
            return bilinear(in, p.x, p.y);
        });
        EXPECT_LT(maxDifference(got, want), 1e-4) << c.what;
    }
}

TEST_F(TilingTest, AbortHookStopsBetweenTiles) {
    CIContext::Options o;
    o.tileSize = 32;
    auto c = CIContext::context(o);
    ASSERT_TRUE(c);
    std::atomic<int> calls{0};
    c->setAbortHandler([&] { return ++calls > 2; });
    std::vector<float> px(128 * 128 * 4);
    EXPECT_FALSE(c->render(toCIImage(pattern(128, 128)), px.data(), 128 * 16, Rect(0, 0, 128, 128),
                           kCIFormatRGBAf, nullptr));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_TRUE(c->lastError().contains(QStringLiteral("abort")));
    c->setAbortHandler({});
    EXPECT_TRUE(c->render(toCIImage(pattern(128, 128)), px.data(), 128 * 16, Rect(0, 0, 128, 128),
                          kCIFormatRGBAf, nullptr));
}

TEST_F(TilingTest, DroppedCachesDoNotChangeResultsAndBorrowedMemoryStaysAlive) {
    auto owner = std::make_shared<std::vector<float>>(16 * 4, 0.5f);
    std::weak_ptr<std::vector<float>> watch = owner;
    CIImage img = CIImage::imageWithBitmapData(owner->data(), qsizetype(owner->size() * 4), 4 * 16, 4, 4,
                                               kCIFormatRGBAf, nullptr,
                                               std::shared_ptr<const void>(owner, owner->data()));
    owner.reset();
    EXPECT_FALSE(watch.expired()); // the image keeps its memory
    const FloatImage a = renderFloat(*ctx, img, Rect(0, 0, 4, 4));
    ctx->clearCaches();
    const FloatImage b = renderFloat(*ctx, img, Rect(0, 0, 4, 4));
    EXPECT_EQ(maxDifference(a, b), 0.0);
    EXPECT_NEAR(a.at(1, 1)[2], 0.5f, 1e-7);
    img = CIImage();
    EXPECT_TRUE(watch.expired());
}

TEST_F(TilingTest, ContextsOnSeveralThreadsRenderAtOnce) {
    const CIImage g = busyGraph(toCIImage(pattern(64, 64)));
    const FloatImage want = renderFloat(*ctx, g, Rect(0, 0, 64, 64));
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            auto c = CIContext::context();
            if (!c) return;
            for (int i = 0; i < 3; ++i)
                if (maxDifference(renderFloat(*c, g, Rect(0, 0, 64, 64)), want) < 1e-6) ++good;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 12);
}

} // namespace
} // namespace vorla::test
