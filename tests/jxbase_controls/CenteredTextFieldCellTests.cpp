// The text cell that centres its text vertically in its frame.
#include "JXCenteredTextFieldCell.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

TEST(CenteredTextFieldCell, InteriorIsTheNaturalHeightCentredInTheFrame) {
    struct Case {
        QRectF frame;
        qreal cellHeight;
        QRectF interior;
    };
    const Case cases[] = {
        {{10, 20, 100, 40}, 16, {10, 32, 100, 16}},
        {{0, 0, 50, 17}, 16, {0, 0.5, 50, 16}},    // half a pixel above and below
        {{0, 0, 50, 10}, 16, {0, -3, 50, 16}},     // a frame lower than the text: centred all the same
        {{5, -8, 30, 16}, 16, {5, -8, 30, 16}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JXCenteredTextFieldCell::interiorRectForFrame(c.frame, c.cellHeight), c.interior);
}

TEST(CenteredTextFieldCell, TopAlignedTextIsDrawnInTheMiddleOfATallRow) {
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem(QStringLiteral("XXXX"));
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    item->setForeground(Qt::black);
    model.setItem(0, 0, item);
    QTableView view;
    view.setModel(&model);
    JXCenteredTextFieldCell cell;
    view.setItemDelegate(&cell);

    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.state = QStyle::State_Enabled;
    option.rect = QRect(0, 0, 120, 90);
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        cell.paint(&painter, option, model.index(0, 0));
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0) << "no text drawn";
    // The ink sits about the middle of the 90-pixel row, not at its top.
    EXPECT_NEAR((top + bottom) / 2.0, 45.0, 6.0);
    EXPECT_GT(top, 20);
}
