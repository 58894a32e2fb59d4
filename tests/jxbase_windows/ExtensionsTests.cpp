// Window, view, table, splitter, colour, cursor, sheet and alert conveniences.

#include "NSAlert+JXBase.h"
#include "NSApplication+QuorBase.h"
#include "NSColor+JXBase.h"
#include "NSCursor+JXBase.h"
#include "NSSplitView+JXBase.h"
#include "NSTableView+JXBase.h"
#include "NSView+JXBase.h"
#include "NSWindow+JXBase.h"
#include "NSWindowController+JXBase.h"
#include "platform/core/Exception.h"
#include "platform/ui/WindowMetrics.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The expected heights work out at 19 per row (17 + 2): 3 rows give 57; 0 or -1 rows count as one
// row, 19. More than 5 rows stop at 5 and a half rows, 104.5, expected as 105. A border adds 1,
// and a top inset of 22 adds 22 (57 + 22 = 79).
TEST(TableHeight, FitsRowsUpToTheMaximumWithAFractionOfOneMore) {
    const struct {
        qint64 rows;
        bool bordered;
        double topInset, height;
    } cases[] = {
        {3, false, 0, 57}, {10, false, 0, 105}, {0, false, 0, 19}, {5, false, 0, 95},  {6, false, 0, 105},
        {3, true, 0, 58},  {10, true, 0, 106},  {0, true, 0, 20},  {3, false, 22, 79}, {-1, false, 0, 19},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(jx_heightToFit(c.rows, 17, 2, c.topInset, c.bordered, 5, 0.5), c.height)
            << c.rows << " " << c.bordered;
}

// Creates a child widget that its parent owns and deletes, named so the enumeration order can be
// read back.
QWidget* named(QWidget* parent, const char* name) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The enumeration is depth-first, each widget before its children. Setting stop on "a1" skips a1's
// children and the rest of a's list ("a1x", "a2"), yet the walk goes on to "b" at the root.
TEST(DeepEnumeration, DepthFirstAndStopEndsOnlyTheNestedList) {
    QWidget root;
    QWidget* a = named(&root, "a");
    QWidget* a1 = named(a, "a1");
    named(a1, "a1x");
    named(a, "a2");
    named(&root, "b");
    QStringList order;
    jx_enumerateDeeplySubviewsUsingBlock(&root, [&](QWidget* w, bool*) { order << w->objectName(); });
    EXPECT_EQ(order, (QStringList{"a", "a1", "a1x", "a2", "b"}));

    order.clear();
    jx_enumerateDeeplySubviewsUsingBlock(&root, [&](QWidget* w, bool* stop) {
        order << w->objectName();
        if (w->objectName() == QLatin1String("a1")) *stop = true;
    });
    EXPECT_EQ(order, (QStringList{"a", "a1", "b"}));
}

TEST(TrackingRects, CarryTheCursor) {
    QWidget view;
    // The first tracking rectangle added to a view gets tag 0.
    EXPECT_EQ(jx_addTrackingRect(&view, QRect(1, 2, 3, 4), jx_translateCursor()), 0);
    const auto rects = jx_trackingRects(&view);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].rect, QRect(1, 2, 3, 4));
    // The cursor travels in the rectangle's userInfo under the "cursor" key.
    const QCursor cursor = rects[0].userInfo.value(QStringLiteral("cursor")).value<QCursor>();
    EXPECT_EQ(cursor.hotSpot(), QPoint(7, 7));
    EXPECT_EQ(jx_translateCursor().hotSpot(), QPoint(7, 7));
}

TEST(WindowConveniences, ContentInsetsWithInjectedMetrics) {
    QWidget window;
    window.resize(400, 300);
    QWidget* view = new QWidget(&window);
    view->setGeometry(0, 0, 400, 300);
    QWidget* inner = new QWidget(&window);
    inner->setGeometry(10, 30, 200, 100);
    // No insets have been set on the window yet, so every edge is 0.
    EXPECT_EQ(jx_contentInsetsForView(&window, view), JXEdgeInsets{});
    vorla::ui::setContentInsets(&window, QMargins(0, 22, 0, 0)); // left, top, right, bottom
    // The order of JXEdgeInsets follows from this case: QMargins top 22 comes out first, so the
    // fields run top, left, bottom, right.
    EXPECT_EQ(jx_contentInsetsForView(&window, view), (JXEdgeInsets{22, 0, 0, 0}));
    // A view partly under the inset area: measured in its own coordinates.
    EXPECT_EQ(jx_contentInsetsForView(&window, inner), (JXEdgeInsets{-8, -10, -170, -190}));
    QWidget other;
    // A view outside the window, and a null view, both give zero insets.
    EXPECT_EQ(jx_contentInsetsForView(&window, &other), JXEdgeInsets{});
    EXPECT_EQ(jx_contentInsetsForView(&window, nullptr), JXEdgeInsets{});

    EXPECT_DOUBLE_EQ(jx_standardWindowTitlebarHeight(), 0.0);
    vorla::ui::setStandardTitlebarHeight(28);
    EXPECT_DOUBLE_EQ(jx_standardWindowTitlebarHeight(), 28.0);
    // The standard titlebar height is reset to 0. The per-window height set next is found from the
    // child inner, through its window.
    vorla::ui::setStandardTitlebarHeight(0);
    EXPECT_DOUBLE_EQ(vorla::ui::titlebarHeight(inner), 0.0);
    vorla::ui::setTitlebarHeight(&window, 22);
    EXPECT_DOUBLE_EQ(vorla::ui::titlebarHeight(inner), 22.0);
}

