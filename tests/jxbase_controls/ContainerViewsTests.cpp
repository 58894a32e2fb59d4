// Nine-part backgrounds, the layout view, the stacked view and the background view's drag.
#include "JXBackgroundView.h"
#include "JXImageBackground.h"
#include "JXLayoutView.h"
#include "JXStackedLabelView.h"
#include "JXStackedView.h"

#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An image whose nine parts have distinct colours: the part in row r (0 top) and column c gets
// colour (40 + 60c, 40 + 60r, 200).
QImage gridImage(int w, int h, const std::array<int, 4>& cuts) {
    // Premultiplied ARGB matches the canvases below, so pixel() on a drawn canvas can be compared
    // directly with the fully opaque qRgb part colours.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Columns use a strict less-than but rows use less-or-equal, so with cuts {10, 12, 10,
            // 12} on 40x30 the columns are 10, 2 and 28 wide and the rows 11, 2 and 17 high; the
            // band tables below rest on this difference.
            const int c = x < cuts[0] ? 0 : (x < cuts[1] ? 1 : 2);
            const int r = y <= cuts[2] ? 0 : (y <= cuts[3] ? 1 : 2);
            image.setPixel(x, y, qRgb(40 + 60 * c, 40 + 60 * r, 200));
        }
    return image;
}

// Gives the exact colour gridImage paints into a part, so probes name the part they expect rather
// than a raw value.
QRgb partColour(int rowFromTop, int column) {
    return qRgb(40 + 60 * column, 40 + 60 * rowFromTop, 200);
}

// Fully transparent, so any pixel that drawing leaves untouched reads back as 0.
QImage blankCanvas(int w, int h) {
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    return canvas;
}

} // namespace

TEST(JXImageBackgroundTest, BandsFollowTheCuts) {
    struct Case {
        int w, h;
        std::array<int, 4> cuts;
        // Heights run bottom first: with the cuts {10, 12, 10, 12}, {17, 2, 11} means 17 bottom
        // rows, 2 middle rows and 11 top rows.
        std::array<int, 3> widths, heights; // left/middle/right, bottom/middle/top
    };
    // In the last case the row cuts -7 and 4 leave no top row, rows 0 to 4 in the middle and 5
    // rows at the bottom, so the heights are {5, 5, 0}.
    const Case cases[] = {
        {40, 30, {10, 12, 10, 12}, {10, 2, 28}, {17, 2, 11}},
        {72, 72, {20, 21, 50, 51}, {20, 1, 51}, {20, 1, 51}},
        // Cuts outside the image are clamped into it: no negative band.
        {20, 10, {30, 5, 20, 3}, {20, 0, 0}, {0, 0, 10}},
        {20, 10, {-4, 8, -7, 4}, {0, 8, 12}, {5, 5, 0}},
    };
    for (const Case& c : cases) {
        JXImageBackground background(gridImage(c.w, c.h, c.cuts), c.cuts);
        EXPECT_EQ(background.widths(), c.widths) << c.w << "x" << c.h;
        EXPECT_EQ(background.heights(), c.heights) << c.w << "x" << c.h;
        // Whatever the cuts, the three bands on each axis must add up to the whole image.
        EXPECT_EQ(background.widths()[0] + background.widths()[1] + background.widths()[2], c.w);
        EXPECT_EQ(background.heights()[0] + background.heights()[1] + background.heights()[2], c.h);
    }
}

