// Histograms, brightness transfer and order; landmarks, homographies by number of pairs
// (degenerate sets included), warped and translated images, point mapping and orientations.
#include "VOImageTestSupport.h"

#include "JXHomographyFilter.h"
#include "QVSampledFunction.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <cmath>

using namespace vo_test;
using vorla::Point;

namespace {

// A 400 x 300 image (normalised landmarks map to pixels by 400 and 300).
class VOImageWarping : public ::testing::Test {
protected:
    void SetUp() override {
        path =
            writeImage(dir, QStringLiteral("w.png"), gradient(400, 300), {}, 1, QStringLiteral("public.png"));
        image = VOImage::imageWithChannelName(QStringLiteral("A"), path);
        ASSERT_TRUE(image);
    }
    static VOLandmark mark(double x, double y, bool enabled = true) {
        VOLandmark l{float(x), float(y)};
        l.setEnabled(enabled);
        return l;
    }
    Point mapped(double x, double y) const { return image->alignedPointForImagePoint(Point(x, y)); }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<VOImage> image;
};

void expectIdentity(const std::array<double, 9>& h) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(h[size_t(i)], id[i], 1e-9) << i;
}

} // namespace

TEST_F(VOImageWarping, HistogramsOfThePreview) {
    auto histogram = image->histogramFunction();
    auto cumulated = image->cumulatedHistogramFunction();
    ASSERT_TRUE(histogram && cumulated);
    EXPECT_EQ(histogram->sampleCount(), 64u);
    EXPECT_EQ(histogram->componentCount(), 4u);
    EXPECT_EQ(cumulated->sampleCount(), 65u);
    for (std::uint64_t c = 0; c < 4; ++c) {
        EXPECT_EQ(cumulated->sample(0, c), 0.0f);
        EXPECT_EQ(cumulated->sample(64, c), 1.0f);
        double sum = 0;
        for (std::uint64_t i = 0; i < 64; ++i)
            sum += histogram->sample(i, c);
        EXPECT_NEAR(sum, 1.0, 1e-3);
    }
    // Cached until a RAW setting changes.
    EXPECT_EQ(image->histogramFunction(), histogram);
    image->setRawBoost(0.5);
    EXPECT_NE(image->histogramFunction(), histogram);
}

TEST_F(VOImageWarping, TransferFunctionToItselfIsIdentity) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        auto btf = image->brightnessTransferFunctionToImage(*image, force);
        ASSERT_TRUE(btf);
        // The red and green gradients occupy every level: each maps onto itself.
        for (std::uint64_t i = 0; i < btf->sampleCount(); ++i) {
            const float x = float(i) / float(btf->sampleCount() - 1);
            for (std::uint64_t c = 0; c < 2; ++c)
                EXPECT_NEAR(btf->sample(i, c), x, 2.0 / 64) << "level " << i << " component " << c;
        }
    }
}

TEST_F(VOImageWarping, BrightnessOrderPutsBrightestFirst) {
    std::vector<std::shared_ptr<VOImage>> images;
    for (double brightness : {0.2, 1.0, 0.5}) {
        const QString p = writeImage(dir, QStringLiteral("b%1.png").arg(brightness),
                                     gradient(96, 64, brightness), {}, 1, QStringLiteral("public.png"));
        images.push_back(VOImage::imageWithChannelName(QStringLiteral("A"), p));
        ASSERT_TRUE(images.back());
    }
    const auto dark = images[0], bright = images[1], middle = images[2];
    EXPECT_EQ(dark->compareMeanLuminance(*bright), -1);
    EXPECT_EQ(bright->compareMeanLuminance(*dark), 1);
    EXPECT_EQ(middle->compareMeanLuminance(*middle), 0);
    std::stable_sort(images.begin(), images.end(),
                     [](const auto& a, const auto& b) { return a->compareMeanLuminanceInverse(*b) < 0; });
    EXPECT_EQ(images, (std::vector<std::shared_ptr<VOImage>>{bright, middle, dark}));
}

