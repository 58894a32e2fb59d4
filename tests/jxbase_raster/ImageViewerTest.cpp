// The shared debugging viewer: argument checks, index rules and the engine-image hooks.
#include "CIImage+JXBase.h"
#include "JXImageViewer.h"

#include "platform/core/Exception.h"
#include "platform/image/CIColor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorla;

// A new viewer has index -1 and no current image or name, and next and previous on this empty
// state leave the index at -1.
TEST(JXImageViewer, FreshViewerHasNothingCurrent) {
    JXImageViewer viewer;
    EXPECT_EQ(viewer.currentImageIndex(), -1);
    EXPECT_FALSE(viewer.nextImageAvailable());
    EXPECT_FALSE(viewer.previousImageAvailable());
    EXPECT_EQ(viewer.currentImage(), nullptr);
    EXPECT_TRUE(viewer.currentImageName().isNull());
    viewer.next();
    viewer.previous();
    EXPECT_EQ(viewer.currentImageIndex(), -1);
}

TEST(JXImageViewer, ShowImageChecksItsArgumentsAndKeepsNothing) {
    JXImageViewer viewer;
    const auto image = std::make_shared<MultiRepImage>(Size(2, 2));
    struct Case {
        std::shared_ptr<MultiRepImage> image;
        QString name;
        QString reason;
    };
    // Each case breaks exactly one argument, a null image or a null name. showImage must throw
    // InvalidArgumentException, with a reason that names that argument.
    for (const Case& c : {Case{nullptr, QStringLiteral("a"), QStringLiteral("image == nil")},
                          Case{image, QString(), QStringLiteral("name == nil")}}) {
        try {
            viewer.showImage(c.image, c.name);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InvalidArgumentException);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    // These valid calls are all accepted: a 2 by 2 image, a red colour cropped to 4 by 4, and an
    // empty CIImage. Yet names() and images() stay empty afterwards.
    viewer.showImage(image, QStringLiteral("a"));
    viewer.showCIImage(CIImage::imageWithColor(CIColor(1, 0, 0)).imageByCroppingToRect(Rect(0, 0, 4, 4)),
                       QStringLiteral("b"));
    viewer.showCIImage(CIImage(), QStringLiteral("c"));
    EXPECT_TRUE(viewer.names().isEmpty());
    EXPECT_TRUE(viewer.images().isEmpty());
}

TEST(JXImageViewer, IndexBeyondTheEmptyListsReadsNothing) {
    JXImageViewer viewer;
    QSignalSpy spy(&viewer, &JXImageViewer::currentImageIndexChanged);
    // An index past the empty lists is accepted and emits once. The checks below expect previous
    // to be available while the current image and name stay null.
    viewer.setCurrentImageIndex(3);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(viewer.previousImageAvailable());
    // The lists are empty: nothing follows and nothing is read out of range.
    EXPECT_FALSE(viewer.nextImageAvailable());
    EXPECT_EQ(viewer.currentImage(), nullptr);
    EXPECT_TRUE(viewer.currentImageName().isNull());
    viewer.previous();
    EXPECT_EQ(viewer.currentImageIndex(), 2);
    viewer.clear();
    EXPECT_EQ(viewer.currentImageIndex(), -1);
    // There are three emissions: setting 3, previous stepping 3 to 2, and clear resetting 2 to -1.
    EXPECT_EQ(spy.count(), 3);
}

TEST(JXImageViewer, SharedViewerAndEngineImageHooks) {
    JXImageViewer* shared = JXImageViewer::sharedImageViewer();
    ASSERT_NE(shared, nullptr);
    // Repeated calls return the same shared instance, and jx_clearImageViewer resets that
    // instance's index from 5 to -1.
    EXPECT_EQ(JXImageViewer::sharedImageViewer(), shared);
    shared->setCurrentImageIndex(5);
    jx_clearImageViewer();
    EXPECT_EQ(shared->currentImageIndex(), -1);
    jx_showInImageViewerWithName(
        CIImage::imageWithColor(CIColor(0, 1, 0)).imageByCroppingToRect(Rect(0, 0, 2, 2)),
        QStringLiteral("green"));
    // The engine hook that shows an image with a name, like showCIImage, leaves names() empty.
    EXPECT_TRUE(shared->names().isEmpty());
}
