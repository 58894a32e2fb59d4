/*
 * Makes a translucent balloon that puts the given view above a pointer band inside a parameter
 * background. show reparents it into the attached view's window, places it with its pointer's tip
 * on the view's top edge and starts a 25 ms timer. Each tick of that timer changes the opacity by
 * 0.2 and slides the balloon into place. hide runs the same timer towards zero, then removes the
 * event filter and hides the widget. showing_ gives the direction of the fade, shown_ is set or
 * cleared when a fade reaches its end, and a resize filter on the host window keeps the position
 * current. show does nothing until attachToView has set a view.
 */
#include "JXBalloonWindow.h"

#include "JXParameterBackgroundView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>

#include <algorithm>

JXBalloonWindow* JXBalloonWindow::balloonWindowWithView(QWidget* view) {
    return view ? new JXBalloonWindow(view) : nullptr;
}

JXBalloonWindow::JXBalloonWindow(QWidget* view) : QWidget(nullptr), parameterView_(view) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    const QSize viewSize = view ? view->size() : QSize();
    // The balloon is the view's height plus the pointer band. The view is placed at (0,0) so the
    // band stays free below it.
    resize(viewSize.width(), viewSize.height() + JXParameterBackgroundView::kPointerHeight);
    background_ = new JXParameterBackgroundView(this);
    background_->setGeometry(rect());
    if (view) {
        view->setParent(background_);
        view->move(0, 0); // above the pointer band at the bottom
        view->show();
    }
    opacity_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity_);
    // Starts fully transparent and hidden until show is called.
    setAlpha(0);
    QWidget::hide();
}

JXBalloonWindow::~JXBalloonWindow() {
    stopFade();
    if (observed_) observed_->removeEventFilter(this);
}

void JXBalloonWindow::attachToView(QWidget* view) {
    // A top-level widget is its own window, so it is rejected like a view with no window.
    if (!view || !view->window() || view->window() == view) return; // in no window
    attachedView_ = view;
}

void JXBalloonWindow::updatePositionToAttachedView() {
    if (!attachedView_) return;
    QWidget* host = attachedView_->window();
    // The view's top-left in its window; the balloon's bottom edge (the pointer's apex) lies on
    // the view's top edge, centred horizontally on the view.
    const QPointF origin = attachedView_->mapTo(host, QPointF(0, 0));
    // Example: view at (100,40) in its window, 60 wide, with a balloon 80 wide and 50 high: x =
    // 100 + 30 - 40 = 90 and y = 40 - 50 = -10.
    const double x = origin.x() + attachedView_->width() / 2.0 - background_->width() / 2.0;
    const double y = origin.y() - height();
    attachedPoint_ = QPointF(x, y);
    applyOrigin();
}

void JXBalloonWindow::show(QObject*) {
    // shown_ stays set from the end of a fade-in until a fade-out completes, and show returns
    // during that span.
    if (shown_ || !attachedView_) return;
    QWidget* host = attachedView_->window();
    if (parentWidget() != host) {
        setParent(host);
        // setGraphicsEffect deletes the effect it replaces, so a new effect is made after
        // reparenting and given the current alpha.
        setGraphicsEffect(nullptr);
        opacity_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(opacity_);
        setAlpha(alpha_);
    }
    updatePositionToAttachedView();
    // Watches only the current host: the filter moves off the previous window before it is
    // installed on the new one.
    if (observed_ != host) {
        if (observed_) observed_->removeEventFilter(this);
        observed_ = host;
        host->installEventFilter(this);
    }
    showing_ = true;
    QWidget::show();
    raise();
    setFocus();
    startFade();
}

void JXBalloonWindow::hide(QObject*) {
    // Acts only once shown_ is set, that is after a fade-in has reached full opacity.
    if (!shown_) return;
    updatePositionToAttachedView();
    showing_ = false;
    startFade();
}

void JXBalloonWindow::hideWithoutAnimation(QObject*) {
    // Skips the fade: both flags and alpha are cleared, the event filter is removed and the widget
    // is hidden at once.
    showing_ = false;
    shown_ = false;
    setAlpha(0);
    leaveParent();
}

void JXBalloonWindow::fade() {
    bool reachedEnd = false;
    if (showing_) {
        // The clamp makes the exact comparison below succeed even with rounding: 0, 0.2, 0.4, 0.6,
        // 0.8 and then 1.0, so five ticks of about 125 ms in all. Fading out steps down the same
        // way and is clamped at 0.
        if (alpha_ < 1) setAlpha(std::min(alpha_ + 0.2, 1.0));
        if (alpha_ == 1.0) {
            shown_ = true;
            reachedEnd = true;
        }
    } else {
        if (alpha_ > 0) setAlpha(std::max(alpha_ - 0.2, 0.0));
        if (alpha_ == 0.0) {
            shown_ = false;
            leaveParent();
            reachedEnd = true;
        }
    }
    // Repositions on every tick, so the slide follows alpha.
    applyOrigin();
    if (reachedEnd) stopFade();
}

bool JXBalloonWindow::isFadeTimerActive() const {
    // fadeTimer_ is cleared when a fade is stopped, so only a running fade reports true.
    return fadeTimer_ && fadeTimer_->isActive();
}

int JXBalloonWindow::fadeTimerCount() const {
    int n = 0;
    // A timer that has been stopped and is waiting for deleteLater is inactive and is not counted.
    for (QTimer* t : findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (t->isActive()) ++n;
    return n;
}

bool JXBalloonWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on to the base class, so the host window still handles its own resize.
    if (watched == observed_ && event->type() == QEvent::Resize) updatePositionToAttachedView();
    return QWidget::eventFilter(watched, event);
}

void JXBalloonWindow::startFade() {
    stopFade(); // at most one fade timer
    fadeTimer_ = new QTimer(this);
    fadeTimer_->setInterval(kFadeMilliseconds);
    connect(fadeTimer_, &QTimer::timeout, this, &JXBalloonWindow::fade);
    fadeTimer_->start();
}

void JXBalloonWindow::stopFade() {
    if (!fadeTimer_) return;
    fadeTimer_->stop();
    // deleteLater is used because stopFade runs from fade, inside this timer's own timeout signal.
    fadeTimer_->deleteLater();
    fadeTimer_ = nullptr;
}

void JXBalloonWindow::setAlpha(double alpha) {
    alpha_ = alpha;
    if (opacity_) opacity_->setOpacity(alpha);
}

void JXBalloonWindow::leaveParent() {
    if (observed_) {
        observed_->removeEventFilter(this);
        observed_ = nullptr;
    }
    QWidget::hide();
}

void JXBalloonWindow::applyOrigin() {
    // Slides down 5 points into place while fading in, and up while fading out.
    move(QPointF(attachedPoint_.x(), attachedPoint_.y() - 5.0 * (1.0 - alpha_)).toPoint());
}