TEST_F(VOImageWarping, HomographyByNumberOfPairs) {
    // No pairs: identity, also when every pair is disabled.
    expectIdentity(image->homography());
    image->setSourceLandmarks({mark(0.1, 0.1, false)}, {mark(0.5, 0.5)});
    expectIdentity(image->homography());

    // One pair: the translation, (0.25, 0.5) -> (0.3, 0.5) is 20 pixels across 400.
    image->setSourceLandmarks({mark(0.25, 0.5)}, {mark(0.3, 0.5)});
    const auto t = image->homography();
    EXPECT_NEAR(t[2], 20.0, 1e-4);
    EXPECT_NEAR(t[5], 0.0, 1e-4);
    EXPECT_NEAR(t[0], 1.0, 1e-12);
    EXPECT_NEAR(t[4], 1.0, 1e-12);

    // Two pairs: a similarity (a rotation by 90 degrees about (200, 150), scale 1).
    const auto rotate = [](double x, double y) { // in pixels, about the centre
        return Point(200 - (y - 150), 150 + (x - 200));
    };
    const auto norm = [](Point p) { return mark(p.x / 400, p.y / 300); };
    image->setSourceLandmarks({mark(0.25, 0.5), mark(0.75, 0.5)},
                              {norm(rotate(100, 150)), norm(rotate(300, 150))});
    for (const Point p : {Point(0, 0), Point(400, 300), Point(123, 45)}) {
        const Point m = mapped(p.x, p.y), r = rotate(p.x, p.y);
        EXPECT_NEAR(m.x, r.x, 1e-3);
        EXPECT_NEAR(m.y, r.y, 1e-3);
    }

    // Three pairs: the exact affine map (x, y) -> (1.1 x + 0.1 y + 5, -0.05 x + 0.9 y - 3).
    const auto affine = [](double x, double y) {
        return Point(1.1 * x + 0.1 * y + 5, -0.05 * x + 0.9 * y - 3);
    };
    const Point s3[] = {Point(40, 30), Point(360, 60), Point(100, 270)};
    VOLandmarkArray src, dst;
    for (const Point p : s3) {
        src.push_back(mark(p.x / 400, p.y / 300));
        dst.push_back(norm(affine(p.x, p.y)));
    }
    image->setSourceLandmarks(src, dst);
    for (const Point p : {Point(0, 0), Point(200, 150), Point(400, 300)}) {
        EXPECT_NEAR(mapped(p.x, p.y).x, affine(p.x, p.y).x, 0.01);
        EXPECT_NEAR(mapped(p.x, p.y).y, affine(p.x, p.y).y, 0.01);
    }

    // Four or more: a projective map recovered from exact pairs; a 65th pair is ignored.
    const double H[9] = {1.02, 0.03, 4, -0.02, 0.98, -6, 0.0001, -0.00005, 1};
    const auto project = [&](double x, double y) {
        const double w = H[6] * x + H[7] * y + H[8];
        return Point((H[0] * x + H[1] * y + H[2]) / w, (H[3] * x + H[4] * y + H[5]) / w);
    };
    src.clear();
    dst.clear();
    for (int i = 0; i < 64; ++i) {
        const Point p(20 + 360.0 * ((i * 37) % 64) / 63.0, 15 + 270.0 * ((i * 11) % 64) / 63.0);
        src.push_back(mark(p.x / 400, p.y / 300));
        dst.push_back(norm(project(p.x, p.y)));
    }
    src.push_back(mark(0.5, 0.5));
    dst.push_back(mark(0.9, 0.1)); // far off: would pull the fit if it were used
    image->setSourceLandmarks(src, dst);
    for (const Point p : {Point(0, 0), Point(400, 0), Point(400, 300), Point(0, 300)}) {
        EXPECT_NEAR(mapped(p.x, p.y).x, project(p.x, p.y).x, 0.05);
        EXPECT_NEAR(mapped(p.x, p.y).y, project(p.x, p.y).y, 0.05);
    }
    // The 65th point has a deviation all the same.
    const QVariantList deviations = image->getHomographyDeviations();
    ASSERT_EQ(deviations.size(), 65);
    EXPECT_LT(deviations[10].toDouble(), 0.05);
    EXPECT_GT(deviations[64].toDouble(), 100.0);
}

