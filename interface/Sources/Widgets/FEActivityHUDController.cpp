/*
 * Runs an activity HUD: a window over the parent view holding a panel drawn by FEActivityHUDLayer,
 * with an invisible cancel button and an accessibility progress view laid over the panel's parts.
 * Title, value, indeterminate state and the cancel option are kept here and pushed into the layer,
 * which exists only from presentAnimated until finishDismiss. Appearing and disappearing animate
 * scale_ and opacity_, which paintPanel applies, and a counter of pending appearances decides
 * whether a finished disappearance may hide the panel. While the HUD is shown, an event filter on
 * the parent view relays its moves and resizes into a new layout.
 */
#include "FEActivityHUDController.h"

#include "FEAXProgressView.h"
#include "FEActivityHUDLayer.h"
#include "FEActivityHUDWindow.h"
#include "FESpinningProgressIndicatorLayer.h"
#include "NSBundle+QuorBase.h"
#include "NSString+QuorBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
// The invisible button laid over the cancel image.
class HUDCancelButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // The button paints nothing because the layer draws the cancel image; it only takes clicks and
    // gives the accessibility description.
    void paintEvent(QPaintEvent*) override {}
};

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
} // namespace

FEActivityHUDController::FEActivityHUDController(QWidget* parentView, QObject* parent)
    : QObject(parent), parentView_(parentView) {
    // The window goes on the parent view's top-level window. With no parent view it has no host,
    // and the window layout later returns early.
    QWidget* host = parentView ? parentView->window() : nullptr;
    window_ = new FEActivityHUDWindow(this, host);
    window_->hide();
    // The window starts covering the whole host. setNeedslayoutWindow narrows it to the parent
    // view's rectangle on presentation.
    if (parentView) window_->setGeometry(QRect(QPoint(0, 0), host->size()));

    auto* button = new HUDCancelButton(window_);
    button->setFocusPolicy(Qt::NoFocus);
    // Zero geometry until layoutAXElements puts the button over the cancel image.
    button->setGeometry(0, 0, 0, 0);
    button->setAccessibleDescription(
        jx_localizedStringFrom(QStringLiteral("Cancel"), jx_bundleNamed(QStringLiteral("JXBaseResources")),
                               QStringLiteral("translate"), QStringLiteral("en")));
    connect(button, &QAbstractButton::clicked, this, &FEActivityHUDController::clickBtn);
    // Pressing dims the cancel image to 0.4 and releasing restores it, as mouseDown and mouseUp
    // do.
    connect(button, &QAbstractButton::pressed, this, [this] {
        if (popupLayer_) popupLayer_->setCancelOpacity(0.4);
    });
    connect(button, &QAbstractButton::released, this, [this] {
        if (popupLayer_) popupLayer_->setCancelOpacity(1.0);
    });
    axCancelButton_ = button;
    axProgressView_ = new FEAXProgressView(window_);
}

FEActivityHUDController::~FEActivityHUDController() {
    // Animations are stopped and disconnected first so that none of their handlers can call into
    // the object being destroyed. The event filter is removed before the window goes.
    removeAllAnimations();
    observeParent(false);
    popupLayer_.reset(); // stops the spinner's timer
    delete window_.data();
}

void FEActivityHUDController::setTitle(const QString& title) {
    // Setting the same title does nothing, so no relayout happens.
    if (title == title_) return;
    title_ = title;
    if (popupLayer_) popupLayer_->setTitle(title);
    if (window_) window_->setWindowTitle(title);
    setNeedslayoutPopupLayer();
}

void FEActivityHUDController::setProgressValue(double value) {
    // NaN becomes 0 and the value is clamped to 0–100 (150 becomes 100). The accessibility view
    // then stores at least 1.
    if (std::isnan(value)) value = 0;
    progressValue_ = std::clamp(value, 0.0, 100.0);
    if (popupLayer_) popupLayer_->setValue(progressValue_);
    axProgressView_->setProgressValue(progressValue_);
}

