// Page background estimation: the morphological background (mode 0), the whites map (mode 1), the
// candidate search, the statistics and the limits, on real engine contexts and real Leptonica.
#include "../platform_image/EngineTestSupport.h"
#include "../support/LogCapture.h"
#include "PageFixture.h"

#include "QVBackgroundFilter.h"
#include "QVBackgroundProcessor.h"
#include "QVImageAdapter+CoreImage.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using QVBackgroundFilterNS::Accumulator;

namespace {

// The exception's name and reason must both match exactly. A call that returns normally is
// reported with the reason it was expected to raise.
void expectRaises(const std::function<void()>& f, const QString& name, const QString& reason) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << reason.toStdString();
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

// An A, R, G, B adapter of the page's bytes.
QVImageAdapterRef argb(const QByteArray& rgba, int w, int h) {
    // Reorders each RGBA pixel to ARGB by moving alpha to the front: R=10, G=20, B=30, A=255
    // becomes 255, 10, 20, 30.
    QByteArray data(rgba.size(), '\0');
    for (qsizetype i = 0; i < rgba.size(); i += 4) {
        data[i] = rgba[i + 3];
        data[i + 1] = rgba[i];
        data[i + 2] = rgba[i + 1];
        data[i + 3] = rgba[i + 2];
    }
    // The adapter is built with w * 4 bytes per row, 8 bits per component and 4 components.
    auto a = QVImageAdapter::imageAdapterWithBytes(data, std::uint64_t(w), std::uint64_t(h), std::uint64_t(w) * 4, 8, 4,
                                                   kQVImageFormat_32ARGB);
    a->setColorspace(vorla::ColorSpace::genericRGB());
    return a;
}

// A whites map as R, G, B, A bytes.
const std::uint8_t* mapPixel(const QVImageAdapter& map, int l, int k) {
    // Indexes by bytesPerRow rather than width * 4, so row padding in the map does not shift
    // pixels.
    return static_cast<const std::uint8_t*>(map.imageData()) + std::size_t(k) * map.bytesPerRow() + std::size_t(l) * 4;
}

// The filter's static map builder runs on an ARGB copy of the page. points, when given, receives
// the number of control points it kept.
QVImageAdapterRef whitesOf(const page_test::Page& page, std::size_t* points = nullptr) {
    QVImageAdapterRef source = argb(page.rgba, page.width, page.height);
    QVImageAdapterRef map;
    QVBackgroundFilter::getIlluminanceMapsForSource(*source, &map, points);
    return map;
}

const QString kMissing =
    QStringLiteral("self.inputImage == nil || self.inputKernelSize == nil || self.inputReduction == nil");

class PageBackgroundTest : public vorla::test::EngineTest {};

} // namespace

TEST_F(PageBackgroundTest, ModeGuardsAndMissingInputs) {
    QVBackgroundFilter f;
    EXPECT_EQ(f.mode(), QVBackgroundEstimationDetailRemoval);
    // In the default detail-removal mode, asking for output with no image raises the missing-input
    // reason. The two illuminance calls instead raise because of the mode.
    expectRaises([&] { (void)f.outputImage(); }, vorla::InvalidArgumentException, kMissing);
    expectRaises([&] { (void)f.outputWhitesMap(); }, vorla::InternalInconsistencyException,
                 QStringLiteral("self.mode != QVBackgroundEstimationIlluminance"));
    expectRaises([&] { f.updateIlluminanceMaps(); }, vorla::InternalInconsistencyException,
                 QStringLiteral("self.mode == QVBackgroundEstimationDetailRemoval"));
    // After switching to illuminance, the guard on outputImage raises, and the whites map reports
    // the missing inputs.
    f.setMode(QVBackgroundEstimationIlluminance);
    expectRaises([&] { (void)f.outputImage(); }, vorla::InternalInconsistencyException,
                 QStringLiteral("self.mode != QVBackgroundEstimationDetailRemoval"));
    expectRaises([&] { (void)f.outputWhitesMap(); }, vorla::InvalidArgumentException, kMissing);

    const page_test::Page page = page_test::makePage(64, 48);
    f.setMode(QVBackgroundEstimationDetailRemoval);
    f.setInputImage(page_test::image(page));
    for (const QString& key : {QVBackgroundFilter::inputKernelSizeKey(), QVBackgroundFilter::inputReductionKey()}) {
        QVBackgroundFilter g;
        g.setInputImage(page_test::image(page));
        // Clearing either the kernel size or the reduction counts as a missing input even with an
        // image set.
        g.setValue(QVariant(), key);
        expectRaises([&] { (void)g.outputImage(); }, vorla::InvalidArgumentException, kMissing);
    }
}

