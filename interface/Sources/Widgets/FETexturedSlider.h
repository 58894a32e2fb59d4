#pragma once
// A horizontal or vertical slider drawn from five images of the "JXBaseResources" bundle: a
// three-part track and a knob in a pressed and a normal form. Values are doubles.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class FETexturedSlider : public QWidget {
    Q_OBJECT
public:
    explicit FETexturedSlider(QWidget* parent = nullptr);

    double minValue() const { return _min; }
    double maxValue() const { return _max; }
    double doubleValue() const { return _value; }
    void setMinValue(double value);
    void setMaxValue(double value);
    // Clamped to the slider's limits.
    void setDoubleValue(double value);
    bool isVertical() const { return _vertical; }
    void setVertical(bool vertical);
    bool isHighlighted() const { return _highlighted; }

    // The action sent to the target (a slot or invokable taking the sender as QObject*), as a
    // control sends its action; both must be set.
    void setTarget(QObject* target) { _target = target; }
    void setAction(const QByteArray& action) { _action = action; }
    void sendAction();

    // The value after a scroll by (deltaX, deltaY) for a slider of the given length along its
    // axis: position p = (value - min) / range * length + deltaY - deltaX, value min + p / length *
    // range (clamped by the caller). A zero range or length leaves the value unchanged.
    static double scrolledValue(double value, double minimum, double maximum, double length, double deltaX,
                                double deltaY);
    // The knob's rectangle in the slider's bounds.
    QRectF knobRect() const;
    // The track's rectangle in the slider's bounds.
    QRectF trackRect() const;

    // The five images, loaded once per process (null images when the bundle lacks them).
    struct Images {
        QImage left, middle, right, knobOn, knobOff;
    };
    static const Images& images();

    QSize sizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setValueFromPosition(QPointF position);

    double _min = 0, _max = 1, _value = 0;
    bool _vertical = false;
    bool _highlighted = false;
    QPointer<QObject> _target;
    QByteArray _action;
};
