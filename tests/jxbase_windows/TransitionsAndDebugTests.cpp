// View-controller transitions, item descriptions, bound table content, equal-width segments,
// the log-filter window controller, a vertical splitter's divider and the bundled artwork.

#include "CALayer+JXBase.h"
#include "FEBasicViewController.h"
#include "JXLogFilterWindowController.h"
#include "NSBundle+QuorBase.h"
#include "NSCursor+JXBase.h"
#include "NSSegmentedControl+JXBase.h"
#include "NSSplitView+JXBase.h"
#include "NSTableView+JXBase.h"
#include "NSViewController+JXBase.h"
#include "platform/core/BindingRegistry.h"
#include "platform/core/Bundle.h"
#include "tests/support/TestSupport.h"

#include <QGraphicsEffect>
#include <QGraphicsRectItem>
#include <QHBoxLayout>
#include <QImage>
#include <QParallelAnimationGroup>
#include <QSplitter>
#include <QStringListModel>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Sliding left starts the incoming frame one parent width to the right and ends the outgoing one a
// width to the left. A vertical shift is added to the horizontal one. Crossfade alone, or bits
// with no meaning, leave both frames at own, with no slide.
TEST(ViewControllerTransition, FramesForEachSlide) {
    const QRect parent(0, 0, 300, 200);
    const QRect own(0, 0, 300, 200);
    const struct {
        unsigned options;
        QRect incomingStart, outgoingEnd;
        bool slides;
    } cases[] = {
        {JXViewControllerTransitionSlideLeft, {300, 0, 300, 200}, {-300, 0, 300, 200}, true},
        {JXViewControllerTransitionSlideRight, {-300, 0, 300, 200}, {300, 0, 300, 200}, true},
        // Right wins over left; the vertical shift adds to the horizontal one.
        {JXViewControllerTransitionSlideRight | JXViewControllerTransitionSlideLeft,
         {-300, 0, 300, 200},
         {300, 0, 300, 200},
         true},
        {JXViewControllerTransitionSlideDown, {0, -200, 300, 200}, {0, 200, 300, 200}, true},
        {JXViewControllerTransitionSlideUp, {0, 200, 300, 200}, {0, -200, 300, 200}, true},
        {JXViewControllerTransitionSlideLeft | JXViewControllerTransitionSlideUp,
         {300, 200, 300, 200},
         {-300, -200, 300, 200},
         true},
        {JXViewControllerTransitionCrossfade, own, own, false},
        {0x4, own, own, false}, // other bits are ignored
    };
    for (const auto& c : cases) {
        const JXTransitionFrames f = jx_transitionFrames(parent, own, own, c.options);
        EXPECT_EQ(f.incomingStart, c.incomingStart) << c.options;
        EXPECT_EQ(f.outgoingEnd, c.outgoingEnd) << c.options;
        EXPECT_EQ(f.incomingEnd, own) << c.options;
        EXPECT_EQ(f.slides, c.slides) << c.options;
    }
}

TEST(ViewControllerTransition, SlideLeftWithCrossFadeEndState) {
    FEBasicViewController parent, from, to;
    from.setParent(&parent);
    parent.view()->setGeometry(0, 0, 300, 200);
    from.view()->setParent(parent.view());
    from.view()->setGeometry(0, 0, 300, 200);
    to.view()->setGeometry(0, 0, 300, 200);
    parent.view()->show();

    bool animationsRan = false, completed = false;
    // The hook receives the animation group before it runs, and the test expects four animations
    // in it for a slide plus a crossfade. The completion runs once the group has finished.
    jx_transitionFromViewController(
        &parent, &from, &to, 0.05, std::nullopt,
        JXViewControllerTransitionSlideLeft | JXViewControllerTransitionCrossfade,
        [&](QParallelAnimationGroup& group) { animationsRan = group.animationCount() == 4; },
        [&] { completed = true; });
    // At the start the incoming view waits to the right, transparent, inside the parent.
    EXPECT_EQ(to.view()->parentWidget(), parent.view());
    // The incoming view is placed at its start frame synchronously, before any animation time
    // passes.
    EXPECT_EQ(to.view()->geometry(), QRect(300, 0, 300, 200));
    EXPECT_TRUE(animationsRan);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return completed; }));
    EXPECT_EQ(to.view()->geometry(), QRect(0, 0, 300, 200));
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(to.view()->graphicsEffect())->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(from.view()->graphicsEffect())->opacity(), 0.0);
    EXPECT_EQ(from.view()->geometry(), QRect(-300, 0, 300, 200));
    // At the end, the outgoing view is detached from the parent's view and its controller from the
    // parent controller, so the test deletes that view itself.
    EXPECT_EQ(from.view()->parentWidget(), nullptr);
    EXPECT_EQ(from.parent(), nullptr);
    EXPECT_NE(to.parent(), &parent); // the incoming controller is not made a child
    delete from.view();
}

