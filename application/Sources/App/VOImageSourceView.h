#pragma once
// A framed square: the centre square of its image on a white card with a soft drop shadow.
#include <QImage>
#include <QWidget>

class VOImageSourceView : public QWidget {
    Q_OBJECT
public:
    explicit VOImageSourceView(QWidget* parent = nullptr) : QWidget(parent) {}
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // The centred square of an image of this size, inset by 2 (the part shown).
    static QRectF sourceSquare(const QSizeF& imageSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
