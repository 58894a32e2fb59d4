/*
 * Paints a white card inset 4 points from the widget, with a three-step shadow below it. The
 * centred square of the image is drawn into the card, 2 points further in, and a thin dark outline
 * finishes it.
 */
#include "VOImageSourceView.h"

#include <QPainter>

#include <algorithm>

void VOImageSourceView::setImage(const QImage& image) {
    m_image = image;
    update();
}

QRectF VOImageSourceView::sourceSquare(const QSizeF& size) {
    const double s = std::min(size.width(), size.height());
    // A 300 x 200 image gives s = 200 and (50, 0, 200, 200), inset to (52, 2, 196, 196).
    return QRectF((size.width() - s) / 2, (size.height() - s) / 2, s, s).adjusted(2, 2, -2, -2);
}

void VOImageSourceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (card.isEmpty()) return;
    // The card's shadow: one point down, soft over 3 points.
    for (int i = 3; i >= 1; --i)
        p.fillRect(card.translated(0, 1).adjusted(-i, -i, i, i), QColor::fromRgbF(0, 0, 0, 0.8 / 6.0));
    p.fillRect(card, Qt::white);
    const QRectF inner = card.adjusted(2, 2, -2, -2);
    if (!m_image.isNull()) {
        const QRectF source = sourceSquare(QSizeF(m_image.size()));
        if (!source.isEmpty()) {
            // Source mode lets the image's pixels, transparency included, replace the white
            // instead of blending over it.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(inner, m_image, source);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.15), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(card.adjusted(2.5, 2.5, -2.5, -2.5));
}
