#pragma once
// An image view on which nothing can be dropped; a mouse-down on it may move its window.

#include <QImage>
#include <QWidget>

class FENotDroppableImageView : public QWidget {
    Q_OBJECT
public:
    explicit FENotDroppableImageView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return _image; }
    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage _image;
};
