#pragma once
// A balloon that pops a small panel up above a control, with a pointer towards it, fading and
// sliding in and out. It is an overlay in the attached view's top-level window; its opacity is
// kept in our own member (a window's opacity is stored with 8 bits). Main thread only.

#include <QPointF>
#include <QPointer>
#include <QWidget>

class JXParameterBackgroundView;
class QGraphicsOpacityEffect;
class QTimer;

class JXBalloonWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 25;

    // A balloon holding the view; nullptr for a null view.
    static JXBalloonWindow* balloonWindowWithView(QWidget* view);
    explicit JXBalloonWindow(QWidget* view);
    ~JXBalloonWindow() override;

    // The balloon will point at this view; ignored when the view is in no window.
    void attachToView(QWidget* view);
    void show(QObject* sender = nullptr);
    void hide(QObject* sender = nullptr);
    void hideWithoutAnimation(QObject* sender = nullptr);
    void updatePositionToAttachedView();
    // One fade step.
    void fade();

    QWidget* parameterView() const { return parameterView_; }
    QWidget* attachedView() const { return attachedView_; }
    JXParameterBackgroundView* backgroundView() const { return background_; }
    QPointF attachedPoint() const { return attachedPoint_; }
    double alphaValue() const { return alpha_; }
    bool isShowing() const { return showing_; }
    bool isShown() const { return shown_; }
    // The balloon is ordered in (a child of the attached view's window and not hidden).
    bool isBalloonVisible() const { return !isHidden() && parentWidget(); }
    bool isFadeTimerActive() const;
    int fadeTimerCount() const; // live fade timers (at most one)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startFade();
    void stopFade();
    void setAlpha(double alpha);
    void leaveParent();
    void applyOrigin();

    QPointer<QWidget> parameterView_;
    QPointer<QWidget> attachedView_;
    JXParameterBackgroundView* background_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPointF attachedPoint_;
    QTimer* fadeTimer_ = nullptr;
    bool showing_ = false;
    bool shown_ = false;
    double alpha_ = 0;
    QPointer<QWidget> observed_;
};