TEST(WindowConveniences, FullScreenAndToggle) {
    QWidget window;
    window.resize(200, 100);
    window.showFullScreen();
    EXPECT_TRUE(jx_isInFullscreen(&window));
    window.showNormal();
    EXPECT_FALSE(jx_isInFullscreen(&window));
    window.hide();
    // Toggling shows a hidden window and hides a shown one.
    jx_toggleWindow(&window);
    EXPECT_TRUE(window.isVisible());
    jx_toggleWindow(&window);
    EXPECT_FALSE(window.isVisible());
}

TEST(SplitterDivider, PositionsAndBadIndex) {
    QSplitter splitter(Qt::Horizontal);
    auto* left = new QWidget;
    auto* right = new QWidget;
    splitter.addWidget(left);
    splitter.addWidget(right);
    splitter.resize(400, 200);
    splitter.show();
    const QRect f = left->geometry();
    // The divider's position is the end of the left pane plus the handle width.
    EXPECT_DOUBLE_EQ(jx_positionOfDividerAtIndex(&splitter, 0), f.x() + f.width() + splitter.handleWidth());
    // -1 and 2 are out of range for a two-pane splitter; each must throw a vorla::Exception with
    // this name, not return a value.
    for (long long bad : {-1LL, 2LL}) {
        try {
            jx_positionOfDividerAtIndex(&splitter, bad);
            ADD_FAILURE() << bad;
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("NSSplitView (JXBase) index not correct"));
        }
    }
}

TEST(ColourConveniences, ComponentsInGenericRGB) {
    const vorla::Color c = jx_createCGColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f));
    EXPECT_NEAR(c.red(), 0.25, 1e-4);
    EXPECT_NEAR(c.green(), 0.5, 1e-4);
    EXPECT_NEAR(c.blue(), 0.75, 1e-4);
    EXPECT_NEAR(c.alpha(), 0.5, 1e-4);
    // An invalid QColor gives every component as 0.
    const vorla::Color none = jx_createCGColor(QColor());
    EXPECT_EQ(none.red() + none.green() + none.blue() + none.alpha(), 0);
    float r = -1, g = -1, b = -1, a = -1;
    jx_getFloatRed(QColor(Qt::red), &r, &g, &b, &a);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(a, 1.0f);
    // A null red pointer is refused; the test only checks that the call returns without crashing.
    jx_getFloatRed(QColor(Qt::red), nullptr, &g, &b, &a); // refused, no crash
}

TEST(Sheets, EndCallbackRunsOnceWithTheReturnCode) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    auto* sheet = new QDialog;
    std::vector<int> codes;
    jx_beginSheet(sheet, &window, [&](int code) { codes.push_back(code); });
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    // done() runs the closure at once with its result code.
    sheet->done(7);
    EXPECT_EQ(codes, std::vector<int>{7});
    // The closure is dropped after its one call, so reopening the sheet and finishing it again
    // calls nothing.
    sheet->open();
    sheet->done(3); // the closure was dropped after its call
    EXPECT_EQ(codes, std::vector<int>{7});
    jx_beginSheet(sheet, &window, nullptr); // without a closure nothing is called
    sheet->done(1);
    EXPECT_EQ(codes, std::vector<int>{7});
}

TEST(AlertSheet, CompletionGetsTheButtonReturnCode) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    for (int which : {0, 1}) {
        auto* alert = new QMessageBox(&window);
        QPushButton* first = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        QPushButton* second = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        int calls = 0, code = 0;
        QMessageBox* seen = nullptr;
        jx_beginSheetModalForWindow(alert, &window, [&](QMessageBox* a, int c) {
            ++calls;
            code = c;
            seen = a;
        });
        QAbstractButton* target = which == 0 ? static_cast<QAbstractButton*>(first) : second;
        // The expected code is counted from the button's position in alert->buttons(), not from
        // the order addButton was called in.
        const qsizetype position = alert->buttons().indexOf(target);
        target->click();
        // The completion may arrive after the click, so the event loop is spun until it has run.
        ASSERT_TRUE(vorla::test::spinUntil([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, alert);
        EXPECT_EQ(code, JXAlertFirstButtonReturn + int(position));
        // Deleted explicitly; otherwise each alert would stay on as a child of the window until
        // the end of the test.
        delete alert;
    }
}

} // namespace
