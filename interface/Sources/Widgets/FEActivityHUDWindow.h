#pragma once
// The HUD's surface: a transparent overlay widget in the parent view's top-level window, laid
// exactly over the parent view. It paints the controller's panel and swallows the mouse.

#include <QWidget>

class FEActivityHUDController;

class FEActivityHUDWindow : public QWidget {
    Q_OBJECT
public:
    FEActivityHUDWindow(FEActivityHUDController* controller, QWidget* parent);

    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FEActivityHUDController* controller_;
};
