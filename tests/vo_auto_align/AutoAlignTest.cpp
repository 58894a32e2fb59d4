// Automatic alignment of synthetic brackets with known poses and exposures, and its failures.
#include "MatcherFixture.h"
#include "SyntheticBracket.h"

#include "VOImage.h"
#include "VOMatcher.h"
#include "VOTestDocument.h"
#include "tests/support/LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Preview pixels per full-size pixel (the preview's long side is 768).
constexpr double kPreviewScale = 768.0 / kWidth;

struct Shot {
    vo_test::Pose pose;
    double gain;
};

class AutoAlignTest : public vo_test::MatcherFixture {
protected:
    // Adds one image per shot; answers the shots in the matcher's order (brightest first).
    std::vector<Shot> addBracket(std::vector<Shot> shots) {
        VOMatcher::ImageList images;
        for (size_t i = 0; i < shots.size(); ++i) {
            const QImage scene = vo_test::renderScene(kWidth, kHeight, shots[i].pose);
            images.push_back(imageFromQImage(vo_test::expose(scene, shots[i].gain), QString::number(i)));
        }
        matcher->addImages(images);
        std::sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) { return a.gain > b.gain; });
        return shots;
    }

    // Largest distance, in preview pixels, between where an image's homography and the true one
    // send the frame's corners.
    double cornerError(const VOImage& image, const Shot& shot, const Shot& reference) const {
        const QTransform truth = vo_test::expectedHomography(kWidth, kHeight, shot.pose, reference.pose);
        const std::array<double, 9> h = image.homography();
        double worst = 0;
        for (const QPointF corner :
             {QPointF(0, 0), QPointF(kWidth, 0), QPointF(kWidth, kHeight), QPointF(0, kHeight)}) {
            const double X = h[0] * corner.x() + h[1] * corner.y() + h[2];
            const double Y = h[3] * corner.x() + h[4] * corner.y() + h[5];
            const double W = h[6] * corner.x() + h[7] * corner.y() + h[8];
            const QPointF expected = truth.map(corner);
            worst = std::max(worst, std::hypot(X / W - expected.x(), Y / W - expected.y()) * kPreviewScale);
        }
        return worst;
    }

    void expectAligned(const std::vector<Shot>& shots) {
        const qint64 r = matcher->referenceImageIndex();
        ASSERT_EQ(matcher->imageCount(), qint64(shots.size()));
        for (size_t i = 0; i < shots.size(); ++i)
            EXPECT_LE(cornerError(*matcher->images()[i], shots[i], shots[size_t(r)]), 0.3) << "image " << i;
    }
};

TEST_F(AutoAlignTest, TwoExposuresAreAlignedToTheBrighterOne) {
    const auto shots = addBracket({{{0, 0, 0}, 1.0}, {{12.4, -7.3, 0.8}, 0.25}});
    ASSERT_EQ(matcher->referenceImageIndex(), 0);
    const int changesBefore = document.changeCount();

    ASSERT_TRUE(matcher->match());
    EXPECT_EQ(matcher->pointCount(), 4);
    EXPECT_EQ(matcher->selectedPointIndex(), 0);
    EXPECT_GT(document.changeCount(), changesBefore);
    for (const auto& point : matcher->referencePoints()) {
        EXPECT_EQ(point->changeDelegate(), matcher.get());
        EXPECT_TRUE(point->isStackValid(0) && point->isStackValid(1));
    }
    expectAligned(shots);
}

TEST_F(AutoAlignTest, SevenExposuresAreChainedToTheMiddleOne) {
    std::vector<Shot> shots;
    const vo_test::Pose poses[7] = {{-9.5, 4.2, -0.6}, {6.1, 8.8, 0.4},   {0, 0, 0},        {-4.4, -6.6, 0.9},
                                    {11.2, 3.1, -1.0}, {3.3, -10.5, 0.5}, {-12.0, 7.7, 0.2}};
    for (int k = 0; k < 7; ++k)
        shots.push_back({poses[k], std::exp2(3.0 - k)});
    shots = addBracket(shots);
    ASSERT_EQ(matcher->referenceImageIndex(), 3);

    ASSERT_TRUE(matcher->match());
    EXPECT_EQ(matcher->pointCount(), 4);
    expectAligned(shots);
    EXPECT_FALSE(matcher->showsAlignmentWarning());
}

