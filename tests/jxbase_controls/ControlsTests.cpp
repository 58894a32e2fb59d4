// The custom controls: translucent button, sliders, separator, drop view, clickable fields, the
// row-dragging array controller and the outline view's Delete keys.
#include "FEDropView.h"
#include "FETexturedSlider.h"
#include "FETranslucentButton.h"
#include "FEVibrantView.h"
#include "JXClickableImageView.h"
#include "JXClickableTextField.h"
#include "JXDndArrayController.h"
#include "JXHudSeparator.h"
#include "JXSlider.h"
#include "NSOutlineViewPlusCocoaBindingsDeleteKey.h"

#include "platform/core/BindingRegistry.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/ui/TreeController.h"
#include "platform/ui/WindowMetrics.h"
#include "tests/support/TestSupport.h"

#include <QListView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records the messages a control sends to its delegate or target.
class Recorder : public QObject {
    Q_OBJECT
public:
    // Each message appends to this list in call order, so checks compare the whole sequence.
    QStringList calls;
    // What dropViewDraggingEntered returns; 0 refuses the drag.
    int operation = 0;
    // What dropViewPerformDragOperation returns.
    bool performAnswer = true;
    // Q_INVOKABLE puts these messages in the meta-object system, so controls can call them by
    // name.
    Q_INVOKABLE void sliderDidStartMoving(JXSlider*) { calls << "start"; }
    Q_INVOKABLE void sliderDidStopMoving(JXSlider*) { calls << "stop"; }
    Q_INVOKABLE void sliderDidReceiveDoubleClick(JXSlider*) { calls << "double"; }
    Q_INVOKABLE int dropViewDraggingEntered(FEDropView*, const QMimeData*) {
        calls << "entered";
        return operation;
    }
    Q_INVOKABLE bool dropViewPerformDragOperation(FEDropView*, const QMimeData*) {
        calls << "perform";
        return performAnswer;
    }
    // Records the sender's class name, which shows which control fired the action.
    Q_INVOKABLE void clicked(QObject* sender) { calls << sender->metaObject()->className(); }
};

// A delegate without the double-click message.
class StartStopRecorder : public QObject {
    Q_OBJECT
public:
    // Lacks sliderDidReceiveDoubleClick, so a slider with this delegate must fall back to its
    // plain click handling.
    QStringList calls;
    Q_INVOKABLE void sliderDidStartMoving(JXSlider*) { calls << "start"; }
    Q_INVOKABLE void sliderDidStopMoving(JXSlider*) { calls << "stop"; }
};

QRgb pixelAt(QWidget& widget, int x, int y) {
    // Renders the widget afresh on each call, so a read reflects its current state; ARGB32 makes
    // the result comparable with qRgb values.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

} // namespace

TEST(FETranslucentButtonTest, OverlayOnlyWhileThePointerIsOver) {
    QWidget window;
    window.resize(200, 100);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    auto* button = new FETranslucentButton(&window);
    button->setGeometry(20, 20, 100, 40);
    button->setOverlayColor(QColor(0, 200, 0));
    button->setOverlayHighlightColor(QColor(200, 0, 0));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Without hover the button draws nothing, so the black window shows through.
    EXPECT_EQ(pixelAt(*button, 50, 20), qRgb(0, 0, 0)); // no bezel at all
    // Both button arguments are NoButton, making this a bare hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 20), button->mapToGlobal(QPointF(50, 20)), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(button, &move);
    EXPECT_TRUE(button->isMouseOver());
    EXPECT_EQ(pixelAt(*button, 50, 20), qRgb(0, 200, 0));
    EXPECT_EQ(pixelAt(*button, 0, 0), qRgb(0, 200, 0)); // no border colour: only the fill
    // While pressed, the highlight colour replaces the overlay colour.
    button->setDown(true);
    EXPECT_EQ(pixelAt(*button, 50, 20), qRgb(200, 0, 0));
    button->setDown(false);

    // A border colour strokes a line around the overlay.
    button->setOverlayBorderColor(QColor(0, 0, 255));
    // The top row is now the border line, while the inside keeps the overlay fill.
    EXPECT_EQ(pixelAt(*button, 50, 0), qRgb(0, 0, 255));
    EXPECT_EQ(pixelAt(*button, 50, 20), qRgb(0, 200, 0));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(button->isMouseOver());
    EXPECT_EQ(pixelAt(*button, 50, 20), qRgb(0, 0, 0));
}