TEST(JXImageBackgroundTest, StretchesEdgesAndCentreAndKeepsCorners) {
    const std::array<int, 4> cuts{10, 12, 10, 12};
    JXImageBackground background(gridImage(40, 30, cuts), cuts);
    // A 60x40 target from the 40x30 source leaves 60 - 10 - 28 = 22 for the middle column and 40 -
    // 11 - 17 = 12 for the middle row.
    const auto parts = background.partsForRect(QRectF(0, 0, 60, 40));
    ASSERT_EQ(parts.size(), 9u);
    for (const auto& part : parts) {
        if (part.row == 1 && part.column == 1) {
            EXPECT_EQ(part.destination, QRect(10, 11, 22, 12)); // middle 22 wide, 12 high
        }
        // Only the middle column stretches horizontally and only the middle row vertically, so
        // corners keep their source size on both axes.
        if (part.column != 1) {
            EXPECT_EQ(part.destination.width(), part.source.width());
        }
        if (part.row != 1) {
            EXPECT_EQ(part.destination.height(), part.source.height());
        }
    }

    QImage canvas = blankCanvas(60, 40);
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(background.drawInRect(painter, QRectF(0, 0, 60, 40)));
    }
    // Corners: top band 11 high, bottom band 17, left 10, right 28.
    struct Probe {
        int x, y, row, column;
    };
    // Each probe sits at the edge of a band: top band y 0 to 10, middle 11 to 22, bottom 23 to 39;
    // columns x 0 to 9, 10 to 31, 32 to 59.
    const Probe probes[] = {
        {0, 0, 0, 0},   {9, 10, 0, 0}, {10, 0, 0, 1},  {31, 10, 0, 1}, {32, 0, 0, 2},
        {59, 10, 0, 2}, {0, 11, 1, 0}, {20, 17, 1, 1}, {31, 22, 1, 1}, {59, 22, 1, 2},
        {0, 23, 2, 0},  {9, 39, 2, 0}, {20, 30, 2, 1}, {32, 23, 2, 2}, {59, 39, 2, 2},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(canvas.pixel(p.x, p.y), partColour(p.row, p.column)) << p.x << "," << p.y;
}

TEST(JXImageBackgroundTest, RefusesRectanglesSmallerThanTheFixedBands) {
    const std::array<int, 4> cuts{10, 12, 10, 12};
    JXImageBackground background(gridImage(40, 30, cuts), cuts);
    struct Case {
        QRectF rect;
        bool drawn;
    };
    // The smallest drawable size is the fixed bands plus one pixel for the stretched middle, so 39
    // wide and 29 high succeed, one pixel less fails, and empty or negative sizes fail as well.
    const Case cases[] = {
        {QRectF(0, 0, 38, 40), false},                                // needs 10 + 28 + 1
        {QRectF(0, 0, 39, 40), true},  {QRectF(0, 0, 60, 28), false}, // needs 17 + 11 + 1
        {QRectF(0, 0, 60, 29), true},  {QRectF(0, 0, 0, 0), false},   {QRectF(0, 0, -5, 50), false},
    };
    for (const Case& c : cases) {
        QImage canvas = blankCanvas(80, 60);
        {
            QPainter painter(&canvas);
            EXPECT_EQ(background.drawInRect(painter, c.rect), c.drawn)
                << c.rect.width() << "x" << c.rect.height();
        }
        if (!c.drawn) {
            // A refused draw must leave the canvas untouched rather than paint part of it.
            EXPECT_EQ(canvas.pixel(0, 0), 0u);
        }
    }
}

TEST(JXImageBackgroundTest, CentreSwitchAndOpacity) {
    const std::array<int, 4> cuts{10, 12, 10, 12};
    // The third argument turns the centre part off.
    JXImageBackground background(gridImage(40, 30, cuts), cuts, false);
    EXPECT_FALSE(background.drawsCenterRegion());
    QImage canvas = blankCanvas(60, 40);
    {
        QPainter painter(&canvas);
        background.drawInRect(painter, QRectF(0, 0, 60, 40));
    }
    EXPECT_EQ(canvas.pixel(20, 17), 0u);              // centre left alone
    EXPECT_EQ(canvas.pixel(20, 5), partColour(0, 1)); // the top edge is drawn
    background.setDrawsCenterRegion(true);
    QImage half = blankCanvas(60, 40);
    {
        QPainter painter(&half);
        background.drawInRect(painter, QRectF(0, 0, 60, 40), 0.5);
    }
    // Opacity 0.5 over an opaque source gives an alpha near 255 / 2.
    EXPECT_NEAR(qAlpha(half.pixel(20, 17)), 128, 2);
}

