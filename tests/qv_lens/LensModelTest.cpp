// The lens model: forward and inverse mappings, the distorted bound of a rectangle, rescaling to
// other image sizes and orientations, the property-list form, comparisons and the description.

#include "JXCameraDistortion.h"

#include "../support/LogCapture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vorla::Point;
using vorla::Rect;
using vorla::Size;

namespace {

// Points of a 3000 x 2000 image: the centre, the four corners and off-axis points.
const std::vector<Point> kImagePoints = {{1500, 1000}, {0, 0},      {3000, 0},   {3000, 2000},
                                         {0, 2000},    {2200, 300}, {700, 1800}, {1500.5, 17.25}};

// A model centred on a 3000 × 2000 image with focal length 2400 on both axes; only the four
// distortion coefficients vary.
JXCameraDistortion model(double k1, double k2, double p1, double p2) {
    return JXCameraDistortion(k1, k2, p1, p2, 1500, 1000, 2400, 2400, 3000, 2000);
}

} // namespace

TEST(LensModel, DefaultsAndDesignatedInitialiserOrder) {
    const JXCameraDistortion d;
    // Compared through the property list: the default is a 3000 × 3000 image with centre 1500,
    // focal length 3000 and no distortion.
    EXPECT_EQ(d.propertyList(),
              JXCameraDistortion(0, 0, 0, 0, 1500, 1500, 3000, 3000, 3000, 3000).propertyList());
    // The distinct values 1 to 10 show each constructor argument landing in its own getter: k1,
    // k2, p1, p2, cx, cy, fx, fy, sx, sy.
    const JXCameraDistortion m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(
        (std::vector<double>{m.k1(), m.k2(), m.p1(), m.p2(), m.cx(), m.cy(), m.fx(), m.fy(), m.sx(), m.sy()}),
        (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(m.attributes().isEmpty());
    EXPECT_EQ(m.undistortFilter(), nullptr);

    // The identity model centres on half the image size, (320, 240), not on (w − 1) / 2, and uses
    // one focal length for both axes.
    const JXCameraDistortion id = JXCameraDistortion::identityDistortionForImageSize(Size(640, 480));
    EXPECT_EQ(id.cx(), 320);
    EXPECT_EQ(id.cy(), 240);
    EXPECT_EQ(id.fx(), 2953.2203389830506);
    EXPECT_EQ(id.fy(), 2953.2203389830506);
    EXPECT_EQ(id.sx(), 640);
    EXPECT_EQ(id.sy(), 480);
}

TEST(LensModel, IdentityCasesLeaveEveryPointUnchanged) {
    // Besides zero coefficients, the cases cover degenerate focal lengths. fx = 0, or fy of
    // magnitude 1e-5 (the boundary), makes both mappings the identity even with non-zero
    // coefficients.
    struct Case {
        const char* name;
        JXCameraDistortion model;
    } cases[] = {
        {"zero coefficients, fx = fy", JXCameraDistortion(0, 0, 0, 0, 1500, 1000, 2400, 2400, 3000, 2000)},
        {"zero coefficients, fx != fy", JXCameraDistortion(0, 0, 0, 0, 1400, 900, 100, 5000, 3000, 2000)},
        {"identity model", JXCameraDistortion::identityDistortionForImageSize(Size(3000, 2000))},
        {"fx = 0", JXCameraDistortion(-0.2, 0.05, 0.01, 0.01, 1500, 1000, 0, 2400, 3000, 2000)},
        {"|fy| <= 1e-5", JXCameraDistortion(-0.2, 0.05, 0, 0, 1500, 1000, 2400, -1e-5, 3000, 2000)},
    };
    // Each case is checked in both directions at the centre, the corners and off-axis points, to
    // 1e-9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Point& p : kImagePoints) {
            const Point d = c.model.distort(p), u = c.model.undistort(p);
            EXPECT_NEAR(d.x, p.x, 1e-9);
            EXPECT_NEAR(d.y, p.y, 1e-9);
            EXPECT_NEAR(u.x, p.x, 1e-9);
            EXPECT_NEAR(u.y, p.y, 1e-9);
        }
    }
}