TEST_F(VOImageWarping, DegenerateSetsFallBack) {
    const struct {
        const char* name;
        VOLandmarkArray src, dst;
        Point probe, expected;
    } cases[] = {
        // Four points on one line: no homography, no affine map; a similarity (here a shift by 40).
        {"collinear four",
         {mark(0.1, 0.5), mark(0.3, 0.5), mark(0.5, 0.5), mark(0.7, 0.5)},
         {mark(0.2, 0.5), mark(0.4, 0.5), mark(0.6, 0.5), mark(0.8, 0.5)},
         Point(200, 150),
         Point(240, 150)},
        // Three collinear points: a similarity.
        {"collinear three",
         {mark(0.1, 0.5), mark(0.3, 0.5), mark(0.5, 0.5)},
         {mark(0.1, 0.6), mark(0.3, 0.6), mark(0.5, 0.6)},
         Point(200, 150),
         Point(200, 180)},
        // Two coinciding source points: a translation by the mean displacement.
        {"coinciding two",
         {mark(0.5, 0.5), mark(0.5, 0.5)},
         {mark(0.6, 0.5), mark(0.6, 0.5)},
         Point(10, 10),
         Point(50, 10)},
        // Five copies of one point: a translation.
        {"coinciding five", VOLandmarkArray(5, mark(0.5, 0.5)), VOLandmarkArray(5, mark(0.5, 0.4)),
         Point(10, 10), Point(10, -20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image->setSourceLandmarks(c.src, c.dst);
        const auto h = image->homography();
        for (double v : h)
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(mapped(c.probe.x, c.probe.y).x, c.expected.x, 1e-3);
        EXPECT_NEAR(mapped(c.probe.x, c.probe.y).y, c.expected.y, 1e-3);
    }
}

TEST_F(VOImageWarping, ExcludedAndDisabledPairsStillHaveDeviations) {
    VOLandmarkArray src = {mark(0.2, 0.2), mark(0.8, 0.2), mark(0.5, 0.8), mark(0.5, 0.5, false)};
    VOLandmarkArray dst = {mark(0.25, 0.2), mark(0.85, 0.2), mark(0.55, 0.8), mark(0.9, 0.9)};
    image->setSourceLandmarks(src, dst);
    const auto h = image->homography();
    // The three enabled pairs shift by 20 pixels; the disabled fourth does not pull the fit.
    EXPECT_NEAR(h[2], 20.0, 1e-3);
    EXPECT_NEAR(image->getHomographyDeviationForPointAtIndex(0), 0.0, 1e-3);
    EXPECT_GT(image->getHomographyDeviationForPointAtIndex(3), 100.0);

    // Excluding a pair gives the homography of the others.
    dst[2] = mark(0.6, 0.8);
    image->setSourceLandmarks(src, dst);
    double excluded[9];
    const std::set<qint64> skip{2};
    image->computeHomography(excluded, &skip);
    EXPECT_NEAR(excluded[2], 20.0, 1e-3);
    EXPECT_NEAR(excluded[0], 1.0, 1e-6);
    // The mapping back with that homography undoes the shift.
    const Point back =
        image->normalizedImageCoordinateForNormalizedReferenceCoordinate(Point(0.55, 0.5), skip);
    EXPECT_NEAR(back.x, 0.5, 1e-5);
    EXPECT_NEAR(back.y, 0.5, 1e-5);
}

TEST_F(VOImageWarping, MappingBothWaysAreInverse) {
    image->setSourceLandmarks({mark(0.2, 0.2), mark(0.8, 0.3), mark(0.4, 0.9), mark(0.7, 0.7)},
                              {mark(0.22, 0.19), mark(0.83, 0.31), mark(0.41, 0.93), mark(0.72, 0.71)});
    for (const Point p : {Point(0.1, 0.1), Point(0.5, 0.5), Point(0.9, 0.6)}) {
        const Point inImage = image->normalizedImageCoordinateForNormalizedReferenceCoordinate(p);
        const Point back = mapped(inImage.x * 400, inImage.y * 300);
        EXPECT_NEAR(back.x / 400, p.x, 1e-6);
        EXPECT_NEAR(back.y / 300, p.y, 1e-6);
    }
    // A homography without an inverse answers the point unchanged.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 0};
    const Point same =
        image->normalizedImageCoordinateForNormalizedReferenceCoordinate(Point(0.3, 0.4), singular);
    EXPECT_DOUBLE_EQ(same.x, 0.3);
    EXPECT_DOUBLE_EQ(same.y, 0.4);
}

TEST_F(VOImageWarping, WarpedAndTranslatedImages) {
    auto ctx = vorla::CIContext::context();
    ASSERT_TRUE(ctx);
    const auto pixel = [&](const vorla::CIImage& img, int x, int y) {
        std::array<float, 4> rgba{};
        EXPECT_TRUE(ctx->render(img, rgba.data(), sizeof rgba, vorla::Rect(x, y, 1, 1), vorla::kCIFormatRGBAf,
                                vorla::ColorSpace::genericLinearRGB()));
        return rgba;
    };
    // Without pairs the warp is the image itself over black, cropped to its extent.
    const vorla::CIImage hires = image->hiresImage();
    const vorla::CIImage warped = image->hiresWarpedImage();
    EXPECT_EQ(warped.extent(), image->hiresExtent());
    EXPECT_NEAR(pixel(warped, 100, 100)[0], pixel(hires, 100, 100)[0], 1e-3);
    EXPECT_EQ(image->loresWarpedImage().extent(), image->hiresExtent());

    // A shift by 20 pixels right: what was at x lies at x + 20, and black comes in on the left.
    image->setSourceLandmarks({mark(0.25, 0.5)}, {mark(0.3, 0.5)});
    const vorla::CIImage shifted = image->hiresWarpedImage();
    EXPECT_EQ(shifted.extent(), image->hiresExtent());
    EXPECT_NEAR(pixel(shifted, 120, 100)[0], pixel(hires, 100, 100)[0], 2e-3);
    const auto left = pixel(shifted, 5, 100);
    EXPECT_NEAR(left[0], 0.0f, 1e-3);
    EXPECT_NEAR(left[3], 1.0f, 1e-3);

    // The per-point translation is the same shift; without landmarks it is none.
    const Point offset = image->offsetToReferenceForPointAtIndex(0);
    EXPECT_NEAR(offset.x, 20.0, 1e-3);
    EXPECT_NEAR(offset.y, 0.0, 1e-3);
    const vorla::Rect moved = image->hiresAlignedImageForPointAtIndex(0).extent();
    EXPECT_NEAR(moved.origin.x, 20.0, 1e-3);
    EXPECT_NEAR(moved.origin.y, 0.0, 1e-3);
    EXPECT_EQ(moved.size, vorla::Size(400, 300));
    image->setSourceLandmarks({}, {});
    EXPECT_EQ(image->offsetToReferenceForPointAtIndex(0), Point(0, 0));
    EXPECT_TRUE(image->warpedImageFromImage(vorla::CIImage()).extent().isEmpty());
}

TEST_F(VOImageWarping, PerspectiveWarpAgreesWithTheProjectiveKernel) {
    auto ctx = vorla::CIContext::context();
    ASSERT_TRUE(ctx);
    const auto render = [&](const vorla::CIImage& img) {
        std::vector<float> px(400 * 300 * 4, -1.0f);
        EXPECT_TRUE(ctx->render(img, px.data(), 400 * 16, vorla::Rect(0, 0, 400, 300), vorla::kCIFormatRGBAf,
                                vorla::ColorSpace::genericLinearRGB()));
        return px;
    };
    // The warp through the projective kernel itself, over black and cropped as the warp is.
    const auto byKernel = [&] {
        JXHomographyFilter filter;
        filter.setHomographyMatrix(JXMatrix3(image->homography().data()));
        filter.setInputImage(image->hiresImage());
        return filter.outputImage()
            .imageByCompositingOverImage(vorla::CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1)))
            .imageByCroppingToRect(image->hiresExtent());
    };
    const auto worst = [](const std::vector<float>& a, const std::vector<float>& b) {
        double m = 0;
        for (size_t i = 0; i < a.size(); ++i)
            m = std::max(m, double(std::fabs(a[i] - b[i])));
        return m;
    };
    // Four pairs: a true perspective (a trapezoid), then a bow tie whose horizon crosses the image,
    // which no perspective of the corners describes (the kernel warps it).
    const struct {
        const char* name;
        VOLandmarkArray destination;
        bool crossesHorizon;
    } cases[] = {
        {"trapezoid", {mark(0.22, 0.27), mark(0.8, 0.2), mark(0.74, 0.73), mark(0.28, 0.78)}, false},
        {"bow tie", {mark(0.25, 0.25), mark(0.75, 0.75), mark(0.75, 0.25), mark(0.25, 0.75)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image->setSourceLandmarks({mark(0.25, 0.25), mark(0.75, 0.25), mark(0.75, 0.75), mark(0.25, 0.75)},
                                  c.destination);
        const std::array<double, 9> h = image->homography();
        bool behind = false;
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, {400.0, 0.0}, {400.0, 300.0}, {0.0, 300.0}})
            behind = behind || h[6] * x + h[7] * y + h[8] <= 0;
        EXPECT_EQ(behind, c.crossesHorizon);
        const vorla::CIImage warped = image->hiresWarpedImage();
        ASSERT_FALSE(warped.isNull());
        EXPECT_EQ(warped.extent(), image->hiresExtent());
        const quint64 before = ctx->passCount();
        const std::vector<float> got = render(warped);
        // The engine's own perspective is read in one pass per tile, colour steps and all.
        if (!c.crossesHorizon) {
            EXPECT_EQ(ctx->passCount() - before, 1u);
        }
        EXPECT_LT(worst(got, render(byKernel())), 2e-3);
    }
}

TEST(VOImageOrientation, TransformTable) {
    const double w = 40, h = 30;
    const struct {
        int orientation;
        vorla::AffineTransform t;
    } cases[] = {{1, {1, 0, 0, 1, 0, 0}},  {2, {-1, 0, 0, 1, w, 0}},  {3, {-1, 0, 0, -1, w, h}},
                 {4, {1, 0, 0, -1, 0, h}}, {5, {0, -1, -1, 0, h, w}}, {6, {0, -1, 1, 0, 0, w}},
                 {7, {0, 1, 1, 0, 0, 0}},  {8, {0, 1, -1, 0, h, 0}}};
    for (const auto& c : cases) {
        EXPECT_EQ(VOImage::transformForImageOrientation(c.orientation, w, h), c.t) << c.orientation;
        EXPECT_EQ(vo_transformForImageOrientation(c.orientation, w, h), c.t) << c.orientation;
    }
    for (int bad : {0, 9, -1}) {
        try {
            VOImage::transformForImageOrientation(bad, w, h);
            FAIL() << bad;
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("Invalid orientation"));
        }
    }
}