TEST(FETranslucentButtonTest, TitleAndImagePlacement) {
    FETranslucentButton button;
    button.resize(120, 40);
    button.setIcon(QIcon(QPixmap(16, 16)));
    button.setIconSize(QSize(16, 16));
    button.setContentPadding(QSizeF(4, 2));
    button.setImageOffset(QSizeF(3, 1));
    button.setTitleOffset(QSizeF(24, 0));
    button.setText(QStringLiteral("Title"));
    // Image x is padding 4 plus offset 3; y centres 16 in 40 at 12, then adds offset 1 and padding
    // 2.
    EXPECT_EQ(button.imageRectForBounds(QRectF(0, 0, 120, 40)), QRectF(7, 12 + 1 + 2, 16, 16));
    const QRectF title = button.titleRectForBounds(QRectF(0, 0, 120, 40));
    EXPECT_EQ(title.x(), 24);
    // The title starts at the title offset and ends at the right padding: 120 - 4 - 24 = 92.
    EXPECT_EQ(title.width(), 120 - 4 - 24);
    EXPECT_DOUBLE_EQ(title.y(), std::round(20 - title.height() / 2) + 2);

    // Without title clipping the button reports a negative intrinsic width; with it, the width is
    // padding plus the title's advance plus the title offset.
    EXPECT_LT(button.intrinsicContentWidth(), 0);
    button.setClipsTitle(true);
    EXPECT_DOUBLE_EQ(button.intrinsicContentWidth(),
                     4 + QFontMetricsF(button.font()).horizontalAdvance(QStringLiteral("Title")) + 24);
}