void FEActivityHUDController::setIndeterminate(bool indeterminate) {
    // There is no equality check here. Without a layer, the state is only kept for the next
    // presentation.
    indeterminate_ = indeterminate;
    if (popupLayer_) {
        popupLayer_->setIndeterminate(indeterminate);
        setNeedslayoutPopupLayer();
    }
}

void FEActivityHUDController::setShowsCancelButton(bool shows) {
    if (shows == showsCancelButton_) return;
    showsCancelButton_ = shows;
    if (popupLayer_) popupLayer_->setShowsCancelButton(shows);
    setNeedslayoutPopupLayer();
}

bool FEActivityHUDController::isShown() const {
    return window_ && !window_->isHidden();
}

void FEActivityHUDController::presentAnimated(bool animated) {
    presentAnimated(animated, QPointF(0, 0));
}

// Example: a 400×300 parent view and a 100×80 view at (50,60) give a centre of (100,100) and an
// offset of (-100,-50), moving the panel up and left.
void FEActivityHUDController::presentAnimated(bool animated, QWidget* view) {
    QPointF offset;
    if (parentView_) {
        // Centre of the view minus centre of the parent view, both in the parent view's
        // coordinates; a missing view counts as a zero rectangle at the parent's origin.
        const QPointF viewCentre =
            view ? QPointF(parentView_->mapFromGlobal(view->mapToGlobal(QPoint(0, 0)))) +
                       QPointF(view->width() / 2.0, view->height() / 2.0)
                 : QPointF(0, 0);
        offset = viewCentre - QPointF(parentView_->width() / 2.0, parentView_->height() / 2.0);
    }
    presentAnimated(animated, offset);
}

void FEActivityHUDController::presentAnimated(bool animated, const QPointF& offset) {
    if (!window_) return;
    // The layer and its offset are set only on the first presentation since the last dismissal, so
    // presenting again while shown keeps the old offset.
    if (!popupLayer_) {
        popupOffset_ = offset;
        popupLayer_ = std::make_unique<FEActivityHUDLayer>();
        popupLayer_->setTitle(title_);
        popupLayer_->setIndeterminate(indeterminate_);
        popupLayer_->setValue(progressValue_);
        popupLayer_->setShowsCancelButton(showsCancelButton_);
        // The layer calls back whenever it needs repainting, for example a spinner frame.
        popupLayer_->needsDisplay = [this] { redisplay(); };
        setNeedslayoutWindow(false);
    }
    setNeedslayoutPopupLayer();

    if (animated) {
        // A running disappearance ends here; with an appearance outstanding it keeps the panel.
        ++appearingAnimationCounter_;
        if (disappearAnimation_) {
            QVariantAnimation* old = disappearAnimation_;
            // Clearing the pointer before stop() makes any later finished handler of the old
            // animation return early, so it cannot hide the panel.
            disappearAnimation_ = nullptr;
            old->stop();
            old->deleteLater();
            disappearing_ = false;
        }
        if (appearAnimation_) {
            appearAnimation_->stop(); // its completion still counts down
            appearAnimation_->deleteLater();
            appearAnimation_ = nullptr;
            // The replaced appearance's count is taken back here, because its finished handler no
            // longer matches appearAnimation_ and will not decrement.
            --appearingAnimationCounter_;
        }
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(kAnimationMilliseconds);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const double t = v.toDouble();
            // The scale overshoots and settles: t=0 gives 1.5, t=0.25 gives 1.22, t=0.5 gives 0.94
            // and t=1 gives 1.0.
            scale_ = t < 0.5 ? lerp(1.5, 0.94, t / 0.5) : lerp(0.94, 1.0, (t - 0.5) / 0.5);
            opacity_ = t;
            redisplay();
        });
        connect(animation, &QVariantAnimation::finished, this, [this, animation] {
            // Only the current appearance counts down. A replaced one still resets scale and
            // opacity to 1.
            if (appearAnimation_ == animation) {
                appearAnimation_ = nullptr;
                --appearingAnimationCounter_;
            }
            scale_ = 1.0;
            opacity_ = 1.0;
            animation->deleteLater();
            redisplay();
        });
        appearAnimation_ = animation;
        scale_ = 1.5;
        opacity_ = 0.0;
        animation->start();
    } else {
        // Removing all animations also resets the counter and the disappearing flag.
        removeAllAnimations();
        opacity_ = 1.0;
        scale_ = 1.0;
    }

    window_->show();
    window_->raise();
    window_->activateWindow();
    // Focus goes to the progress view so accessibility clients land on the indicator.
    axProgressView_->setFocus();
    // observeParent does nothing when the parent view is already being observed.
    observeParent(true);
    redisplay();
}

