// The navigator (geometry, drawing guards, bindings, drags, markers), the thumbnail strip (layout,
// selection, press and drag reports), the inner-shadow overlay and the framed square, as real
// widgets with real events.
#include "VOImageNavigationView.h"
#include "VOImageSourceView.h"
#include "VOShadowedView.h"
#include "VOThumbView.h"

#include "platform/core/BindingRegistry.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "WidgetPixels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// ---- Thumbnail strip ----

TEST(ThumbStrip, LayoutCentresTheStripInItsParent) {
    QWidget parent;
    parent.resize(1000, 80);
    auto* strip = new VOThumbView(&parent);
    strip->setGeometry(0, 10, 50, 48);
    QImage stamp(90, 60, QImage::Format_RGB32);
    stamp.fill(Qt::darkCyan);
    strip->setThumbnails({stamp, stamp, stamp});
    EXPECT_EQ(strip->width(), 204);
    EXPECT_EQ(strip->x(), 398);
    EXPECT_EQ(strip->y(), 10);      // kept
    EXPECT_EQ(strip->height(), 48); // kept
    EXPECT_EQ(VOThumbView::frameForIndex(0), QRectF(4, 4, 64, 40));
    EXPECT_EQ(VOThumbView::frameForIndex(1).x(), 70);
    EXPECT_EQ(VOThumbView::frameForIndex(2).x(), 136);
    // No thumbnails: the frame stays, the layers go.
    strip->setThumbnails({});
    EXPECT_EQ(strip->geometry(), QRect(398, 10, 204, 48));
    EXPECT_EQ(strip->borderWidth(0), 0);
}

// Where the strip goes in parents of the picture's widths (the editor over the strip, beside the
// photograph list and the inspector of windows from 1024 points across up): centred, whole with
// 8 points free on each side, the thumbnails drawn smaller when full size does not fit.
TEST(ThumbStrip, PlacementCentresTheStripAndKeepsItWhole) {
    struct Case {
        int parentWidth;
        qint64 count;
        VOThumbView::Placement expected;
    };
    const Case cases[] = {
        {1000, 3, {398, 204, 1.0}},
        {1001, 3, {399, 204, 1.0}},
        {1000, 1, {464, 72, 1.0}},
        {1000, 7, {266, 468, 1.0}},
        {220, 3, {8, 204, 1.0}},                      // just room at full size
        {219, 3, {8, 203, (219 - 16 - 12) / 192.0}},  // a point too narrow: smaller thumbnails
        {188, 3, {8, 172, (188 - 16 - 12) / 192.0}},  // a narrow picture beside both panels
        {378, 7, {8, 362, (378 - 16 - 20) / 448.0}},
        {100, 7, {-16, 132, VOThumbView::kMinThumbScale}}, // too narrow even then: centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parentWidth) + " wide, " + std::to_string(c.count) + " thumbnails");
        const VOThumbView::Placement placement = VOThumbView::placementFor(c.parentWidth, c.count);
        EXPECT_EQ(placement.x, c.expected.x);
        EXPECT_EQ(placement.width, c.expected.width);
        EXPECT_DOUBLE_EQ(placement.thumbScale, c.expected.thumbScale);
        // Every thumbnail inside the strip, the last one its inset from the right edge.
        const QRectF last = VOThumbView::frameForIndex(c.count - 1, placement.thumbScale);
        EXPECT_LE(last.right(), placement.width - 4 + 1e-9);
        EXPECT_GE(last.right(), placement.width - 5);
        EXPECT_DOUBLE_EQ(last.center().y(), VOThumbView::kHeight / 2.0);
        if (placement.thumbScale > VOThumbView::kMinThumbScale) {
            EXPECT_GE(placement.x, VOThumbView::kSideRoom);
            EXPECT_LE(placement.x + placement.width, c.parentWidth - VOThumbView::kSideRoom);
        }
    }
}