TEST(PageBackground, ClosingSizesAndReductions) {
    // Every pair fits kernel / 2 + 1 kept within 1..13: 8 gives 5, 24 gives 13, 100 is capped at
    // 13, and negative or zero sizes give 1.
    const std::pair<long, int> sizes[] = {{8, 5}, {25, 13}, {100, 13}, {-3, 1}, {0, 1}, {6, 4}, {24, 13}};
    for (const auto& [kernel, size] : sizes) EXPECT_EQ(QVBackgroundProcessor::closingSize(kernel), size) << kernel;
    const std::pair<long, int> reductions[] = {{-1, 1}, {0, 1}, {1, 1}, {32, 32}, {33, 32}};
    // Reductions are clamped to 1..32.
    for (const auto& [r, clamped] : reductions) EXPECT_EQ(QVBackgroundProcessor::clampedReduction(r), clamped);
    QVBackgroundProcessor p;
    // A default processor starts with zero reduction and kernel size until a caller sets them.
    EXPECT_EQ(p.reduction, 0);
    EXPECT_EQ(p.kernelSize, 0);
}

TEST_F(PageBackgroundTest, DetailRemovalFindsTheLitPaper) {
    const page_test::Page page = page_test::makePage(640, 480);
    QVBackgroundFilter f;
    f.setInputImage(page_test::image(page));
    const vorla::CIImage out = f.outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.extent(), vorla::Rect(0, 0, 640, 480));
    const QVImageAdapterRef grey = imageAdapterWithCIImage(out, {{kQVImageAdapterForceGrayKey, true}});
    ASSERT_EQ(grey->width(), 640u);
    ASSERT_EQ(grey->height(), 480u);
    std::size_t close = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int got = static_cast<const std::uint8_t*>(grey->imageData())[std::size_t(y) * grey->bytesPerRow() + std::size_t(x)];
            // A pixel counts as close when its grey value lies within 8 levels of the page's paper
            // value at that point. At least 95% of pixels must be close.
            close += std::abs(got - int(page.paperPixel(x, y)[0])) <= 8;
        }
    EXPECT_GE(double(close) / (640.0 * 480.0), 0.95);
}

TEST_F(PageBackgroundTest, ReducedInput) {
    const page_test::Page page = page_test::makePage(100, 60);
    QVBackgroundFilter f;
    f.setInputImage(page_test::image(page));
    // A reduction of 2 halves the 100 x 60 page to 50 x 30, both for the reduced input and for the
    // output.
    f.setInputReduction(2);
    EXPECT_EQ(f.reducedInput().extent(), vorla::Rect(0, 0, 50, 30));
    EXPECT_EQ(f.outputImage().extent(), vorla::Rect(0, 0, 50, 30));
    // Zero, negative, and reductions larger than the page (101 across, or 61 on a 60-high page)
    // give no reduced input. Both output modes then raise.
    for (const double r : {0.0, -1.0, 101.0, 61.0}) {
        f.setInputReduction(r);
        EXPECT_TRUE(f.reducedInput().isNull()) << r;
        EXPECT_THROW((void)f.outputImage(), vorla::Exception) << r;
        f.setMode(QVBackgroundEstimationIlluminance);
        EXPECT_THROW((void)f.outputWhitesMap(), vorla::Exception) << r;
        f.setMode(QVBackgroundEstimationDetailRemoval);
    }
}

TEST_F(PageBackgroundTest, AllBlackPageFallsBackToTheSource) {
    vorla::test::LogCapture log;
    const page_test::Page black = page_test::makePage(40, 30, 0, 0, 0, 1, 1, false);
    QVBackgroundFilter f;
    f.setInputImage(page_test::image(black));
    const QVImageAdapterRef grey =
        imageAdapterWithCIImage(f.outputImage(), {{kQVImageAdapterForceGrayKey, true}});
    ASSERT_EQ(grey->width(), 40u);
    ASSERT_EQ(grey->height(), 30u);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(static_cast<const std::uint8_t*>(grey->imageData())[std::size_t(y) * grey->bytesPerRow() + std::size_t(x)], 0);
    EXPECT_TRUE(log.messages().join(QLatin1Char('\n')).contains(QStringLiteral("Could not process gray background")));
}

