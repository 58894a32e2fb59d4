// Page-corner detection: both detectors on rendered photographs, the working levels, the geometry
// helpers, the Hough transform, and refused input.
#include "../platform_detect/RenderedPages.h"
#include "../platform_image/EngineTestSupport.h"

#include "QVImageAdapter+OpenCV.h"
#include "QVPageDetector.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

using namespace QVPageDetectorNS;

namespace {

// Runs f and passes only if it throws a vorla::Exception named InvalidArgumentException with
// exactly this reason text. A call that returns normally is recorded as a failure. Exceptions of
// any other type are not caught and leave the test.
void expectRaises(const std::function<void()>& f, const QString& reason) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << reason.toStdString();
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), reason);
    }
}

QVImageAdapterRef adapterOf(const page_photo::Photo& p) {
    // Wraps the photo's bytes as 8 bits per channel, 4 channels, with rows width * 4 bytes apart,
    // in the 32RGBA format.
    auto a = QVImageAdapter::imageAdapterWithBytes(p.rgba, std::uint64_t(p.width), std::uint64_t(p.height),
                                                   std::uint64_t(p.width) * 4, 8, 4, kQVImageFormat_32RGBA);
    // Tags the adapter with generic RGB, the same space the other suites render in.
    a->setColorspace(vorla::ColorSpace::genericRGB());
    return a;
}

// Largest error of the answered corners (y up) against the truth (y down) taken in `order`.
double cornerError(const vorla::Point* got, const page_photo::Photo& p, const std::array<int, 4>& order, int count = 4) {
    double worst = 0;
    for (int i = 0; i < count; ++i) {
        const page_photo::P t = p.corners[size_t(order[size_t(i)])];
        // The truth has y growing downward and the answers have y growing upward, so the truth is
        // flipped with height - t.y before the distance is taken. For example, a truth corner at y
        // 100 in a 1200-high photo is compared with an answer at y 1100.
        worst = std::max(worst, std::hypot(got[i].x - t.x, got[i].y - (p.height - t.y)));
    }
    // Dividing by the photo's diagonal() makes the tolerance independent of picture size, so 0.02
    // means two percent of that length.
    return worst / p.diagonal();
}

Line line(int x1, int y1, int x2, int y2) {
    Line l;
    l.x1 = x1;
    l.y1 = y1;
    l.x2 = x2;
    l.y2 = y2;
    // computeDirection fills dx, dy and angle from the endpoints. The relation, intersection and
    // Hough checks below read these fields, so a Line built without this call would carry no
    // direction.
    l.computeDirection();
    return l;
}

// Only the suites that run the detector on rendered images use this engine fixture. The pure
// geometry checks further down are plain TESTs.
class PageCornersTest : public vorla::test::EngineTest {};

} // namespace

TEST_F(PageCornersTest, FindsRenderedPages) {
    struct Case {
        const char* name;
        std::array<page_photo::P, 4> corners;
        bool byRectangles; // the other detector too (the page lies wholly inside the frame)
    };
    const Case cases[] = {{"frontal", page_photo::frontal(), true},
                          {"perspective", page_photo::perspective(), true},
                          {"rotated", page_photo::rotated(), true},
                          {"corner outside", page_photo::cornerOutside(), false}};
    QVPageDetector detector;
    for (const Case& c : cases) {
        // Every case is photographed at 1800 x 1200, so the two tolerances below correspond to the
        // same pixel distances in each case.
        const page_photo::Photo photo = page_photo::photograph(1800, 1200, c.corners);
        const QVImageAdapterRef adapter = adapterOf(photo);
        vorla::Point corners[4];
        // Type 0 at precision 2 answers the corners in the truth's own order and is held to 2
        // percent of the diagonal.
        ASSERT_TRUE(detector.detectPageCorners(corners, 0, 2, *adapter)) << c.name;
        EXPECT_LE(cornerError(corners, photo, {0, 1, 2, 3}), 0.02) << c.name;
        if (!c.byRectangles) continue;
        // Type 1 at precision 1 answers the same corners in reverse order (truth 3, 2, 1, 0) and
        // must be within 1 percent.
        ASSERT_TRUE(detector.detectPageCorners(corners, 1, 1, *adapter)) << c.name;
        EXPECT_LE(cornerError(corners, photo, {3, 2, 1, 0}), 0.01) << c.name;
    }
}

