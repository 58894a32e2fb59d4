// Text measuring, HTML export, the basic view controller and the histogram view.
#include "FEBasicViewController.h"
#include "JXHistogram.h"
#include "JXHistogramView.h"
#include "NSAttributedString+QuorBase.h"
#include "NSString+JXBaseText.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

TEST(TextMeasuringTest, SizeForFont) {
    // A null font gives the empty QSizeF rather than a measurement.
    EXPECT_EQ(jx_sizeForFont(QStringLiteral("anything"), nullptr), QSizeF());
    QFont font = QApplication::font();
    font.setPointSize(14);
    const QFontMetricsF metrics(font);
    // For a single line the width is the font's horizontal advance of the whole text and the
    // height is one metrics line height.
    const QSizeF one = jx_sizeForFont(QStringLiteral("Hello"), &font);
    EXPECT_DOUBLE_EQ(one.width(), metrics.horizontalAdvance(QStringLiteral("Hello")));
    EXPECT_DOUBLE_EQ(one.height(), metrics.height());
    // Two lines: as wide as the longer, twice as high.
    const QSizeF two = jx_sizeForFont(QStringLiteral("Hi\nHello there"), &font);
    // The text "Hi\nHello there" has two lines, so the width is the advance of the longer "Hello
    // there" and the height is 2 × metrics.height().
    EXPECT_DOUBLE_EQ(two.width(), metrics.horizontalAdvance(QStringLiteral("Hello there")));
    EXPECT_DOUBLE_EQ(two.height(), 2 * metrics.height());
    // An empty string still counts as one line, so its height stays positive.
    EXPECT_GT(jx_sizeForFont(QString(), &font).height(), 0);
}

TEST(TextMeasuringTest, RectForRange) {
    QTextEdit edit;
    edit.resize(400, 200);
    // No wrapping keeps each text line on one visual line, so the second line's y depends only on
    // the line break.
    edit.setLineWrapMode(QTextEdit::NoWrap);
    edit.setPlainText(QStringLiteral("first line\nsecond line"));
    // "first line" fills positions 0–9, the break is 10 and "second line" starts at 11, so (0, 5)
    // is "first", (0, 10) is the whole first line and (11, 6) is "second".
    const QRectF first = jx_rectForRange(edit, 0, 5);
    const QRectF wholeFirst = jx_rectForRange(edit, 0, 10);
    const QRectF second = jx_rectForRange(edit, 11, 6);
    EXPECT_GT(first.width(), 0);
    EXPECT_GT(wholeFirst.width(), first.width());
    // Both ranges start at position 0, so their left edges must coincide.
    EXPECT_DOUBLE_EQ(first.x(), wholeFirst.x());
    EXPECT_GT(second.y(), first.y());
    // Matches the cursor geometry of the range's ends.
    QTextCursor cursor(edit.document());
    cursor.setPosition(11);
    // The 1.5 tolerance allows for sub-pixel rounding between the range rectangle and the cursor
    // rectangle.
    EXPECT_NEAR(second.x(), edit.cursorRect(cursor).x(), 1.5);
    // Spanning both lines covers both.
    const QRectF both = jx_rectForRange(edit, 2, 12);
    EXPECT_LE(both.top(), first.top());
    EXPECT_GE(both.bottom(), second.bottom());
    // Outside the text.
    EXPECT_TRUE(jx_rectForRange(edit, 500, 3).isNull());
    // A start past the 21 characters, or a negative start, gives a null rectangle instead of
    // clamping.
    EXPECT_TRUE(jx_rectForRange(edit, -1, 3).isNull());
}

TEST(HTMLRepresentationTest, KeepsTheStyledBodyOnly) {
    QTextDocument document;
    document.setHtml(QStringLiteral("<p>plain <b>bold</b> &amp; <i>\u00e9l\u00e8ve</i></p>"));
    // The source holds an entity and accented letters, so both escaping and non-ASCII text pass
    // through the export.
    const QString html = jx_HTMLRepresentation(document);
    for (const char* excluded :
         {"<!DOCTYPE", "<html", "<head", "<body", "</body", "</html", "<?xml", "<meta"})
        EXPECT_FALSE(html.contains(QLatin1String(excluded), Qt::CaseInsensitive)) << excluded;
    // Either form of bold is accepted: a style property or a tag.
    EXPECT_TRUE(html.contains(QStringLiteral("font-weight")) || html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("\u00e9l\u00e8ve")));
    EXPECT_TRUE(html.contains(QStringLiteral("&amp;")));
    // Read back, the fragment gives the same text.
    QTextDocument again;
    again.setHtml(html);
    EXPECT_EQ(again.toPlainText(), document.toPlainText());
    // An empty document must give a short fragment, so none of the full-page wrapper is emitted.
    EXPECT_TRUE(jx_HTMLRepresentation(QTextDocument()).size() < 200);
}

TEST(FEBasicViewControllerTest, LoadsAPlainResizableView) {
    FEBasicViewController controller;
    // The view is created lazily, on the first call to view().
    EXPECT_FALSE(controller.isViewLoaded());
    QWidget* view = controller.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 200, 200));
    EXPECT_EQ(view->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(view->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // Later calls return the same widget instead of building a new one.
    EXPECT_EQ(controller.view(), view);
}

TEST(JXHistogramViewTest, DrawsTheCurveInsideA10PointMargin) {
    JXHistogramView view;
    view.resize(276, 120);
    // The background is dark grey, with each channel at one third.
    const QColor darkGrey = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    QImage empty = view.grab().toImage();
    // The point (138, 60) is the centre of the 276 × 120 view; with no histogram it shows only
    // background.
    EXPECT_EQ(QColor(empty.pixel(138, 60)), darkGrey);

    JXHistogram histogram;
    uint64_t bins[256] = {};
    // Every bin has the same count, so the curve reaches full height across the whole width inside
    // the margins.
    for (int i = 0; i < 256; ++i)
        bins[i] = 100; // a flat histogram fills the inset rectangle
    histogram.setBins(bins);
    view.setHistogram(&histogram);
    const QImage image = view.grab().toImage();
    // x = 5 is inside the 10-point left margin, so it keeps the background colour.
    EXPECT_EQ(QColor(image.pixel(5, 60)), darkGrey);                    // margin left alone
    EXPECT_EQ(QColor(image.pixel(138, 5)), darkGrey);                   // top margin
    EXPECT_EQ(QColor(image.pixel(138, 115)), darkGrey);                 // bottom margin
    // The centre must be more than 40 grey levels brighter than the background, which shows the
    // filled curve is drawn there.
    EXPECT_GT(qGray(image.pixel(138, 60)), qGray(darkGrey.rgb()) + 40); // the filled curve
}