TEST(JXImageBackgroundTest, DrawsAtTheRectanglesOrigin) {
    const std::array<int, 4> cuts{10, 12, 10, 12};
    JXImageBackground background(gridImage(40, 30, cuts), cuts);
    QImage canvas = blankCanvas(80, 60);
    {
        QPainter painter(&canvas);
        EXPECT_TRUE(background.drawInRect(painter, QRectF(5.7, 8.9, 60, 40))); // truncated to (5, 8)
    }
    // The 60x40 rectangle starting at (5, 8) covers up to (64, 47); the pixels just past either
    // end stay transparent.
    EXPECT_EQ(canvas.pixel(4, 8), 0u);
    EXPECT_EQ(canvas.pixel(5, 8), partColour(0, 0));
    EXPECT_EQ(canvas.pixel(64, 47), partColour(2, 2));
    EXPECT_EQ(canvas.pixel(65, 47), 0u);
}

TEST(JXLayoutViewTest, ColumnsShareTheFreeWidth) {
    JXLayoutView view;
    view.resize(400, 300);
    view.setInterpaneSpace(10);
    // Free width is 400 - 100 - 4 * 10 = 260, with a space before each column and after the last,
    // split 1:3 into 65 and 195; offsets add widths and spaces, 10 + 100 + 10 = 120 and 120 + 65 +
    // 10 = 195.
    view.addColumnWithWidth(100, false);
    view.addColumnWithWidth(1, true);
    view.addColumnWithWidth(3, true);
    const QVariantList columns = view.columns();
    ASSERT_EQ(columns.size(), 3);
    const double widths[] = {100, 65, 195}, offsets[] = {10, 120, 195};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap c = columns[i].toMap();
        EXPECT_DOUBLE_EQ(c[JXColumnActualWidthKey].toDouble(), widths[i]);
        EXPECT_DOUBLE_EQ(c[JXColumnActualOffsetKey].toDouble(), offsets[i]);
    }
    // A hidden column takes part in nothing: the other two share its room.
    view.setVisible(false, 1);
    const QVariantMap third = view.columns()[2].toMap();
    // With column 1 hidden only three spaces count, so the free width is 400 - 100 - 3 * 10 = 270
    // and column 2 starts right after column 0.
    EXPECT_DOUBLE_EQ(third[JXColumnActualOffsetKey].toDouble(), 120);
    EXPECT_DOUBLE_EQ(third[JXColumnActualWidthKey].toDouble(), 270);
}

TEST(JXLayoutViewTest, PanesRunFromTheTopAndHideAndShow) {
    QWidget* top = new QWidget;
    QWidget* middle = new QWidget;
    QWidget* bottom = new QWidget;
    JXLayoutView view;
    view.resize(200, 250);
    view.setInterpaneSpace(10);
    view.addColumnWithWidth(1, true);
    view.addPane(top, 40, false, 0);
    view.addPane(middle, 1, true, 0);
    view.addPane(bottom, 3, true, 0);
    // A null pane still reserves its 20 pixels but gets no view entry in the column's pane list.
    view.addPane(nullptr, 20, false, 0);
    view.finishedAddingPanes();
    // Free height 250 - 10 - 40 - 20 - 4 * 10 = 140, shared 35 / 105.
    EXPECT_EQ(top->geometry(), QRect(10, 10, 180, 40));
    EXPECT_EQ(middle->geometry(), QRect(10, 60, 180, 35));
    EXPECT_EQ(bottom->geometry(), QRect(10, 105, 180, 105));
    EXPECT_EQ(top->parentWidget(), &view);
    EXPECT_FALSE(view.columns()[0].toMap()[JXColumnPanesKey].toList()[3].toMap().contains(JXPaneViewKey));

    // Hiding a pane detaches its widget by clearing its parent and hands its share to the
    // remaining flexible pane: 250 - 10 - 40 - 20 - 3 * 10 = 150.
    view.toggleVisibleColumn(0, 1);
    EXPECT_FALSE(view.isVisibleColumn(0, 1));
    EXPECT_EQ(middle->parentWidget(), nullptr);
    EXPECT_EQ(bottom->geometry(), QRect(10, 60, 180, 150)); // takes the whole free height
    view.setVisible(true, 0, 1);
    EXPECT_EQ(middle->parentWidget(), &view);

    // Hiding the whole column detaches every pane's widget, and showing it again reattaches them.
    view.setVisible(false, 0);
    EXPECT_EQ(top->parentWidget(), nullptr);
    EXPECT_EQ(bottom->parentWidget(), nullptr);
    view.setVisible(true, 0);
    EXPECT_EQ(top->parentWidget(), &view);

    // Column 3 does not exist, nor does pane 9 in column 0, so both calls throw.
    EXPECT_THROW(view.addPane(nullptr, 1, false, 3), vorla::Exception);
    EXPECT_THROW(view.isVisibleColumn(0, 9), vorla::Exception);
}

