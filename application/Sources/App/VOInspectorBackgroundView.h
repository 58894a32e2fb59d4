#pragma once
// The inspector panel's background: the window's background colour under a horizontal gradient from
// white 0.8 (right edge) to white 0.9 (left edge), both at alpha 0.65. Opaque.
#include <QColor>
#include <QWidget>

class VOInspectorBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit VOInspectorBackgroundView(QWidget* parent = nullptr);
    static QColor startColor() { return QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.65f); }
    static QColor endColor() { return QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.65f); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
