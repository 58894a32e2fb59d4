#pragma once
// The pixels a widget paints by itself (and its children), over transparency.
#include <QImage>
#include <QWidget>

inline QImage renderOf(QWidget& widget) {
    QImage out(widget.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    widget.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}