TEST(PageBackground, AccumulatorRuns) {
    struct Step {
        float luma, chroma;
        bool accepted;
        int count;
    };
    // Thresholds, the 1/17 window around the run's first luma, and a rejected sample ending the run.
    const std::vector<Step> steps = {
        {0.1499f, 0.0f, false, 0}, {0.151f, 0.0f, true, 1},  {0.2f, 0.0f, true, 2},  {0.21f, 0.0f, false, 0},
        {0.5f, 0.3f, false, 0},  {0.5f, 0.299f, true, 1},  {0.5f + 0.058f, 0, true, 2},
        {0.5f - 0.058f, 0, true, 3}, {0.5f + 0.06f, 0, false, 0}, {0.9f, 0.1f, true, 1}, {0.9f, 0.1f, true, 2},
    };
    Accumulator a;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const float sample[2] = {steps[i].luma, steps[i].chroma};
        EXPECT_EQ(a.accumulate(sample), steps[i].accepted) << "step " << i;
        EXPECT_EQ(a.count, steps[i].count) << "step " << i;
    }
}

TEST(PageBackground, WhitesMapFollowsTheLight) {
    const page_test::Page page = page_test::makePage(640, 480);
    const QVImageAdapterRef map = whitesOf(page);
    // A 640 x 480 page gives a 40 x 30 map, one map pixel for each 16-pixel cell.
    ASSERT_EQ(map->width(), 40u);
    ASSERT_EQ(map->height(), 30u);
    EXPECT_EQ(map->format(), kQVImageFormat_32RGBA);
    for (int k = 0; k < 30; ++k)
        for (int l = 0; l + 1 < 40; ++l)
            for (int c = 0; c < 3; ++c)
                EXPECT_GE(int(mapPixel(*map, l + 1, k)[c]) + 2, int(mapPixel(*map, l, k)[c])) << l << "," << k;
    // The ends carry the paper under its light, alpha opaque.
    EXPECT_NEAR(mapPixel(*map, 1, 15)[0], 230 * 0.62, 8);
    EXPECT_NEAR(mapPixel(*map, 38, 15)[0], 230 * 0.98, 8);
    EXPECT_EQ(mapPixel(*map, 20, 15)[3], 255);
}

TEST(PageBackground, WhitesMapOfUniformDarkAndColouredPages) {
    struct Case {
        int r, g, b;
        int want[3];
    };
    // 160 x 96 gives a 10 x 6 map. A uniform paper reproduces its own colour, while pages too dark
    // or too colourful yield no candidates and the map is white.
    const Case cases[] = {
        {200, 190, 170, {200, 190, 170}}, // uniform paper: its colour
        {30, 30, 30, {255, 255, 255}},    // too dark: no paper, white
        {230, 40, 40, {255, 255, 255}},   // too colourful: no paper, white
    };
    for (const Case& c : cases) {
        const QVImageAdapterRef map = whitesOf(page_test::makePage(160, 96, c.r, c.g, c.b, 1, 1, false));
        ASSERT_EQ(map->width(), 10u);
        for (int k = 0; k < 6; ++k)
            for (int l = 0; l < 10; ++l)
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(mapPixel(*map, l, k)[i], c.want[i], 2) << c.r;
    }
}