TEST(LensModel, UndistortInvertsDistortOverTheImage) {
    for (const auto& [p1, p2] : {std::pair{0.0, 0.0}, std::pair{0.002, -0.003}}) {
        SCOPED_TRACE(testing::Message() << "p1 " << p1 << " p2 " << p2);
        const JXCameraDistortion m = model(-0.2, 0.05, p1, p2);
        double worst = 0;
        // An 11 × 11 grid every 300 × 200 pixels covers the whole image, edges and corners
        // included.
        for (int gy = 0; gy <= 10; ++gy)
            for (int gx = 0; gx <= 10; ++gx) {
                const Point q(300 * gx, 200 * gy);
                const Point d = m.distort(q);
                const Point back = m.undistort(d);
                // Round-trip error is measured in normalised units, so 1e-5 is about 0.024 pixels
                // at focal length 2400.
                worst = std::max({worst, std::fabs(back.x - q.x) / m.fx(), std::fabs(back.y - q.y) / m.fy()});
            }
        EXPECT_LT(worst, 1e-5);
    }
    // The forward mapping itself: a barrel model pulls an off-axis point towards the centre.
    const JXCameraDistortion m = model(-0.2, 0.05, 0, 0);
    // Pixel 2700 is 1200 / 2400 = 0.5 from the centre. The factor 0.953125 brings it to 1500 +
    // 1143.75 = 2643.75, towards the centre.
    const Point d = m.distort(Point(2700, 1000)); // u = 0.5: u' = 0.5 (1 - 0.05 + 0.003125)
    EXPECT_NEAR(d.x, 1500 + 2400 * 0.5 * (1 - 0.2 * 0.25 + 0.05 * 0.0625), 1e-9);
    EXPECT_NEAR(d.y, 1000, 1e-9);
}

TEST(LensModel, SingularJacobianKeepsTheEstimate) {
    // k1 = -1/3 at normalised (1, 0): J11 = 1 + 3 k1 = 0, so the determinant vanishes and Newton's
    // estimate (the input itself) is kept.
    const JXCameraDistortion m(-1.0 / 3.0, 0, 0, 0, 1000, 1000, 1000, 1000, 2000, 2000);
    const Point p(2000, 1000);
    const Point u = m.undistort(p);
    // Exact equality: with the step skipped, the result is the input unchanged.
    EXPECT_DOUBLE_EQ(u.x, p.x);
    EXPECT_DOUBLE_EQ(u.y, p.y);
}

TEST(LensModel, DistortRectOfIdentityGrowsByFivePercent) {
    const JXCameraDistortion id = JXCameraDistortion::identityDistortionForImageSize(Size(640, 480));
    // The identity bound is the rectangle widened by 5 % of its size on each side, 10 pixels
    // across and 5 down, so (10, 20, 200, 100) becomes (0, 15, 220, 110).
    const Rect r = id.distortRect(Rect(10, 20, 200, 100));
    EXPECT_NEAR(r.origin.x, 0, 1e-9);
    EXPECT_NEAR(r.origin.y, 15, 1e-9);
    EXPECT_NEAR(r.size.width, 220, 1e-9);
    EXPECT_NEAR(r.size.height, 110, 1e-9);

    // A barrel model: the bound holds the distorted corners and edge midpoints.
    const JXCameraDistortion m = model(-0.2, 0.05, 0, 0);
    const Rect dest(2000, 1200, 800, 600);
    const Rect b = m.distortRect(dest);
    // Corners and edge midpoints of the destination, distorted.
    for (const Point& p : {Point(2000, 1200), Point(2800, 1800), Point(2400, 1200), Point(2800, 1500)}) {
        const Point d = m.distort(p);
        // Each must lie at least 5 % of the destination size (40 and 30 pixels) inside the bound,
        // so that margin is added on top of the distorted extent.
        EXPECT_GE(d.x, b.minX() + 40 - 1e-9);
        EXPECT_LE(d.x, b.maxX() - 40 + 1e-9);
        EXPECT_GE(d.y, b.minY() + 30 - 1e-9);
        EXPECT_LE(d.y, b.maxY() - 30 + 1e-9);
    }
}

