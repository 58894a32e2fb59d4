#pragma once
// A draggable, borderless, transparent floating panel. Whatever the caller asks for, it is a
// frameless tool window that stays on top. Dragging it never lifts its top above the top of
// the primary screen.

#include <QPoint>
#include <QRect>
#include <QWidget>

class JXTransparentWindow : public QWidget {
    Q_OBJECT
public:
    explicit JXTransparentWindow(const QRect& contentRect = QRect(), QWidget* parent = nullptr);

    bool canBecomeKeyWindow() const { return true; }
    QPoint initialLocation() const { return initialLocation_; }

    // The origin a drag to `pointer` (global) gives, with the pointer's offset at the mouse-down,
    // clamped so the window's top stays within the screen (y-down: y >= the screen's top).
    static QPoint dragOrigin(const QPoint& pointer, const QPoint& initialLocation, const QRect& screen);

    void mouseDownAt(const QPoint& globalPointer);
    void mouseDraggedTo(const QPoint& globalPointer);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint initialLocation_;
};