// The strip follows its parent's width, and a press on a thumbnail drawn smaller selects it.
TEST(ThumbStrip, APlacedStripSelectsItsSmallerThumbnails) {
    QWidget parent;
    parent.resize(1000, 60);
    auto* strip = new VOThumbView(&parent);
    strip->setGeometry(0, 12, 10, VOThumbView::kHeight);
    QImage stamp(64, 40, QImage::Format_RGB32);
    stamp.fill(Qt::gray);
    strip->setThumbnails({stamp, stamp, stamp});
    EXPECT_EQ(strip->geometry(), QRect(398, 12, 204, 48));
    parent.resize(188, 60);
    strip->placeInParent();
    const VOThumbView::Placement narrow = VOThumbView::placementFor(188, 3);
    EXPECT_EQ(strip->geometry(), QRect(narrow.x, 12, narrow.width, 48));
    EXPECT_DOUBLE_EQ(strip->thumbScale(), narrow.thumbScale);
    parent.show();
    QSignalSpy selected(strip, &VOThumbView::didSelectThumbAtIndex);
    // The third thumbnail's centre, y down; at full size it would be the second one's right part.
    const QRectF third = strip->thumbFrame(2);
    const QPointF at(third.center().x(), strip->height() - third.center().y());
    sendMouse(strip, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(strip, QEvent::MouseButtonRelease, at, Qt::NoButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toLongLong(), 2);
}

TEST(ThumbStrip, SelectionBorders) {
    QWidget parent;
    parent.resize(400, 60);
    auto* strip = new VOThumbView(&parent);
    strip->resize(10, 48);
    QImage stamp(64, 40, QImage::Format_RGB32);
    stamp.fill(Qt::gray);
    strip->setThumbnails({stamp, stamp, stamp});
    strip->setSelectedThumb(1);
    EXPECT_EQ(strip->borderWidth(1), 2);
    EXPECT_EQ(strip->borderWidth(0), 0);
    strip->setSelectedThumb(5); // out of range: ignored
    EXPECT_EQ(strip->selectedThumb(), 1);
    strip->setSelectedThumbVisible(false);
    EXPECT_EQ(strip->borderWidth(1), 0);
    strip->setSelectedThumbVisible(true);
    EXPECT_EQ(strip->borderWidth(1), 2);
    strip->setSelectedThumb(-1);
    EXPECT_EQ(strip->selectedThumb(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(strip->borderWidth(i), 0) << i;
    // A selection beyond a shorter list is dropped.
    strip->setSelectedThumb(2);
    strip->setThumbnails({stamp});
    EXPECT_EQ(strip->selectedThumb(), -1);
}

TEST(ThumbStrip, PressAndDragReportEachThumbnailEntered) {
    QWidget parent;
    parent.resize(400, 60);
    auto* strip = new VOThumbView(&parent);
    strip->setGeometry(0, 0, 10, 48);
    QImage stamp(64, 40, QImage::Format_RGB32);
    stamp.fill(Qt::gray);
    strip->setThumbnails({stamp, stamp, stamp});
    parent.show();
    QSignalSpy selected(strip, &VOThumbView::didSelectThumbAtIndex);
    QSignalSpy deselected(strip, &VOThumbView::didDeselectThumb);
    // Centres of the thumbnails in Qt's coordinates (y down): y = 48 - 4 - 20.
    const auto centre = [](int i) { return QPointF(4 + 66 * i + 32, 24); };
    sendMouse(strip, QEvent::MouseButtonPress, centre(1), Qt::LeftButton);
    sendMouse(strip, QEvent::MouseMove, centre(1) + QPointF(5, 0), Qt::LeftButton);
    sendMouse(strip, QEvent::MouseMove, centre(2), Qt::LeftButton);
    EXPECT_EQ(strip->borderWidth(1), 0);
    EXPECT_EQ(strip->borderWidth(2), 2);
    sendMouse(strip, QEvent::MouseMove, QPointF(69, 24), Qt::LeftButton); // the gap between 0 and 1
    sendMouse(strip, QEvent::MouseMove, centre(1), Qt::LeftButton);
    sendMouse(strip, QEvent::MouseButtonRelease, centre(1), Qt::NoButton);
    ASSERT_EQ(selected.count(), 3);
    EXPECT_EQ(selected[0][0].toLongLong(), 1);
    EXPECT_EQ(selected[1][0].toLongLong(), 2);
    EXPECT_EQ(selected[2][0].toLongLong(), 1);
    EXPECT_EQ(deselected.count(), 1);

    // Hovering outlines the thumbnail under the pointer only.
    sendMouse(strip, QEvent::MouseMove, centre(0), Qt::NoButton);
    EXPECT_EQ(strip->borderWidth(0), 2);
    sendMouse(strip, QEvent::MouseMove, centre(2), Qt::NoButton);
    EXPECT_EQ(strip->borderWidth(0), 0);
    EXPECT_EQ(strip->borderWidth(2), 2);
    EXPECT_EQ(selected.count(), 3); // hovering reports nothing
}

// ---- Navigator ----

TEST(Navigator, Geometry) {
    // A 3:2 image in a 200 x 200 navigator.
    EXPECT_EQ(VOImageNavigationView::drawRectForImage(QSizeF(200, 200), QSizeF(3000, 2000)),
              QRectF(0.5, 0.5, 199, 133));
    // A portrait image is anchored at the lower right as well.
    EXPECT_EQ(VOImageNavigationView::drawRectForImage(QSizeF(200, 200), QSizeF(2000, 4000)),
              QRectF(100.5, 0.5, 99, 199));
    // A zero side: nothing to draw, no division by zero.
    EXPECT_TRUE(VOImageNavigationView::drawRectForImage(QSizeF(200, 200), QSizeF(0, 2000)).isNull());
    EXPECT_TRUE(VOImageNavigationView::drawRectForImage(QSizeF(200, 200), QSizeF(3000, 0)).isNull());
    // The visible part: half the image wide at scale 1 when the view is half as wide, centred.
    const QRectF image(0.5, 0.5, 200, 150);
    const QRectF part =
        VOImageNavigationView::drawRectForView(image, QSizeF(4000, 3000), QSizeF(2000, 1500), 1.0, QPointF(0, 0));
    EXPECT_EQ(part, QRectF(50.5, 38.5, 101, 75)); // made integral outwards, then moved by half a point
    // Never beyond the image.
    const QRectF clipped =
        VOImageNavigationView::drawRectForView(image, QSizeF(4000, 3000), QSizeF(2000, 1500), 1.0, QPointF(2000, 0));
    EXPECT_LE(clipped.right(), image.right());

    VOImageNavigationView navigator;
    navigator.resize(200, 200);
    navigator.setImageSize(QSizeF(0, 0));
    const QImage drawn = renderOf(navigator); // draws nothing, does not crash
    EXPECT_EQ(drawn.pixelColor(100, 100).alpha(), 0);
}

class Model : public QObject {
    Q_OBJECT
};

TEST(Navigator, DragWritesTheCentreThroughTheBinding) {
    QWidget parent;
    auto* navigator = new VOImageNavigationView(&parent);
    navigator->resize(201, 201); // an image rectangle 200 points wide
    navigator->setImageSize(QSizeF(4000, 3000));
    ASSERT_EQ(navigator->drawRectForImage().width(), 200);
    Model model;
    model.setProperty("imageCenter", QPointF(100, 50));
    model.setProperty("imageScale", 0.5);
    navigator->bind(QStringLiteral("imageCenter"), &model, QStringLiteral("imageCenter"));
    navigator->bind(QStringLiteral("imageScale"), &model, QStringLiteral("imageScale"));
    EXPECT_EQ(navigator->imageCenter(), QPointF(100, 50));
    EXPECT_EQ(navigator->imageScale(), 0.5);
    EXPECT_EQ(navigator->observedObjectForImageCenter(), &model);
    EXPECT_EQ(navigator->observedKeyPathForImageScale(), QStringLiteral("imageScale"));

    sendMouse(navigator, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
    EXPECT_EQ(navigator->cursor().shape(), Qt::ClosedHandCursor);
    sendMouse(navigator, QEvent::MouseMove, QPointF(110, 100), Qt::LeftButton);
    EXPECT_EQ(model.property("imageCenter").toPointF(), QPointF(300, 50)); // 10 points, 200 pixels
    EXPECT_EQ(navigator->imageCenter(), QPointF(300, 50));                 // through the binding
    sendMouse(navigator, QEvent::MouseMove, QPointF(110, 90), Qt::LeftButton); // up is +y
    EXPECT_EQ(model.property("imageCenter").toPointF(), QPointF(300, 250));
    sendMouse(navigator, QEvent::MouseButtonRelease, QPointF(110, 90), Qt::NoButton);
    EXPECT_EQ(navigator->cursor().shape(), Qt::OpenHandCursor);

    // Markers leave the values alone, whether multiple values are allowed or not.
    model.setProperty("imageCenter",
                      vorla::BindingRegistry::markerValue(vorla::BindingMarker::MultipleValues));
    EXPECT_EQ(navigator->imageCenter(), QPointF(300, 250));
    navigator->bind(QStringLiteral("imageScale"), &model, QStringLiteral("imageScale"),
                    {{vorla::BindingAllowsEditingMultipleValuesOption, true}});
    EXPECT_TRUE(navigator->allowsMultipleSelectionForImageScale());
    model.setProperty("imageScale", vorla::BindingRegistry::markerValue(vorla::BindingMarker::MultipleValues));
    model.setProperty("imageScale", vorla::BindingRegistry::markerValue(vorla::BindingMarker::NoSelection));
    EXPECT_EQ(navigator->imageScale(), 0.5);

    // Leaving the parent ends both bindings; an unbound navigator ignores drags.
    navigator->setParent(nullptr);
    std::unique_ptr<VOImageNavigationView> owned(navigator);
    EXPECT_EQ(navigator->observedObjectForImageCenter(), nullptr);
    EXPECT_EQ(navigator->observedObjectForImageScale(), nullptr);
    model.setProperty("imageCenter", QPointF(1, 1));
    sendMouse(navigator, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
    sendMouse(navigator, QEvent::MouseMove, QPointF(150, 100), Qt::LeftButton);
    EXPECT_EQ(model.property("imageCenter").toPointF(), QPointF(1, 1));

    navigator->setNilValueForKey(QStringLiteral("imageScale"));
    navigator->setNilValueForKey(QStringLiteral("imageCenter"));
    navigator->setNilValueForKey(QStringLiteral("other"));
    EXPECT_EQ(navigator->imageScale(), 1.0);
    EXPECT_EQ(navigator->imageCenter(), QPointF(0, 0));
}

TEST(Navigator, DrawsThePictureAndTheVisiblePart) {
    VOImageNavigationView navigator;
    navigator.resize(200, 200);
    navigator.setImageSize(QSizeF(4000, 3000));
    navigator.setViewSize(QSizeF(1000, 750));
    navigator.setImageScale(0.5); // the visible part is half the image
    QImage thumb(40, 30, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    navigator.setThumbnail(thumb);
    const QImage drawn = renderOf(navigator);
    // Above the image rectangle (y down: rows 0..24) nothing; in the frame white over the picture.
    EXPECT_EQ(drawn.pixelColor(100, 5).alpha(), 0);
    const QColor inFrame = drawn.pixelColor(100, 100);
    const QColor outsideFrame = drawn.pixelColor(10, 100);
    EXPECT_GT(inFrame.alpha(), 0);
    EXPECT_GT(inFrame.green(), outsideFrame.green()); // lightened by the white frame
    EXPECT_GT(outsideFrame.red(), outsideFrame.green()); // the red thumbnail at half opacity
}

// ---- Overlay and framed square ----

TEST(ShadowedView, DarkensOnlyTheSidesThatAreOn) {
    VOShadowedView overlay;
    overlay.resize(400, 300);
    overlay.setLeft(false);
    overlay.setRight(false);
    const QImage drawn = renderOf(overlay);
    const int topEdge = drawn.pixelColor(200, 0).alpha();
    const int bottomEdge = drawn.pixelColor(200, 299).alpha();
    const int leftEdge = drawn.pixelColor(0, 150).alpha();
    const int rightEdge = drawn.pixelColor(399, 150).alpha();
    const int middle = drawn.pixelColor(200, 150).alpha();
    EXPECT_GT(topEdge, 40);
    EXPECT_GT(bottomEdge, 40);
    EXPECT_LT(leftEdge, 5);
    EXPECT_LT(rightEdge, 5);
    EXPECT_LT(middle, 5);
    // The shadow fades inwards.
    EXPECT_GT(topEdge, drawn.pixelColor(200, 10).alpha());
    // All four on: the left edge darkens too.
    overlay.setLeft(true);
    EXPECT_GT(renderOf(overlay).pixelColor(0, 150).alpha(), 40);
    // The drop border: 5 points of white.
    overlay.setDropBorderWidth(5);
    const QImage bordered = renderOf(overlay);
    EXPECT_EQ(bordered.pixelColor(2, 150), QColor(Qt::white));
    EXPECT_LT(bordered.pixelColor(8, 150).red(), 250);
}

TEST(ImageSourceView, ShowsTheCentreSquareOnACard) {
    EXPECT_EQ(VOImageSourceView::sourceSquare(QSizeF(300, 200)), QRectF(52, 2, 196, 196));
    VOImageSourceView view;
    view.resize(100, 100);
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 50; ++x) image.setPixelColor(x, y, Qt::red); // left strip, cut away
    view.setImage(image);
    const QImage drawn = renderOf(view);
    EXPECT_EQ(drawn.pixelColor(50, 50), QColor(Qt::blue));
    EXPECT_EQ(drawn.pixelColor(10, 50), QColor(Qt::blue)); // the red strip is outside the square
    EXPECT_EQ(drawn.pixelColor(5, 50), QColor(Qt::white)); // the card
}

} // namespace

#include "NavigatorStripTest.moc"