TEST(LensModel, RescalesToOtherSizesAndOrientations) {
    // An off-centre principal point, unequal focal lengths and tangential terms make any swap or
    // scale error show.
    JXCameraDistortion m(-0.1, 0.02, 0.001, -0.002, 1490, 1010, 2400, 2410, 3000, 2000);
    // An attribute to check that rescaled models keep it.
    m.setAttribute(42.0, kJXCameraDistortionScoreKey);
    struct Case {
        const char* name;
        Size size;
        double cx, cy, fx, fy;
    } cases[] = {
        {"landscape to portrait", Size(1000, 1500), 1010 * 1000.0 / 2000, 1490 * 1500.0 / 3000,
         2410 * 1000.0 / 2000, 2400 * 1500.0 / 3000},
        {"same orientation", Size(1500, 1000), 745, 505, 1200, 1205},
        {"square counts as portrait", Size(1000, 1000), 1010 * 1000.0 / 2000, 1490 * 1000.0 / 3000,
         2410 * 1000.0 / 2000, 2400 * 1000.0 / 3000},
    };
    // Landscape to portrait swaps the axes before scaling: cx = 1010 × 1000 / 2000 = 505 and fy =
    // 2400 × 1500 / 3000 = 1200. The same orientation scales each axis by 0.5. A square target is
    // treated as portrait, giving cy = 1490 / 3 and fy = 800.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = m.distortionForImageSize(c.size);
        ASSERT_NE(r, nullptr);
        EXPECT_DOUBLE_EQ(r->cx(), c.cx);
        EXPECT_DOUBLE_EQ(r->cy(), c.cy);
        EXPECT_DOUBLE_EQ(r->fx(), c.fx);
        EXPECT_DOUBLE_EQ(r->fy(), c.fy);
        EXPECT_EQ(r->sx(), c.size.width);
        EXPECT_EQ(r->sy(), c.size.height);
        // The coefficients are copied unchanged, p1 and p2 included, even when the axes swap.
        EXPECT_EQ(r->k1(), -0.1);
        EXPECT_EQ(r->k2(), 0.02);
        EXPECT_EQ(r->p1(), 0.001);
        EXPECT_EQ(r->p2(), -0.002);
        EXPECT_EQ(r->attributes(), m.attributes());

        // The in-place form must give the same model as the copying one.
        JXCameraDistortion adapted = m;
        EXPECT_TRUE(adapted.adaptToImageSize(c.size));
        EXPECT_EQ(adapted.propertyList(), r->propertyList());
    }
    // Zero, negative, NaN and infinite sizes are refused: no model, false, and the model left as
    // it was.
    for (const Size bad : {Size(0, 1000), Size(1000, -1), Size(NAN, 1000), Size(INFINITY, 10)}) {
        SCOPED_TRACE(testing::Message() << bad.width << " x " << bad.height);
        EXPECT_EQ(m.distortionForImageSize(bad), nullptr);
        JXCameraDistortion unchanged = m;
        EXPECT_FALSE(unchanged.adaptToImageSize(bad));
        EXPECT_EQ(unchanged.propertyList(), m.propertyList());
    }
}

TEST(LensModel, PropertyListRoundTripAndMissingValues) {
    JXCameraDistortion m(-0.1, 0.02, 0.001, -0.002, 1490, 1010, 2400, 2410, 3000, 2000);
    m.setAttribute(QStringLiteral("ABC"), kJXCameraDistortionUniqueIdKey);
    m.setAttribute(0.25, kJXCameraDistortionPixelErrorKey);
    const QVariantMap plist = m.propertyList();
    // Ten parameters plus the attributes entry.
    EXPECT_EQ(plist.size(), 11);
    const auto back = JXCameraDistortion::cameraDistortionWithPropertyList(plist);
    ASSERT_NE(back, nullptr);
    // Reading the list back and writing it again gives the same map, attributes included.
    EXPECT_EQ(back->propertyList(), plist);

    // A copy owns its attributes.
    JXCameraDistortion copy = m;
    copy.setAttribute(1.0, kJXCameraDistortionScoreKey);
    EXPECT_FALSE(m.attributeForKey(kJXCameraDistortionScoreKey).isValid());

    // Missing values read 0, a missing "attributes" empty; such a model cannot be rescaled.
    QVariantMap partial = plist;
    partial.remove(QStringLiteral("sx"));
    partial.remove(QStringLiteral("attributes"));
    vorla::test::LogCapture log;
    const auto noWidth = JXCameraDistortion::cameraDistortionWithPropertyList(partial);
    ASSERT_NE(noWidth, nullptr);
    EXPECT_EQ(noWidth->sx(), 0.0);
    EXPECT_TRUE(noWidth->attributes().isEmpty());
    // With a source width of 0 the model cannot be rescaled: no copy is made, and adaptToImageSize
    // leaves fx at 2400.
    EXPECT_EQ(noWidth->distortionForImageSize(Size(1000, 500)), nullptr);
    JXCameraDistortion kept = *noWidth;
    EXPECT_FALSE(kept.adaptToImageSize(Size(1000, 500)));
    EXPECT_EQ(kept.fx(), 2400);
    // An empty map is accepted, and its centre reads 0.
    EXPECT_EQ(JXCameraDistortion::cameraDistortionWithPropertyList({})->propertyList().value("cx").toDouble(),
              0.0);
}