TEST(JXStackedViewTest, StacksItemsAndCollapses) {
    QWidget parent;
    parent.resize(300, 500);
    auto* stack = new JXStackedView(&parent);
    stack->resize(300, 10);
    auto* first = new QWidget;
    first->resize(10, 50);
    auto* second = new QWidget;
    second->resize(10, 30);
    // Each item is its label, its content at the content's own height and 4 more pixels, stacked
    // top down; the stack sets its own height to fit, replacing the 10 set above.
    stack->addViews({first, second}, {QStringLiteral("First"), QStringLiteral("Second")});
    ASSERT_EQ(stack->viewCount(), 2);
    const int L = static_cast<int>(stack->itemAtIndex(0)->labelView()->frameForLabel().height());
    EXPECT_GT(L, 0);
    EXPECT_EQ(stack->height(), L + 50 + 4 + L + 30 + 4);
    EXPECT_EQ(first->geometry(), QRect(0, L, 300, 50));
    EXPECT_EQ(second->geometry(), QRect(0, L + 50 + 4 + L, 300, 30));
    // Only items after the first draw a separator.
    EXPECT_FALSE(stack->itemAtIndex(0)->drawsSeparator());
    EXPECT_TRUE(stack->itemAtIndex(1)->drawsSeparator());

    // Collapsing removes the content height from the stack and detaches the content widget;
    // expanding restores both.
    stack->toggleViewAtIndex(0);
    EXPECT_TRUE(stack->isCollapsedAtIndex(0));
    EXPECT_EQ(stack->height(), L + 4 + L + 30 + 4);
    EXPECT_EQ(first->parentWidget(), nullptr);
    stack->toggleViewAtIndex(0);
    EXPECT_EQ(first->parentWidget(), stack);
    EXPECT_EQ(stack->height(), L + 50 + 4 + L + 30 + 4);

    // The stack follows its parent's width.
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Resizing the shown parent widens the stack and its contents to the new width.
    parent.resize(420, 500);
    EXPECT_EQ(stack->width(), 420);
    EXPECT_EQ(second->width(), 420);

    // Index 2 is one past the last item, and two views with one label are a count mismatch, so
    // both throw.
    EXPECT_THROW(stack->toggleViewAtIndex(2), vorla::Exception);
    EXPECT_THROW(stack->addViews({new QWidget, new QWidget}, {QStringLiteral("only one")}), vorla::Exception);
}