// A photograph whose file could not be read (a package member cut short) takes no part: the others
// are aligned among themselves, to the readable image next to the reference image, which stands
// for it; the unreadable image keeps its slot.
TEST_F(AutoAlignTest, AnUnreadableReferenceImageIsLeftOut) {
    vorla::test::LogCapture log;
    const auto shots = addBracket({{{0, 0, 0}, 2.0}, {{5.5, 3.0, 0.3}, 1.0}, {{-7.2, 4.1, -0.5}, 0.5},
                                   {{9.0, -6.3, 0.7}, 0.25}});
    ASSERT_EQ(matcher->referenceImageIndex(), 1);
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(2000, '\0'));
    }
    auto unreadable = std::make_shared<VOImage>(QStringLiteral("B"));
    ASSERT_FALSE(unreadable->loadImageFromFile(cut));
    ASSERT_TRUE(unreadable->isUnreadable());
    unreadable->takeGeometryFrom(*matcher->images()[0]);
    VOMatcher::ImageList images = matcher->images();
    images[1] = unreadable;
    matcher->restoreImages(images);
    ASSERT_EQ(matcher->referenceImageIndex(), 1);

    ASSERT_TRUE(matcher->match());
    EXPECT_EQ(matcher->pointCount(), 4);
    // The first image stands for the reference image: every readable image is aligned to it.
    for (size_t i : {size_t(0), size_t(2), size_t(3)})
        EXPECT_LE(cornerError(*matcher->images()[i], shots[i], shots[0]), 0.3) << "image " << i;
    for (const auto& point : matcher->referencePoints()) {
        double reference[2], standIn[2];
        point->getCoords(reference, 1);
        point->getCoords(standIn, 0);
        EXPECT_EQ(reference[0], standIn[0]);
        EXPECT_EQ(reference[1], standIn[1]);
    }
}

TEST_F(AutoAlignTest, FailuresKeepTheOldPoints) {
    vorla::test::LogCapture log;
    // One image: nothing to align.
    QImage grey(kWidth, kHeight, QImage::Format_RGB888);
    grey.fill(QColor(128, 128, 128));
    matcher->addImage(imageFromQImage(grey, QStringLiteral("grey1")));
    EXPECT_FALSE(matcher->match());

    // A flat grey bracket has no corner to track.
    QImage darker = grey;
    darker.fill(QColor(60, 60, 60));
    matcher->addImage(imageFromQImage(darker, QStringLiteral("grey2")));
    matcher->addReferencePoint(0.3, 0.6);
    const auto before = matcher->referencePoints();
    const int changes = document.changeCount();
    EXPECT_FALSE(matcher->match());
    EXPECT_EQ(matcher->referencePoints(), before);
    EXPECT_EQ(document.changeCount(), changes);
}

TEST_F(AutoAlignTest, BracketsTooFarApartAreRefused) {
    addBracket({{{0, 0, 0}, 1.0}, {{0.35 * kWidth, 0, 0}, 0.5}});
    matcher->addReferencePoint(0.5, 0.5);
    const auto before = matcher->referencePoints();
    EXPECT_FALSE(matcher->match());
    EXPECT_EQ(matcher->referencePoints(), before);
}

TEST_F(AutoAlignTest, ImagesOfDifferentSizesAreNotAligned) {
    vorla::test::LogCapture log;
    const QImage scene = vo_test::renderScene(kWidth, kHeight, {});
    auto a = imageFromQImage(vo_test::expose(scene, 1.0), QStringLiteral("a"));
    auto b =
        imageFromQImage(vo_test::expose(scene, 0.5).scaled(kWidth, kHeight * 3 / 4), QStringLiteral("b"));
    matcher->addImages({a, b});
    EXPECT_FALSE(matcher->match());
    EXPECT_EQ(matcher->pointCount(), 0);
    EXPECT_TRUE(log.messages().filter(QStringLiteral("different sizes")).size() == 1);
}

// ---- the pair homography

std::vector<VOFeaturePoint> grid(int columns, int rows, float width, float height) {
    std::vector<VOFeaturePoint> points;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            points.push_back({width * (i + 0.5f) / columns, height * (j + 0.5f) / rows});
    return points;
}

std::vector<VOFeaturePoint> mapped(const std::vector<VOFeaturePoint>& points, const QTransform& t) {
    std::vector<VOFeaturePoint> out;
    for (const auto& p : points) {
        const QPointF q = t.map(QPointF(p.x, p.y));
        out.push_back({float(q.x()), float(q.y())});
    }
    return out;
}