TEST(LensModel, PropertyListsWithBadValuesAreRefused) {
    const QVariantMap good = JXCameraDistortion().propertyList();
    struct Case {
        const char* name;
        QString key;
        QVariant value;
    } cases[] = {
        {"text number", QStringLiteral("k1"), QStringLiteral("0.1")},
        {"NaN", QStringLiteral("fx"), double(NAN)},
        {"infinity", QStringLiteral("sy"), double(INFINITY)},
        {"list", QStringLiteral("cx"), QVariantList{1.0}},
        {"attributes not a dictionary", QStringLiteral("attributes"), QStringLiteral("none")},
    };
    // Each case spoils one entry of a valid list. A numeric string is refused, as are non-finite
    // numbers, a list, and an attributes entry that is not a map. Each refusal logs exactly one
    // error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorla::test::LogCapture log;
        QVariantMap plist = good;
        plist.insert(c.key, c.value);
        EXPECT_EQ(JXCameraDistortion::cameraDistortionWithPropertyList(plist), nullptr);
        EXPECT_EQ(log.messages(JXLogFlagError).size(), 1);
    }
}

TEST(LensModel, ComparisonsOrderByAttribute) {
    JXCameraDistortion low, high, none1, none2;
    low.setAttribute(100.0, kJXCameraDistortionScoreKey);
    high.setAttribute(900.0, kJXCameraDistortionScoreKey);
    low.setAttribute(3.0, kJXCameraDistortionPixelErrorKey);
    high.setAttribute(0.5, kJXCameraDistortionPixelErrorKey);
    // Two models without attributes compare equal under both orders.
    EXPECT_EQ(none1.compareByScore(none2), JXComparisonResult::OrderedSame);
    EXPECT_EQ(none1.compareByPixelError(none2), JXComparisonResult::OrderedSame);
    EXPECT_EQ(low.compareByScore(high), JXComparisonResult::OrderedAscending);
    EXPECT_EQ(high.compareByScore(low), JXComparisonResult::OrderedDescending);
    // Pixel error compares the raw values, so 3.0 against 0.5 is descending, the reverse of the
    // score order for the same pair.
    EXPECT_EQ(low.compareByPixelError(high), JXComparisonResult::OrderedDescending);
    EXPECT_EQ(none1.compareByScore(low), JXComparisonResult::OrderedAscending); // missing reads 0
}

TEST(LensModel, DescriptionText) {
    const JXCameraDistortion m(-0.1, 0.02, 0.001, -0.002, 1490, 1010, 2400, 2410, 3000, 2000);
    // The address is printed as unsigned hexadecimal with %lx and each value with six decimals.
    // The order is k1, k2, p1, p2, fx, fy, cx, cy, sx, sy, unlike the constructor's order.
    const QString expected = QString::asprintf(
        "JXCameraDistortion 0x%lx, (k1=-0.100000 k2=0.020000 p1=0.001000 p2=-0.002000 fx=2400.000000 "
        "fy=2410.000000 cx=1490.000000 cy=1010.000000 sx=3000.000000 sy=2000.000000)",
        static_cast<unsigned long>(reinterpret_cast<quintptr>(&m)));
    EXPECT_EQ(m.description(), expected);
}