TEST(FETexturedSliderTest, ScrollWheelMovesTheValue) {
    struct Case {
        double value, minimum, maximum, length, dx, dy, expected;
    };
    // Vertical scroll adds (maximum - minimum) * dy / length and horizontal scroll subtracts the
    // same with dx: 100 * 10 / 200 = 5 gives 55 or 45, and 2 * 25 / 100 = 0.5.
    const Case cases[] = {
        {50, 0, 100, 200, 0, 10, 55}, {50, 0, 100, 200, 10, 0, 45},
        {0, -1, 1, 100, 0, 25, 0.5},  {50, 50, 50, 200, 0, 10, 50}, // a zero range leaves the value alone
        {5, 0, 10, 0, 0, 10, 5},                                    // so does a zero length
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(FETexturedSlider::scrolledValue(c.value, c.minimum, c.maximum, c.length, c.dx, c.dy),
                         c.expected);

    FETexturedSlider slider;
    slider.resize(200, 20);
    slider.setMaxValue(100);
    slider.setDoubleValue(50);
    Recorder target;
    slider.setTarget(&target);
    slider.setAction("clicked");
    // An angle delta of 1200 lands on 55, the same result as dy 10 on this 200-wide slider, and
    // sends the action to the target.
    QWheelEvent wheel(QPointF(100, 10), QPointF(100, 10), QPoint(), QPoint(0, 1200), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 55);
    EXPECT_EQ(target.calls, QStringList{"FETexturedSlider"});
    // The limits apply.
    QWheelEvent far(QPointF(100, 10), QPointF(100, 10), QPoint(), QPoint(0, 120000), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    // A delta a hundred times larger would overshoot to 550 and is held at the maximum.
    QApplication::sendEvent(&slider, &far);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 100);
}

TEST(FETexturedSliderTest, ImagesLoadAndKnobFollowsTheValue) {
    const auto& images = FETexturedSlider::images();
    // The assertion stops here if the off knob failed to load, since every later check measures
    // against the knob images.
    ASSERT_FALSE(images.knobOff.isNull()) << "texturedSliderKnobOff missing from the JXBaseResources bundle";
    EXPECT_FALSE(images.knobOn.isNull());
    EXPECT_FALSE(images.left.isNull());
    EXPECT_FALSE(images.middle.isNull());
    EXPECT_FALSE(images.right.isNull());
    const QSizeF knob = images.knobOff.deviceIndependentSize();

    FETexturedSlider slider;
    slider.resize(200, 21);
    slider.setMinValue(0);
    slider.setMaxValue(100);
    for (double value : {0.0, 25.0, 100.0}) {
        slider.setDoubleValue(value);
        const QRectF r = slider.knobRect();
        // The knob travels the width minus its own width, rounded to whole pixels: at 25 that is
        // round(0.25 * (200 - knob width)).
        EXPECT_DOUBLE_EQ(r.x(), std::round(value / 100 * (200 - knob.width())));
        EXPECT_EQ(r.size(), knob);
    }
    // The knob is drawn where knobRect says.
    slider.setDoubleValue(0);
    const QImage image = slider.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint centre = slider.knobRect().center().toPoint();
    // The pixel at the knob's centre must equal the middle pixel of the off-state knob image.
    EXPECT_EQ(image.pixel(centre),
              images.knobOff.convertToFormat(QImage::Format_ARGB32)
                  .pixel(static_cast<int>(knob.width() / 2), static_cast<int>(knob.height() / 2)));
}

TEST(JXSliderTest, DoubleClickGoesToTheDelegateWithoutMovingTheKnob) {
    JXSlider slider;
    slider.resize(200, 30);
    slider.setRange(0, 100);
    slider.setValue(30);
    Recorder delegate;
    slider.setDelegate(&delegate);
    // Far from the knob at value 30, so a plain press track-clicks the value.
    const QPoint far(190, 15);

    auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, QPointF(far), slider.mapToGlobal(QPointF(far)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(&slider, &event);
    };
    // A double click arrives as press, release, double-click press, release.
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    // The first click may move the value; the double click that follows must leave this value
    // alone.
    const int afterFirstClick = slider.value();
    delegate.calls.clear();
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    // The double click is bracketed by start and stop, with no tracking in between.
    EXPECT_EQ(delegate.calls, (QStringList{"start", "double", "stop"}));
    EXPECT_EQ(slider.value(), afterFirstClick);

    // A delegate without the double-click message gets a plain click-track.
    StartStopRecorder plain;
    slider.setDelegate(&plain);
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    // The first click and the double click each become an ordinary start and stop pair.
    EXPECT_EQ(plain.calls, (QStringList{"start", "stop", "start", "stop"}));
}

TEST(JXHudSeparatorTest, DrawsALightAndADarkLine) {
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    window.setPalette(palette);
    window.resize(100, 20);
    auto* separator = new JXHudSeparator(&window);
    separator->setGeometry(0, 0, 100, 10);
    // Grabbing the window includes its grey fill behind the separator.
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int lighter = 0, darker = 0;
    // Column 50 is scanned over the separator's 10 rows; every other row must stay at the
    // background grey.
    for (int y = 0; y < 10; ++y) {
        const int g = qGray(image.pixel(50, y));
        if (g > 128) ++lighter;
        if (g < 128) ++darker;
    }
    EXPECT_EQ(lighter, 1);
    EXPECT_EQ(darker, 1);
    // The dark line lies directly above the light one.
    for (int y = 1; y < 10; ++y) {
        if (qGray(image.pixel(50, y)) > 128) {
            EXPECT_LT(qGray(image.pixel(50, y - 1)), 128);
        }
    }
}

TEST(FEDropViewTest, DraggingStateIsPostedOnChangeOnly) {
    FEDropView view;
    int posts = 0;
    const void* object = nullptr;
    auto& centre = vorla::NotificationCenter::defaultCenter();
    const auto token = centre.addObserver(FEDropViewDropDraggingChangedNotification, nullptr,
                                          [&](const vorla::Notification& n) {
                                              ++posts;
                                              object = n.object;
                                          });
    // The repeated true posts nothing; true and then false post twice.
    view.setDragging(true);
    view.setDragging(true);
    view.setDragging(false);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(object, &view);

    QMimeData data;
    // No delegate: no operation and no dragging.
    EXPECT_EQ(view.draggingEntered(&data), 0);
    EXPECT_FALSE(view.isDragging());
    EXPECT_FALSE(view.performDragOperation(&data));

    Recorder delegate;
    view.setDelegate(&delegate);
    // A zero operation from the delegate refuses the drag, so dragging stays off.
    delegate.operation = 0; // refused
    EXPECT_EQ(view.draggingEntered(&data), 0);
    EXPECT_FALSE(view.isDragging());
    delegate.operation = Qt::CopyAction;
    EXPECT_EQ(view.draggingEntered(&data), int(Qt::CopyAction));
    EXPECT_TRUE(view.isDragging());
    view.draggingExited();
    EXPECT_FALSE(view.isDragging());
    view.draggingEntered(&data);
    // A performed drop clears dragging too.
    EXPECT_TRUE(view.performDragOperation(&data));
    EXPECT_FALSE(view.isDragging());
    EXPECT_EQ(delegate.calls, (QStringList{"entered", "entered", "entered", "perform"}));
    // Four posts after the first two: on at the copy entry, off at exit, on again, off at perform;
    // the refused entries change nothing.
    EXPECT_EQ(posts, 6);
    centre.removeObserver(token);
}

TEST(FEDropViewTest, FrameLeavesTheLargerInsetsFree) {
    QWidget window;
    window.resize(300, 200);
    auto* view = new FEDropView(&window);
    view->setGeometry(0, 0, 300, 200);
    // The view's own top inset is 10 and the window's is 22.
    view->setContentInsets(QMargins(0, 10, 0, 0));               // top 10
    vorla::ui::setContentInsets(&window, QMargins(0, 22, 0, 0)); // the window's: top 22
    EXPECT_EQ(view->windowContentInsets(), QMargins(0, 22, 0, 0));
    // The larger inset wins, and the frame sits one pixel inside: top 22 + 1, x 1, 300 - 2 wide
    // and 200 - 22 - 2 high.
    EXPECT_EQ(view->dragFrameRect(), QRectF(1, 23, 298, 176));

    // Without the window's insets the view's own apply.
    vorla::ui::setContentInsets(&window, QMargins());
    // Top is 10 + 1 and height 200 - 10 - 2.
    EXPECT_EQ(view->dragFrameRect(), QRectF(1, 11, 298, 188));

    // Drawn only while dragging, in (0.649, 0.788, 1.0).
    auto isFrame = [&](int x, int y) {
        const QRgb p = view->grab().toImage().pixel(x, y);
        // Those fractions times 255 are about 166, 201 and 255, allowing 1 for rounding in red and
        // green.
        return std::abs(qRed(p) - 166) <= 1 && std::abs(qGreen(p) - 201) <= 1 && qBlue(p) == 255;
    };
    EXPECT_FALSE(isFrame(150, 11));
    view->setDragging(true);
    EXPECT_TRUE(isFrame(150, 11));
    EXPECT_TRUE(isFrame(1, 100));
    // Only the outline is drawn, so the inside at (150, 100) has no frame colour.
    EXPECT_FALSE(isFrame(150, 100));
    view->setDragging(false);
}

TEST(ClickableControlsTest, ActionFiresOnPressOnlyWithTargetAndAction) {
    Recorder target;
    JXClickableTextField field;
    JXClickableImageView image;
    // Clicking with neither target nor action set must do nothing.
    for (QWidget* widget : {static_cast<QWidget*>(&field), static_cast<QWidget*>(&image)}) {
        widget->resize(50, 20);
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(5, 5));
    }
    field.setTarget(&target);
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5, 5)); // no action
    field.setAction("clicked");
    image.setAction("clicked"); // no target
    // The field with a target but no action and the image with an action but no target both stay
    // silent.
    QTest::mousePress(&image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(target.calls.isEmpty());
    // Only a press is sent, so the action fires on press without waiting for a release.
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(target.calls, QStringList{"JXClickableTextField"});
    image.setTarget(&target);
    QTest::mousePress(&image, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(target.calls, (QStringList{"JXClickableTextField", "JXClickableImageView"}));
}

TEST(FEVibrantViewTest, FillsWithItsBackgroundColour) {
    FEVibrantView view;
    view.resize(20, 20);
    // The default background is white.
    EXPECT_EQ(view.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(QColor(view.grab().toImage().pixel(10, 10)), QColor(Qt::white));
    view.setBackgroundColor(QColor(10, 20, 30));
    EXPECT_EQ(QColor(view.grab().toImage().pixel(10, 10)), QColor(10, 20, 30));
}

TEST(JXDndArrayControllerTest, MovedIndexes) {
    struct Case {
        std::set<qint64> indexes;
        quint64 target;
        std::set<qint64> expected;
    };
    // The result is where the moved rows land: the target minus the selected rows above it, then
    // consecutive; {1, 3} to 2 has one row above, landing at 1 and 2, and {0, 2, 4} to 5 loses
    // three, landing at 2, 3 and 4.
    const Case cases[] = {
        {{0, 1}, 4, {2, 3}}, {{3}, 0, {0}}, {{1, 3}, 2, {1, 2}}, {{4}, 5, {4}}, {{0, 2, 4}, 5, {2, 3, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JXDndArrayController::movedIndexes(c.indexes, c.target), c.expected);
}

TEST(JXDndArrayControllerTest, MovesArrangedObjects) {
    struct Case {
        std::set<qint64> indexes;
        quint64 target;
        QStringList order;
        std::set<qint64> answer;
    };
    const Case cases[] = {
        {{0, 1}, 4, {"c", "d", "a", "b", "e"}, {2, 3}},
        {{3}, 0, {"d", "a", "b", "c", "e"}, {0}},
        {{1, 3}, 5, {"a", "c", "e", "b", "d"}, {3, 4}},
        {{1, 9}, 0, {"b", "a", "c", "d", "e"}, {0}}, // an index outside the objects is left out
        {{2}, 99, {"a", "b", "d", "e", "c"}, {4}},   // a target past the end is the end
    };
    for (const Case& c : cases) {
        JXDndArrayController controller;
        controller.setContent({"a", "b", "c", "d", "e"});
        // The return value gives the moved objects' new indexes.
        EXPECT_EQ(controller.moveObjectsInArrangedObjectsFromIndexes(c.indexes, c.target), c.answer);
        QStringList order;
        for (const QVariant& v : controller.arrangedObjects())
            order << v.toString();
        EXPECT_EQ(order, c.order);
    }
}

TEST(JXDndArrayControllerTest, DragsFromItsOwnTableMoveAndOthersAreRefused) {
    JXDndArrayController controller;
    QListView table;
    controller.setTableView(&table);
    controller.setContent({"a", "b", "c", "d", "e"});
    // Attaching a table makes the controller its model and turns on extended selection.
    EXPECT_EQ(table.model(), &controller);
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::ExtendedSelection);

    // writeRows puts both the move and the copy format on the data.
    std::unique_ptr<QMimeData> rows(controller.writeRows({0, 1}));
    ASSERT_TRUE(rows->hasFormat(MOVED_ROWS_TYPE));
    ASSERT_TRUE(rows->hasFormat(COPIED_ROWS_TYPE));
    EXPECT_EQ(JXDndArrayController::decodeIndexSet(rows->data(MOVED_ROWS_TYPE), 5), (std::set<qint64>{0, 1}));
    int retargeted = -1;
    // Rows from its own table validate as a move, and the drop row comes back unchanged as 4.
    EXPECT_EQ(controller.validateDrop(rows.get(), 4, &retargeted), Qt::MoveAction);
    EXPECT_EQ(retargeted, 4);

    EXPECT_TRUE(controller.acceptDrop(rows.get(), 4));
    EXPECT_EQ(controller.arrangedObjects(), (QVariantList{"c", "d", "a", "b", "e"}));
    // After the drop the moved objects are selected, both in the controller and in the table's
    // selection model.
    EXPECT_EQ(controller.selectionIndexes(), (std::set<qint64>{2, 3}));
    EXPECT_EQ(table.selectionModel()->selectedIndexes().size(), 2);

    // A negative drop row counts as 0.
    std::unique_ptr<QMimeData> last(controller.writeRows({4}));
    EXPECT_TRUE(controller.acceptDrop(last.get(), -3));
    EXPECT_EQ(controller.arrangedObjects().first().toString(), "e");

    // Foreign content: validation offers a copy, but the drop is refused.
    QMimeData foreign;
    foreign.setData(MOVED_ROWS_TYPE, JXDndArrayController::encodeIndexSet({0}));
    EXPECT_EQ(controller.validateDrop(&foreign, 1), Qt::CopyAction);
    // Data carrying the move format but not written by this controller is offered a copy, yet
    // accepting it fails; rows from another controller fail too, so all 5 objects remain.
    EXPECT_FALSE(controller.acceptDrop(&foreign, 1));
    JXDndArrayController other;
    other.setContent({"x"});
    std::unique_ptr<QMimeData> otherRows(other.writeRows({0}));
    EXPECT_FALSE(controller.acceptDrop(otherRows.get(), 0));
    EXPECT_EQ(controller.arrangedObjects().size(), 5);
}

TEST(JXDndArrayControllerTest, IndexSetReaderRefusesMalformedData) {
    // Each case must fail: empty data, data that is not a property list, an index past the 5 rows,
    // a negative index, a string, a map instead of a list, and a repeated index.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a property list"),
        JXDndArrayController::encodeIndexSet({0, 7}), // 7 is out of range for 5 rows
        vorla::plist::write(QVariantList{-1}),
        vorla::plist::write(QVariantList{"0"}),
        vorla::plist::write(QVariantMap{{"a", 1}}),
        vorla::plist::write(QVariantList{1, 1}),
    };
    for (const QByteArray& data : cases)
        EXPECT_FALSE(JXDndArrayController::decodeIndexSet(data, 5).has_value());
    // An encoded empty set decodes to an empty set, not to a failure.
    EXPECT_EQ(JXDndArrayController::decodeIndexSet(JXDndArrayController::encodeIndexSet({}), 5),
              std::set<qint64>{});
}

TEST(OutlineDeleteKeyTest, DeleteKeysRemoveThroughABoundTreeController) {
    QStandardItemModel model;
    for (const char* name : {"one", "two", "three"})
        model.appendRow(new QStandardItem(name));
    NSOutlineViewPlusCocoaBindingsDeleteKey outline;
    outline.setModel(&model);
    // The tree controller shares the outline's model and selection model.
    vorla::ui::TreeController tree(&model, outline.selectionModel());
    QObject unboundColumn, boundColumn;
    outline.addTableColumn(&unboundColumn);
    outline.addTableColumn(&boundColumn);
    // Only the second column is bound, and to the tree controller.
    vorla::BindingRegistry::bind(&boundColumn, QStringLiteral("value"), &tree,
                                 QStringLiteral("arrangedObjects.name"));

    int removedBy = 0;
    // Each removal made through a key reports the outline as its sender.
    QObject::connect(&tree, &vorla::ui::TreeController::removed, [&](QObject* sender, int) {
        EXPECT_EQ(sender, &outline);
        ++removedBy;
    });
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        // Selecting row 0 each time means Delete removes "one" and Backspace then removes "two",
        // leaving "three".
        outline.selectionModel()->select(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
        const int before = model.rowCount();
        QTest::keyClick(&outline, key);
        EXPECT_EQ(model.rowCount(), before - 1) << key;
    }
    EXPECT_EQ(removedBy, 2);
    EXPECT_EQ(model.item(0)->text(), "three");

    // Other keys go to the tree view.
    QTest::keyClick(&outline, Qt::Key_A);
    EXPECT_EQ(model.rowCount(), 1);

    // Columns bound to something other than a tree controller: the key goes to the tree view.
    JXDndArrayController arrayController;
    // The first column is now bound to an array controller; with that binding, Delete falls
    // through to the tree view and removes nothing, even though the second column is still bound
    // to the tree controller.
    vorla::BindingRegistry::bind(&unboundColumn, QStringLiteral("value"), &arrayController,
                                 QStringLiteral("name"));
    outline.selectionModel()->select(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&outline, Qt::Key_Delete);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(removedBy, 2);
}

#include "ControlsTests.moc"
