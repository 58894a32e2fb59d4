#pragma once
// A text cell that draws its text centred vertically in its frame: a row or field taller than one line
// of text shows the text in the middle rather than at the top. The background and selection fill the
// whole frame; only the text is placed.

#include <QRectF>
#include <QStyledItemDelegate>

class JXCenteredTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The rectangle the text is drawn in: (x, y + (h - cellHeight) / 2, w, cellHeight), cellHeight
    // being the height of the cell's natural size.
    static QRectF interiorRectForFrame(const QRectF& frame, qreal cellHeight);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
