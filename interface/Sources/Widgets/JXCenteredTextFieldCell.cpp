/*
 * Paints item-view cells in two passes. The first fills the style's panel, background and
 * selection across the whole cell. The second draws the item's text and icon in a strip as tall as
 * the item's size hint, centred vertically in the cell.
 */
#include "JXCenteredTextFieldCell.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

QRectF JXCenteredTextFieldCell::interiorRectForFrame(const QRectF& frame, qreal cellHeight) {
    // Example: frame y = 10, h = 40 and cellHeight = 20 give a strip starting at y = 20, 20 high.
    return QRectF(frame.x(), frame.y() + (frame.height() - cellHeight) / 2, frame.width(), cellHeight);
}

void JXCenteredTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The frame's background and selection, then the text (and icon) in the centred interior.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const qreal natural = sizeHint(option, index).height();
    const QRectF interior = interiorRectForFrame(QRectF(option.rect), natural);
    // Intersecting with the cell keeps a size hint taller than the cell from painting outside it.
    // AlignVCenter then centres the text within the strip.
    opt.rect = interior.toAlignedRect() & option.rect;
    opt.displayAlignment = (opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    // The second pass clears the background brush and the selected state so the panel is not
    // painted again. A selected cell keeps its highlighted text colour by copying it into the Text
    // role.
    opt.backgroundBrush = Qt::NoBrush;
    opt.state &= ~QStyle::State_Selected;
    opt.palette.setColor(QPalette::Text, option.state & QStyle::State_Selected
                                             ? option.palette.color(QPalette::HighlightedText)
                                             : opt.palette.color(QPalette::Text));
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}