void FEActivityHUDController::dismissAnimated(bool animated) {
    if (!isShown()) return;
    // A second animated dismissal while one is running takes the else branch and hides the HUD at
    // once.
    if (animated && !disappearing_) {
        disappearing_ = true;
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(kAnimationMilliseconds);
        animation->setEasingCurve(QEasingCurve::OutQuad);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // The disappearance starts from the current scale and opacity, so dismissing
        // mid-appearance continues smoothly. For example, opacity 0.6 is 0.3 halfway through.
        const double fromScale = scale_, fromOpacity = opacity_;
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this, fromScale, fromOpacity](const QVariant& v) {
                    const double t = v.toDouble();
                    scale_ = lerp(fromScale, 1.5, t);
                    opacity_ = lerp(fromOpacity, 0.0, t);
                    redisplay();
                });
        connect(animation, &QVariantAnimation::finished, this, [this, animation] {
            animation->deleteLater();
            // A disappearance that was replaced or cancelled leaves the state alone.
            if (disappearAnimation_ != animation) return;
            disappearAnimation_ = nullptr;
            disappearing_ = false;
            // While an appearance is still counted, the panel stays.
            if (appearingAnimationCounter_ == 0) finishDismiss();
        });
        disappearAnimation_ = animation;
        animation->start();
    } else {
        removeAllAnimations();
        finishDismiss();
    }
}

void FEActivityHUDController::finishDismiss() {
    popupLayer_.reset(); // a spinner stops its timer with it
    // Hiding the window makes isShown false, which later dismissals check.
    if (window_) window_->hide();
    observeParent(false);
}

void FEActivityHUDController::clickBtn() {
    if (cancellationBlock_) {
        // The copy keeps the closure alive even if the call replaces or clears cancellationBlock_.
        auto block = cancellationBlock_; // the closure may replace itself
        block();
    }
}

void FEActivityHUDController::setNeedslayoutPopupLayer() {
    if (!popupLayer_ || !window_) return;
    const QSizeF size = popupLayer_->sizeToFit();
    const QPointF centre = QRectF(window_->rect()).center();
    // Example: an 800×600 window (centre 400,300), a 200×100 panel and offset (-100,-50) give
    // x=200 and y=200, rounded to whole units.
    const double x = double(std::roundf(float(centre.x() - size.width() / 2 + popupOffset_.x())));
    const double y = double(std::roundf(float(centre.y() - size.height() / 2 + popupOffset_.y())));
    popupFrame_ = QRectF(x, y, size.width(), size.height());
    popupLayer_->setSize(size);
    layoutAXElements();
    redisplay();
}

void FEActivityHUDController::setNeedslayoutWindow(bool display) {
    if (!window_ || !parentView_) return;
    QWidget* host = window_->parentWidget();
    // The window's origin is the parent view's origin in host coordinates, and its size is the
    // parent view's size.
    const QPoint origin = host ? parentView_->mapTo(host, QPoint(0, 0)) : QPoint(0, 0);
    window_->setGeometry(QRect(origin, parentView_->size()));
    if (display) window_->update();
    setNeedslayoutPopupLayer();
}