TEST_F(PageCornersTest, NothingFoundLeavesTheCornersAlone) {
    page_photo::Look plain;
    plain.noise = 0;
    // With zero noise and all four truth corners at negative coordinates, outside the frame, the
    // picture holds nothing for any detector type to find.
    const page_photo::Photo blank = page_photo::photograph(1800, 1200, {{{-10, -10}, {-5, -10}, {-5, -5}, {-10, -5}}}, plain);
    const QVImageAdapterRef adapter = adapterOf(blank);
    QVPageDetector detector;
    for (const int type : {0, 1, 2}) {
        // The corners are preset to known values so the test can see that a false answer writes
        // nothing into the array; the first and last entries are checked.
        vorla::Point corners[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
        EXPECT_FALSE(detector.detectPageCorners(corners, type, 1, *adapter)) << type;
        EXPECT_EQ(corners[0], vorla::Point(1, 2));
        EXPECT_EQ(corners[3], vorla::Point(7, 8));
    }
    // Tiny blank pictures.
    for (const int size : {1, 20}) {
        // One-pixel and 20-pixel blank pictures must also give false rather than raise, for both
        // detector types at precision 2.
        const page_photo::Photo tiny = page_photo::photograph(size, size, {{{-10, -10}, {-5, -10}, {-5, -5}, {-10, -5}}}, plain);
        vorla::Point corners[4];
        for (const int type : {0, 1}) EXPECT_FALSE(detector.detectPageCorners(corners, type, 2, *adapterOf(tiny))) << size;
    }
}

TEST(PageCorners, RefusedInput) {
    QVPageDetector detector;
    vorla::Point corners[4];
    // Any format other than 32RGBA or 32BGRA is refused with this exact reason, whatever the bit
    // depth.
    const QString format =
        QStringLiteral("image.format != kQVImageFormat_32RGBA && image.format != kQVImageFormat_32BGRA");
    const auto rgb = QVImageAdapter::imageAdapterWithBytes(QByteArray(20 * 20 * 3, '\x40'), 20, 20, 60, 8, 3,
                                                           kQVImageFormat_24RGB);
    const auto floats = QVImageAdapter::imageAdapterWithBytes(QByteArray(20 * 20 * 16, '\0'), 20, 20, 320, 32, 4,
                                                              kQVImageFormat_128RGBAF);
    expectRaises([&] { detector.detectPageCorners(corners, 0, 1, *rgb); }, format);
    expectRaises([&] { detector.detectPageCorners(corners, 0, 1, *floats); }, format);

    // A valid 60 x 40 photo, so the null-corners and precision checks below fail on their own
    // argument and not on the image.
    const page_photo::Photo page = page_photo::photograph(60, 40, page_photo::turned(30, 20, 20, 20, 0));
    const QVImageAdapterRef adapter = adapterOf(page);
    for (const int type : {0, 1, 2})
        expectRaises([&] { detector.detectPageCorners(nullptr, type, 1, *adapter); }, QStringLiteral("corners == NULL"));
    // Precision 3 and precision -1 are both refused with this exact message text.
    for (const int precision : {3, -1})
        expectRaises([&] { detector.detectPageCorners(corners, 0, precision, *adapter); },
                     QStringLiteral("aLevelPrecision should be 1, 2, 3"));
    // With valid arguments, type 2 returns false here instead of raising.
    EXPECT_FALSE(detector.detectPageCorners(corners, 2, 1, *adapter));
}

TEST(PageCorners, WorkingLevels) {
    struct Case {
        int level, w, h;
        LevelParameters want;
    };
    // Each row gives the level, the picture size and the expected working width, height,
    // threshold, R and angleStep. Pictures wider than tall work at 4:3, and all others, including
    // a square picture, work at 3:4. That is why 1000 x 1000 at level 2 gives 450 x 600, and 3000
    // x 4000 at level 3 gives 600 x 800. Level 1 differs from level 2 only in angleStep 2.
    const Case cases[] = {
        {3, 4000, 3000, {800, 600, 9, 65, 1}}, {1, 4000, 3000, {600, 450, 10, 55, 2}},
        {2, 4000, 3000, {600, 450, 10, 55, 1}}, {2, 1000, 1000, {450, 600, 10, 55, 1}},
        {3, 3000, 4000, {600, 800, 9, 65, 1}},
    };
    for (const Case& c : cases) {
        const LevelParameters p = levelParameters(c.level, c.w, c.h);
        EXPECT_EQ(p.width, c.want.width) << c.level;
        EXPECT_EQ(p.height, c.want.height);
        EXPECT_EQ(p.threshold, c.want.threshold);
        EXPECT_EQ(p.R, c.want.R);
        EXPECT_EQ(p.angleStep, c.want.angleStep);
    }
    // toSource scales a working point back to the source picture and truncates. (300, 225) in 600
    // x 450 maps to 1800 x 1200 as (900, 600). (1, 1) in 450 x 600 maps to 1000 x 1000 as (2.22,
    // 1.67), which becomes (2, 1).
    EXPECT_EQ(toSource({300, 225}, 1800, 1200, 600, 450), cv::Point(900, 600));
    EXPECT_EQ(toSource({1, 1}, 1000, 1000, 450, 600), cv::Point(2, 1));

    // A whole run at precision 2 on a 4000 x 3000 picture works at 800 x 600.
    QByteArray grey(4000 * 3000 * 4, '\x80');
    const auto big = QVImageAdapter::imageAdapterWithBytes(grey, 4000, 3000, 16000, 8, 4, kQVImageFormat_32RGBA);
    IplImage header;
    // getSharedIplImage fills an IplImage header that describes the adapter's pixels, so
    // QVDetectPageCorners can be driven directly and its intermediate results inspected.
    ASSERT_TRUE(getSharedIplImage(*big, &header));
    CornerDetection detection;
    // QVDetectPageCorners takes the level (3 here, the levelParameters row for 800 x 600). A
    // uniform grey picture gives no corners and an edge map without a single mark, while the
    // working and edge images still have the level's size.
    EXPECT_TRUE(QVDetectPageCorners(&header, 3, detection).empty());
    EXPECT_EQ(detection.working.cols, 800);
    EXPECT_EQ(detection.working.rows, 600);
    EXPECT_EQ(detection.edges.cols, 800);
    EXPECT_EQ(cv::countNonZero(detection.edges), 0);
}

TEST(PageCorners, LineDirectionsAndRelations) {
    struct Case {
        Line l;
        float dx, dy, angle;
    };
    const double k = M_PI / 3.14; // the angle uses 3.14 for pi
    // Directions are unit vectors with dy made non-negative. The segment from (0, 10) to (10, 0)
    // runs (10, -10) and is reported as (-0.707, 0.707) with angle 135 * k. A horizontal line
    // reports 180 rather than 0.
    const Case cases[] = {
        {line(5, 0, 5, 10), 0, 1, float(90 * k)},
        {line(0, 0, 10, 0), 1, 0, 180},  // 0 becomes 180
        {line(0, 10, 10, 0), -float(M_SQRT1_2), float(M_SQRT1_2), float(135 * k)},
        {line(0, 0, 10, 10), float(M_SQRT1_2), float(M_SQRT1_2), float(45 * k)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.l.dx, c.dx, 1e-6);
        EXPECT_NEAR(c.l.dy, c.dy, 1e-6);
        EXPECT_NEAR(c.l.angle, c.angle, 1e-3);
    }
    Line a, b;
    a.angle = 10;
    // With a at 10 degrees, the cut lies between 31.4 and 31.6 degrees of difference. The
    // difference is measured either directly (41.4 passes, 41.6 fails) or around 180 (158.6 is
    // 31.4 away, 158.4 is 31.6 away).
    for (const auto& [angle, parallel] : {std::pair{41.4f, true}, std::pair{41.6f, false}, std::pair{158.6f, true},
                                          std::pair{158.4f, false}, std::pair{10.0f, true}}) {
        b.angle = angle;
        EXPECT_EQ(a.isParallelTo(b), parallel) << angle;
    }
    a.dx = 1;
    a.dy = 0;
    // Perpendicularity follows the dot product of the directions. Against (1, 0), b's dx is that
    // product, so values of magnitude 0.34 pass and 0.36 fails, whatever its sign.
    for (const auto& [dx, perpendicular] : {std::pair{0.34f, true}, std::pair{0.36f, false}, std::pair{-0.34f, true}}) {
        b.dx = dx;
        // dy completes b as a unit vector, so dx alone sets the dot product.
        b.dy = std::sqrt(1 - dx * dx);
        EXPECT_EQ(a.isPerpendicularTo(b), perpendicular) << dx;
    }
}

TEST(PageCorners, IntersectionsAndDistances) {
    struct Crossing {
        Line a, b;
        bool found;
        cv::Point at;
    };
    // Crossing points are truncated toward zero, so 1.5 becomes 1 and -1.5 becomes -1. Parallel
    // lines and a zero-length segment report false.
    const Crossing crossings[] = {
        {line(0, 0, 10, 0), line(5, -5, 5, 5), true, {5, 0}},
        {line(0, 0, 10, 10), line(0, 10, 10, 0), true, {5, 5}},
        {line(0, 0, 3, 0), line(1, -1, 2, 1), true, {1, 0}},     // 1.5 truncated
        {line(0, 0, -3, 0), line(-1, -1, -2, 1), true, {-1, 0}}, // -1.5 truncated toward zero
        {line(0, 0, 10, 0), line(0, 5, 10, 5), false, {0, 0}},   // parallel
        {line(3, 3, 3, 3), line(0, 5, 10, 5), false, {0, 0}},    // degenerate
    };
    for (const Crossing& c : crossings) {
        cv::Point out(0, 0);
        EXPECT_EQ(intersectLines(c.a, c.b, out), c.found);
        // out is checked even when nothing is found, which shows a failed intersection leaves it
        // at its prior (0, 0).
        EXPECT_EQ(out, c.at);
    }
    struct Distance {
        cv::Point p1, p2, q;
        float squared;
    };
    // The distance is to the segment, not the infinite line. (-3, 4) lies beyond the start and
    // measures to (0, 0), giving 25. (13, 4) measures to (10, 0), also 25. A zero-length segment
    // measures to its point. (0, 4) against the diagonal has its foot at (2, 2), giving 8.
    const Distance distances[] = {
        {{0, 0}, {10, 0}, {5, 3}, 9},   {{0, 0}, {10, 0}, {-3, 4}, 25}, {{0, 0}, {10, 0}, {13, 4}, 25},
        {{0, 0}, {10, 0}, {10, 2}, 4},  {{2, 2}, {2, 2}, {5, 6}, 25},   {{0, 0}, {4, 4}, {0, 4}, 8},
    };
    for (const Distance& d : distances) EXPECT_FLOAT_EQ(segmentPointDistanceSquared(d.p1, d.p2, d.q), d.squared);
}

TEST(PageCorners, QuadrilateralOrderMeasureAndSupport) {
    Quad q;
    // Top means smaller y. Of the left pair at x 10, index 0 (y 10) is top-left and index 1 (y 20)
    // is bottom-left.
    q.corners = {{10, 10}, {10, 20}, {50, 10}, {50, 20}};
    ASSERT_TRUE(q.orderCorners(100));
    EXPECT_EQ(q.topLeft, 0);
    EXPECT_EQ(q.bottomLeft, 1);
    EXPECT_EQ(q.topRight, 2);
    EXPECT_EQ(q.bottomRight, 3);
    // Equal rows: the second-found corner of each pair is the top one.
    q.corners = {{10, 5}, {20, 5}, {50, 5}, {60, 5}};
    ASSERT_TRUE(q.orderCorners(100));
    EXPECT_EQ(q.topLeft, 1);
    EXPECT_EQ(q.bottomLeft, 0);
    EXPECT_EQ(q.topRight, 2);
    EXPECT_EQ(q.bottomRight, 3);
    // With bound 100, a set whose x values are all 100 or more fails to order, as does a set with
    // negative x values.
    q.corners = {{100, 5}, {120, 5}, {150, 5}, {160, 5}};
    EXPECT_FALSE(q.orderCorners(100));
    q.corners = {{0, 5}, {-20, 5}, {-50, 5}, {0, 9}};
    EXPECT_FALSE(q.orderCorners(100));

    // 150 x 100 keeps an area of 15000; one row less falls under it.
    struct Shape {
        std::vector<cv::Point> corners;
        int area;
        float aspect;
    };
    // Area is width times height, and aspect is the shorter side over the longer: 100 / 150, 100 /
    // 149, and 34 / 100 = 0.34.
    const Shape shapes[] = {{{{0, 0}, {0, 100}, {150, 0}, {150, 100}}, 15000, 100.0f / 150},
                            {{{0, 0}, {0, 100}, {149, 0}, {149, 100}}, 14900, 100.0f / 149},
                            {{{0, 0}, {0, 34}, {100, 0}, {100, 34}}, 3400, 0.34f}};
    for (const Shape& s : shapes) {
        Quad m;
        m.corners = s.corners;
        // Each shape is ordered, with a bound above all its x values, before measure is called.
        ASSERT_TRUE(m.orderCorners(1000));
        m.measure();
        EXPECT_EQ(m.area, s.area);
        EXPECT_FLOAT_EQ(m.aspect, s.aspect);
    }

    // The right side leaves a 200 x 150 picture: only its part inside is expected to carry edges.
    cv::Mat edges = cv::Mat::zeros(150, 200, CV_8UC1);
    // tr lies at x 230, outside the 200-wide edge map, so cv::line clips the two sides that reach
    // it.
    const cv::Point tl(20, 20), tr(230, 40), br(180, 130), bl(20, 130);
    Quad s;
    s.corners = {tl, tr, br, bl};
    s.topLeft = 0;
    s.topRight = 1;
    s.bottomRight = 2;
    s.bottomLeft = 3;
    // Sides are drawn 3 pixels thick so each one leaves a solid mark for countSupportedSides to
    // find.
    for (const auto& [a, b] : {std::pair{tl, tr}, std::pair{tr, br}, std::pair{br, bl}, std::pair{bl, tl}})
        cv::line(edges, a, b, cv::Scalar(255), 3);
    s.countSupportedSides(edges);
    EXPECT_EQ(s.support, 4);
    // Without the left side's edges three sides remain supported.
    cv::line(edges, bl, tl, cv::Scalar(0), 5);
    s.countSupportedSides(edges);
    EXPECT_EQ(s.support, 3);
}

TEST(PageCorners, HoughTransform) {
    // Edge marks are several pixels wide: voting skips every other column of empty pixels.
    cv::Mat edges = cv::Mat::zeros(300, 400, CV_8UC1);
    cv::line(edges, {20, 100}, {380, 100}, cv::Scalar(255), 3);
    cv::line(edges, {250, 20}, {250, 280}, cv::Scalar(255), 3);
    Hough h(55, 1);
    h.findLines(edges);
    // D is the picture's diagonal: sqrt(400² + 300²) = 500.
    EXPECT_EQ(h.D, 500);
    ASSERT_GE(h.lines.size(), 2u);
    bool horizontal = false, vertical = false;
    for (const Line& l : h.lines) {
        // Found lines are given as the full span across the picture: the horizontal one from x 0
        // to 399, and the vertical one from y 0 to 299. Each is allowed one pixel of position
        // error.
        horizontal = horizontal || (l.x1 == 0 && l.x2 == 399 && std::abs(l.y1 - 100) <= 1 && std::abs(l.y2 - 100) <= 1);
        vertical = vertical || (std::abs(l.x1 - 250) <= 1 && std::abs(l.x2 - 250) <= 1 &&
                                std::min(l.y1, l.y2) == 0 && std::max(l.y1, l.y2) == 299);
    }
    EXPECT_TRUE(horizontal);
    EXPECT_TRUE(vertical);
    // The two 3-pixel marks may give several neighbouring lines, but no more than 11 in all.
    EXPECT_LE(h.lines.size(), 11u);

    // Ties: the highest row wins, then the highest column.
    Hough t(5, 1);
    t.D = 100;
    // A hand-filled 100-row by 360-column accumulator with three equal peaks of 7 isolates the tie
    // rule from voting.
    t.accumulator.assign(100, std::vector<int>(360, 0));
    t.accumulator[10][20] = 7;
    t.accumulator[30][40] = 7;
    t.accumulator[30][200] = 7;
    t.linesToFind = 1;
    t.extractLines(100, 100);
    ASSERT_EQ(t.lines.size(), 1u);
    // Extraction zeroes only the chosen peak, cell (30, 200); the two losing peaks keep their
    // votes.
    EXPECT_EQ(t.accumulator[30][200], 0);
    EXPECT_EQ(t.accumulator[30][40], 7);
    EXPECT_EQ(t.accumulator[10][20], 7);

    // The window wraps around the angles and is clamped to the rows.
    const auto filled = [] {
        Hough s(5, 1);
        s.D = 100;
        s.accumulator.assign(100, std::vector<int>(360, 1));
        return s;
    };
    Hough s = filled();
    // The window around a peak at row r covers rows r - 5 to r + 4 and columns within 35 on either
    // side, wrapping across 0 and 360. From peak (50, 10), column 340 is 30 back across the wrap
    // and cleared, while 330 is 40 back and kept.
    s.suppressPeak(50, 10);
    EXPECT_EQ(s.accumulator[47][340], 0);
    EXPECT_EQ(s.accumulator[47][330], 1);
    EXPECT_EQ(s.accumulator[54][45], 0);
    EXPECT_EQ(s.accumulator[55][45], 1);
    EXPECT_EQ(s.accumulator[44][10], 1);
    s = filled();
    // From column 350, clearing wraps forward to column 20 but stops before 26, and stops before
    // 314 going back.
    s.suppressPeak(50, 350);
    EXPECT_EQ(s.accumulator[50][20], 0);
    EXPECT_EQ(s.accumulator[50][26], 1);
    EXPECT_EQ(s.accumulator[50][314], 1);
    s = filled();
    // Near the edges the rows are clamped rather than wrapped: a peak at row 2 clears rows 0 to 6,
    // and one at row 98 clears rows 93 to 99.
    s.suppressPeak(2, 100);
    EXPECT_EQ(s.accumulator[0][100], 0);
    EXPECT_EQ(s.accumulator[6][100], 0);
    EXPECT_EQ(s.accumulator[7][100], 1);
    s = filled();
    s.suppressPeak(98, 100);
    EXPECT_EQ(s.accumulator[99][100], 0);
    EXPECT_EQ(s.accumulator[93][100], 0);
    EXPECT_EQ(s.accumulator[92][100], 1);
}
