#pragma once
// A view that draws a nine-part background over its bounds and, when moveable, can be dragged
// around inside its window (it stops at the edges of the window's content area).

#include "JXImageBackground.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>

class JXBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit JXBackgroundView(QWidget* parent = nullptr);

    // Stores the background; no redraw is requested.
    void setBackground(std::shared_ptr<JXImageBackground> background) { _background = std::move(background); }
    std::shared_ptr<JXImageBackground> background() const { return _background; }
    void setImage(const QImage& image, const std::array<int, 4>& cuts, bool drawsCenterRegion);

    bool moveable() const { return mMoveable; }
    void setMoveable(bool moveable) { mMoveable = moveable; }
    bool canMoveWindow() const { return mCanMoveWindow; }
    void setCanMoveWindow(bool can) { mCanMoveWindow = can; }
    bool mouseDownCanMoveWindow() const { return mCanMoveWindow; }
    bool acceptsFirstMouse() const { return true; }

    // The frame the view gets for a pointer at windowLocation (window coordinates) while it is
    // dragged: the recorded frame moved by the clamped pointer's travel.
    QRect frameForDragLocation(QPointF windowLocation) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool tracksItself() const { return mMoveable && !mCanMoveWindow; }

    std::shared_ptr<JXImageBackground> _background;
    bool mMoveable = false;
    bool mCanMoveWindow = false;
    struct {
        QRect frame;
        QPointF location;
    } mDown;
    bool _tracking = false;
};