void FEActivityHUDController::layoutAXElements() {
    if (!popupLayer_) {
        axCancelButton_->setGeometry(0, 0, 0, 0);
        axProgressView_->setGeometry(0, 0, 0, 0);
        return;
    }
    const double h = popupFrame_.height();
    const QPointF o = popupFrame_.topLeft();
    // The layer's frames are converted with flipped() using the panel height, then moved by the
    // panel's top-left into window coordinates.
    const QRectF cancel = FEActivityHUDLayer::flipped(popupLayer_->cancelImageFrame(), h).translated(o);
    // Without a cancel layer the button gets an empty rectangle and takes no clicks.
    axCancelButton_->setGeometry(popupLayer_->hasCancelButtonLayer() ? cancel.toRect() : QRect());
    const QRectF indicator =
        FEActivityHUDLayer::flipped(popupLayer_->activityIndicatorFrame(), h).translated(o);
    axProgressView_->setGeometry(indicator.toRect());
}

void FEActivityHUDController::removeAllAnimations() {
    appearingAnimationCounter_ = 0;
    disappearing_ = false;
    // Disconnecting first keeps the finished handlers from running, so they cannot change the
    // counter or call finishDismiss.
    for (QVariantAnimation* a : {appearAnimation_.data(), disappearAnimation_.data()}) {
        if (!a) continue;
        a->disconnect(this);
        a->stop();
        a->deleteLater();
    }
    appearAnimation_ = nullptr;
    disappearAnimation_ = nullptr;
}

void FEActivityHUDController::mouseDown(const QPointF& point) {
    if (!popupLayer_) return;
    const double h = popupFrame_.height();
    const QPointF local = point - popupFrame_.topLeft();
    const QRectF cancel = FEActivityHUDLayer::flipped(popupLayer_->cancelImageFrame(), h);
    // A press on the cancel image dims it, matching the button's own press handler.
    if (popupLayer_->hasCancelButtonLayer() && cancel.contains(local)) popupLayer_->setCancelOpacity(0.4);
    const QRectF indicator = FEActivityHUDLayer::flipped(popupLayer_->activityIndicatorFrame(), h);
    const bool onPanelItself =
        QRectF(QPointF(0, 0), popupFrame_.size()).contains(local) && !indicator.contains(local);
    // The beep sounds for a click outside the panel or on the activity indicator, not for one
    // elsewhere on the panel.
    if (!onPanelItself) QApplication::beep();
}

void FEActivityHUDController::mouseUp(const QPointF&) {
    if (popupLayer_) popupLayer_->setCancelOpacity(1.0);
}

void FEActivityHUDController::paintPanel(QPainter& painter) const {
    // Nothing is painted without a layer or when fully transparent, for example at the start of an
    // appearance.
    if (!popupLayer_ || opacity_ <= 0) return;
    painter.save();
    painter.setOpacity(std::clamp(opacity_, 0.0, 1.0));
    const QPointF centre = popupFrame_.center();
    // Scaling happens around the panel's centre: translate to it, scale, then step back half the
    // panel size. At scale 1 the layer paints exactly on popupFrame_.
    painter.translate(centre);
    painter.scale(scale_, scale_);
    painter.translate(-popupFrame_.width() / 2, -popupFrame_.height() / 2);
    popupLayer_->paint(painter);
    painter.restore();
}

bool FEActivityHUDController::eventFilter(QObject* watched, QEvent* event) {
    // Returning the base result lets the parent view still receive its own events.
    if (watched == parentView_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        setNeedslayoutWindow(true);
    return QObject::eventFilter(watched, event);
}

void FEActivityHUDController::observeParent(bool observe) {
    // Repeated calls with the same state do nothing, and with no parent view observing_ stays
    // false.
    if (observe == observing_ || !parentView_) {
        if (!parentView_) observing_ = false;
        return;
    }
    observing_ = observe;
    if (observe)
        parentView_->installEventFilter(this);
    else
        parentView_->removeEventFilter(this);
}

void FEActivityHUDController::redisplay() {
    if (window_) window_->update();
}