TEST(JXStackedViewTest, TriangleClickTogglesAndTextClickDoesNot) {
    JXStackedView stack;
    stack.resize(200, 10);
    auto* content = new QWidget;
    content->resize(10, 40);
    stack.addView(content, QStringLiteral("Label"));
    JXStackedLabelView* label = stack.itemAtIndex(0)->labelView();
    // The triangle is 9 wide at x 5, and the label text starts 5 pixels past it, at x 19.
    const QRectF triangle = label->frameForTriangle();
    EXPECT_EQ(triangle.x(), 5);
    EXPECT_EQ(triangle.width(), 9);
    const QRectF text = label->frameForLabel();
    EXPECT_EQ(text.x(), 19);

    // A click 20 pixels into the text must not collapse the item.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPointF(text.x() + 20, text.center().y()).toPoint());
    EXPECT_FALSE(stack.isCollapsedAtIndex(0));
    QTest::mouseClick(label, Qt::LeftButton, {}, triangle.center().toPoint());
    EXPECT_TRUE(stack.isCollapsedAtIndex(0));

    // Collapsed, the triangle points right; expanded, it points down.
    const int tx = static_cast<int>(triangle.x()), ty = static_cast<int>(triangle.y());
    auto grey = [&](int x, int y) { return qGray(label->grab().toImage().pixel(x, y)); };
    // Collapsed, the left edge at mid-height is dark while the upper right is light; once
    // expanded, that upper-right point turns dark.
    EXPECT_LT(grey(tx + 1, ty + 5), 170);
    EXPECT_GT(grey(tx + 7, ty + 2), 180);
    QTest::mouseClick(label, Qt::LeftButton, {}, triangle.center().toPoint());
    EXPECT_FALSE(stack.isCollapsedAtIndex(0));
    EXPECT_LT(grey(tx + 7, ty + 2), 170);
}

TEST(JXBackgroundViewTest, MoveableViewFollowsThePointerInsideTheWindow) {
    QWidget window;
    window.resize(300, 200);
    auto* view = new JXBackgroundView(&window);
    view->setGeometry(50, 50, 40, 30);
    view->setMoveable(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The press point stays under the pointer: each move shifts the view by how far the pointer
    // went from window point (60, 60).
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10)); // window (60, 60)
    auto drag = [&](QPoint windowPoint) {
        // Moves report no changed button but the left button held, as during a drag.
        QMouseEvent move(QEvent::MouseMove, view->mapFrom(&window, windowPoint),
                         window.mapToGlobal(windowPoint), Qt::NoButton, Qt::LeftButton, {});
        move.setTimestamp(0);
        QApplication::sendEvent(view, &move);
    };
    drag(QPoint(80, 70));
    EXPECT_EQ(view->geometry(), QRect(70, 60, 40, 30));
    // The pointer is clamped to the window, not the view's frame, so from (300, 70) the view moves
    // 240 to x 290 and can stick out of the window; likewise (0, 0) moves it by -60 to (-10, -10).
    drag(QPoint(500, 70)); // outside: clamped to x 300
    EXPECT_EQ(view->geometry(), QRect(290, 60, 40, 30));
    drag(QPoint(-50, -50)); // clamped to (0, 0)
    EXPECT_EQ(view->geometry(), QRect(-10, -10, 40, 30));
    drag(QPoint(100, 100)); // back inside: follows again
    EXPECT_EQ(view->geometry(), QRect(90, 90, 40, 30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, view->mapFrom(&window, QPoint(100, 100)));

    // Not moveable, or moving the window: the view stays.
    view->setMoveable(false);
    const QRect before = view->geometry();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(5, 5));
    drag(QPoint(200, 150));
    EXPECT_EQ(view->geometry(), before);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(5, 5));
    view->setMoveable(true);
    // With window moving allowed, the drag leaves the view's own geometry unchanged.
    view->setCanMoveWindow(true);
    EXPECT_TRUE(view->mouseDownCanMoveWindow());
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(5, 5));
    drag(QPoint(200, 150));
    EXPECT_EQ(view->geometry(), before);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(JXBackgroundViewTest, PaintsItsBackgroundOverTheBounds) {
    const std::array<int, 4> cuts{10, 12, 10, 12};
    JXBackgroundView view;
    view.resize(60, 40);
    view.setImage(gridImage(40, 30, cuts), cuts, true);
    // Converting to ARGB32 makes pixel() comparable with the opaque part colours.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(0, 0), partColour(0, 0));
    EXPECT_EQ(image.pixel(30, 20), partColour(1, 1));
    EXPECT_EQ(image.pixel(59, 39), partColour(2, 2));
}
