#pragma once
// The balloon's background: a light rounded panel with a pointer 20 wide and 10 high at the
// bottom centre, whose apex is the bottom edge.

#include <QPainterPath>
#include <QWidget>

class JXParameterBackgroundView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPointerHeight = 10;
    explicit JXParameterBackgroundView(QWidget* parent = nullptr);

    // The outline drawn for a size (y-down): the panel above the pointer band and the pointer.
    static QPainterPath panelPath(const QSizeF& size);
    static QColor fillColor(); // white 0.9 at alpha 0.9

protected:
    void paintEvent(QPaintEvent* event) override;
};