TEST(ItemDescription, ListsGeometryLineByLine) {
    QGraphicsRectItem item(QRectF(0, 0, 40, 20));
    item.setPos(5, 6);
    item.setTransformOriginPoint(20, 10);
    item.setScale(2);
    const QStringList lines = jx_description(&item).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("QGraphicsItem (0x")));
    EXPECT_EQ(lines[1], QStringLiteral("position=(5.000000, 6.000000)"));
    const QRectF b = item.boundingRect(); // the bounds include the pen
    // The bounds line uses "%f", so the expected text is built from the same rectangle with the
    // same format.
    EXPECT_EQ(lines[3], QString::asprintf("bounds size=(%f %f)", b.width(), b.height()));
    EXPECT_EQ(lines[4].left(13), QStringLiteral("anchor point="));
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("s=2.000000")));
    // The last line describes a transform with no translation or rotation and a scale of 1.
    EXPECT_EQ(lines[6],
              QStringLiteral("subl-transform: t=[0.000000 0.000000 0.000000], r=0.000000, s=1.000000"));
    // A null item gives an empty description.
    EXPECT_TRUE(jx_description(nullptr).isEmpty());
}

// Exposes a constant "rows" property that the binding registry can read as the table's content.
class ContentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
public:
    QVariantList rows() const { return {1, 2, 3}; }
};

TEST(TableBoundContent, ReadsTheContentBinding) {
    QTableView table;
    // A table with no "content" binding gives an invalid QVariant.
    EXPECT_FALSE(jx_boundContent(&table).isValid());
    ContentModel model;
    vorla::BindingRegistry::bind(&table, QStringLiteral("content"), &model, QStringLiteral("rows"));
    EXPECT_EQ(jx_boundContent(&table).toList(), (QVariantList{1, 2, 3}));
    // Removes the table's bindings before the stack objects go away, so the registry keeps no
    // pointer to them.
    vorla::BindingRegistry::unbindAll(&table);
}

TEST(SegmentedControl, SegmentsTakeTheWidestLabel) {
    QWidget control;
    auto* layout = new QHBoxLayout(&control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QList<QToolButton*> segments;
    for (const char* label : {"A", "Much longer label", "Mid"}) {
        auto* b = new QToolButton(&control);
        b->setText(QString::fromLatin1(label));
        layout->addWidget(b);
        segments << b;
    }
    // The widest size hint is read before resizing; every segment is then made this wide.
    const int widest = segments[1]->sizeHint().width();
    jx_sizeToFitWithSameWidthSegments(&control);
    for (auto* b : segments)
        EXPECT_EQ(b->width(), widest) << b->text().toStdString();
    // With zero margins and spacing, three equal segments need at least three times the widest
    // width.
    EXPECT_GE(control.width(), 3 * widest);
    jx_sizeToFitWithSameWidthSegments(nullptr); // no crash
}

TEST(LogFilterWindowController, PlaceholdersKeepTheirAnswers) {
    JXLogFilterWindowController controller;
    EXPECT_EQ(JXLogFilterWindowController::windowNibName(), QStringLiteral("JXLogFilterWindow"));
    EXPECT_TRUE(controller.storedFilters().isEmpty());
    controller.setFilters({QStringLiteral("a")});
    // setFilters is not stored: filters stays empty and usesFilters stays false.
    EXPECT_TRUE(controller.filters().isEmpty());
    EXPECT_FALSE(controller.usesFilters());
    // These calls must simply return; no effect of them is checked.
    controller.updateFilters(nullptr);
    controller.observeValueForKeyPath(QStringLiteral("name"));
}

TEST(SplitterDivider, VerticalPanesUseHeights) {
    QSplitter splitter(Qt::Vertical);
    auto* top = new QWidget;
    auto* bottom = new QWidget;
    splitter.addWidget(top);
    splitter.addWidget(bottom);
    splitter.resize(200, 400);
    splitter.show();
    const QRect f = top->geometry();
    // In a vertical splitter the divider's position uses the top pane's y and height instead of x
    // and width.
    EXPECT_DOUBLE_EQ(jx_positionOfDividerAtIndex(&splitter, 0), f.y() + f.height() + splitter.handleWidth());
}

TEST(BundledArtwork, CloseButtonAndTranslateCursor) {
    auto bundle = jx_bundleNamed(QStringLiteral("JXBaseResources"));
    ASSERT_TRUE(bundle);
    const QImage close(bundle->pathForResource(QStringLiteral("HUDCloseButton"), QStringLiteral("png")));
    ASSERT_FALSE(close.isNull());
    EXPECT_EQ(qAlpha(close.pixel(0, 0)), 0);                   // round, transparent corners
    EXPECT_EQ(qAlpha(close.pixel(close.width() / 2, 3)), 255); // opaque disc
    const QImage cursorImage(bundle->pathForResource(QStringLiteral("translate"), QStringLiteral("png")));
    ASSERT_FALSE(cursorImage.isNull());
    EXPECT_EQ(cursorImage.size(), QSize(15, 15));
    EXPECT_EQ(qAlpha(cursorImage.pixel(7, 7)), 255); // the arrow crosses at the hot spot
    // The hot spot (7, 7) is the centre pixel of the 15 x 15 image, which is opaque.
    EXPECT_EQ(jx_translateCursor().hotSpot(), QPoint(7, 7));
}

} // namespace

#include "TransitionsAndDebugTests.moc"