TEST(PageBackground, CellGeometry) {
    // 17 pixels wide: two map columns, the last cell too narrow for a run.
    const page_test::Page narrow = page_test::makePage(17, 32, 220, 220, 220, 1, 1, false);
    // 17 pixels across need two 16-pixel columns.
    EXPECT_EQ(whitesOf(narrow)->width(), 2u);
    const auto cells = QVBackgroundFilter::findCandidates(*argb(narrow.rgba, 17, 32));
    // The two columns and two rows give four cells. The second column is one pixel wide and finds
    // no run.
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_FALSE(cells[0].empty());
    EXPECT_TRUE(cells[1].empty());
    // Candidates lie at the middle of their runs, inside their cell.
    for (const auto& c : cells[0]) {
        // Candidates sit in the middle of their runs, so y stays clear of the cell's edges and x
        // stays inside the first column.
        EXPECT_LT(c.x, 16);
        EXPECT_GE(c.y, 1);
        EXPECT_LT(c.y, 16);
        EXPECT_NEAR(c.red, 220 / 255.0, 1e-6);
    }
    // A page smaller than one cell: too short for a vertical run, so the map is white.
    const QVImageAdapterRef tiny = whitesOf(page_test::makePage(10, 6, 220, 220, 220, 1, 1, false));
    // A 10 x 6 page fits in one cell, but no vertical run fits, so its single map pixel is white.
    ASSERT_EQ(tiny->width(), 1u);
    ASSERT_EQ(tiny->height(), 1u);
    EXPECT_EQ(mapPixel(*tiny, 0, 0)[0], 255);
    // The closing of a page smaller than the closing itself still answers a map of its size.
    QByteArray small(6, '\x90');
    const auto grey = QVImageAdapter::imageAdapterWithBytes(small, 3, 2, 3, 8, 1, kQVImageFormat_8LUM);
    QVBackgroundProcessor processor;
    processor.kernelSize = 8;
    processor.reduction = 1;
    // A kernel size of 8 means a closing of 5, larger than the 3 x 2 page. The output must still
    // have the page's size.
    const QVImageAdapterRef closed = processor.processSourceAdapter(*grey);
    EXPECT_EQ(closed->width(), 3u);
    EXPECT_EQ(closed->height(), 2u);

    // A last cell row of 7 rows holds no candidate, one of 8 rows does.
    for (const auto& [height, found] : {std::pair{23, false}, std::pair{24, true}}) {
        const page_test::Page p = page_test::makePage(32, height, 220, 220, 220, 1, 1, false);
        const auto c = QVBackgroundFilter::findCandidates(*argb(p.rgba, 32, height));
        ASSERT_EQ(c.size(), 4u);
        EXPECT_EQ(!c[2].empty(), found) << height;
        EXPECT_EQ(!c[3].empty(), found) << height;
    }
}

TEST_F(PageBackgroundTest, WhitesMapThroughTheFilterAndItsCache) {
    vorla::test::LogCapture log(true);
    const page_test::Page page = page_test::makePage(320, 240);
    QVBackgroundFilter f;
    f.setMode(QVBackgroundEstimationIlluminance);
    const vorla::CIImage image = page_test::image(page);
    f.setInputImage(image);
    const vorla::CIImage map = f.outputWhitesMap();
    // 320 x 240 gives a 20 x 15 map. Building it fills the cache and logs the candidate
    // statistics.
    EXPECT_EQ(map.extent(), vorla::Rect(0, 0, 20, 15));
    EXPECT_FALSE(f.cachedWhitesMap().isNull());
    const QString logged = log.messages().join(QLatin1Char('\n'));
    EXPECT_TRUE(logged.contains(QStringLiteral("Mean: Luma="))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Stdev: Luma=")));

    f.setInputImage(image);
    // Setting the same image object again keeps the cached map.
    EXPECT_FALSE(f.cachedWhitesMap().isNull());
    f.setInputImage(page_test::image(page));
    // A freshly built image from the same page clears the cache, even though its content is equal.
    EXPECT_TRUE(f.cachedWhitesMap().isNull());
    (void)f.outputWhitesMap();
    f.setMode(QVBackgroundEstimationIlluminance);
    // Setting the mode it already has keeps the cache, while switching to detail removal clears
    // it.
    EXPECT_FALSE(f.cachedWhitesMap().isNull());
    f.setMode(QVBackgroundEstimationDetailRemoval);
    EXPECT_TRUE(f.cachedWhitesMap().isNull());
}

TEST(PageBackground, LargePagesKeepAtMostTheControlPointLimit) {
    const page_test::Page page = page_test::makePage(4000, 3000, 225, 220, 205, 0.7, 1.0, false);
    std::size_t points = 0;
    const QVImageAdapterRef map = whitesOf(page, &points);
    EXPECT_LE(points, QVBackgroundFilterNS::kMaxWhitePoints);
    // A 4000 x 3000 page gives 250 map columns. The points kept must stay within the limit and
    // still fill more than half of it.
    EXPECT_GT(points, QVBackgroundFilterNS::kMaxWhitePoints / 2);
    ASSERT_EQ(map->width(), 250u);
    EXPECT_NEAR(mapPixel(*map, 125, 90)[1], 220 * 0.85, 4);

    // Selection keeps every k-th selected cell, in order.
    std::vector<std::vector<QVBackgroundFilterNS::Candidate>> cells(3000);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        QVBackgroundFilterNS::Candidate c;
        c.luma = 0.8f;
        c.x = int(i);
        cells[i].push_back(c);
    }
    // With 3000 cells of one candidate each, 1000 are kept, and the second one kept comes from
    // cell 3. So every third cell is taken, starting at the first.
    const auto kept = QVBackgroundFilter::selectControlPoints(cells);
    ASSERT_EQ(kept.size(), 1000u);
    EXPECT_EQ(kept[1].x, 3);
}