TEST(VOFindHomography, AcceptsSmallMotionAndRefusesLargeOrUnsupportedOnes) {
    vorla::test::LogCapture log(true);
    const float w = 768, h = 576;
    const auto a = grid(6, 5, w, h);
    std::vector<unsigned char> status(a.size(), 1);

    const auto shifted = mapped(a, QTransform::fromTranslate(10, -4));
    auto good = vo_findHomography(int(a.size()), a.data(), shifted.data(), status.data(), w, h);
    ASSERT_TRUE(good);
    EXPECT_NEAR(good->getValues()[2], 10, 1e-3);
    EXPECT_NEAR(good->getValues()[5], -4, 1e-3);

    // The centre moves by more than 0.3 of the long side.
    const auto far = mapped(a, QTransform::fromTranslate(0.31 * w, 0));
    EXPECT_FALSE(vo_findHomography(int(a.size()), a.data(), far.data(), status.data(), w, h));
    EXPECT_EQ(log.messages().filter(QStringLiteral("images are too far apart")).size(), 1);

    // A scaling about the centre that grows the area by 12%.
    QTransform zoom;
    zoom.translate(w / 2, h / 2).scale(1.06, 1.06).translate(-w / 2, -h / 2);
    const auto zoomed = mapped(a, zoom);
    EXPECT_FALSE(vo_findHomography(int(a.size()), a.data(), zoomed.data(), status.data(), w, h));
    EXPECT_EQ(log.messages().filter(QStringLiteral("area criterion")).size(), 1);

    // Pairs whose tracking failed do not count: three left are too few.
    std::vector<unsigned char> three(a.size(), 0);
    three[0] = three[7] = three[20] = 1;
    EXPECT_FALSE(vo_findHomography(int(a.size()), a.data(), shifted.data(), three.data(), w, h));

    // Seven consistent pairs are too little support.
    std::vector<unsigned char> seven(a.size(), 0);
    for (int i : {0, 4, 9, 13, 18, 22, 28})
        seven[size_t(i)] = 1;
    EXPECT_FALSE(vo_findHomography(int(a.size()), a.data(), shifted.data(), seven.data(), w, h));

    // Most pairs scattered at random: the fit that the rest supports is refused.
    auto scattered = shifted;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> jitter(-60, 60);
    for (size_t i = 0; i < scattered.size(); i += 1)
        if (i % 5 != 0) {
            scattered[i].x += jitter(random);
            scattered[i].y += jitter(random);
        }
    EXPECT_FALSE(vo_findHomography(int(a.size()), a.data(), scattered.data(), status.data(), w, h));
    EXPECT_GE(log.messages().filter(QStringLiteral("refused")).size(), 2);
}

TEST(VOSelectBestPoints, ChoosesTheFeaturesNearestTheFrameCorners) {
    const float w = 100, h = 80;
    // Candidates: a (12, 12) top-left, an outside point (5, 5), top-right, bottom-right, bottom-left,
    // and a tie for the top-left corner that must lose to the first.
    std::vector<VOFeaturePoint> p = {{50, 40}, {12, 12}, {5, 5}, {85, 11}, {88, 70}, {15, 66}, {12, 12}};
    int o[4];
    std::vector<unsigned char> mask(p.size(), 9);
    ASSERT_TRUE(vo_selectBestPoints(int(p.size()), p.data(), o, mask.data(), w, h));
    EXPECT_EQ(o[0], 1);
    EXPECT_EQ(o[1], 3);
    EXPECT_EQ(o[2], 4);
    EXPECT_EQ(o[3], 5);
    EXPECT_EQ(mask, (std::vector<unsigned char>{0, 1, 0, 1, 1, 1, 0}));

    // Three candidates cannot fill the four corners.
    std::vector<VOFeaturePoint> three = {{12, 12}, {85, 11}, {88, 70}};
    EXPECT_FALSE(vo_selectBestPoints(int(three.size()), three.data(), o, mask.data(), w, h));

    // Three of four on one line: only the two upper candidates remain.
    vorla::test::LogCapture log(true);
    std::vector<VOFeaturePoint> line = {{12, 12}, {50, 40}, {88, 68}, {80, 15}};
    ASSERT_TRUE(vo_selectBestPoints(int(line.size()), line.data(), o, mask.data(), w, h));
    EXPECT_EQ(o[2], -1);
    EXPECT_EQ(o[3], -1);
    EXPECT_EQ(log.messages().filter(QStringLiteral("colinear")).size(), 1);
}

} // namespace
