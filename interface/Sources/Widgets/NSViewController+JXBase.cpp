/*
 * Computes start and end frames for a switch between two view controllers from option bits, then
 * runs the switch. jx_transitionFrames is pure geometry. jx_transitionFromViewController reparents
 * the incoming view and builds one parallel group of geometry and opacity animations. It lets the
 * caller add more animations, then takes the outgoing side down when the group finishes. Opacity
 * goes through a graphics effect, which is reused when the view already has one.
 */
#include "NSViewController+JXBase.h"

#include "FEBasicViewController.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

JXTransitionFrames jx_transitionFrames(const QRect& parent, const QRect& incoming, const QRect& outgoing,
                                       unsigned options) {
    JXTransitionFrames frames;
    frames.incomingEnd = incoming;
    frames.outgoingEnd = outgoing;
    frames.crossfade = (options & JXViewControllerTransitionCrossfade) != 0;
    QRect start = parent;
    // Example: a parent of 0,0 400x300 with SlideRight starts the incoming view at -400,0 and
    // moves the outgoing frame right by its own width.
    if (options & JXViewControllerTransitionSlideRight) {
        start.translate(-parent.width(), 0);
        frames.outgoingEnd.translate(outgoing.width(), 0);
        frames.slides = true;
    } else if (options & JXViewControllerTransitionSlideLeft) {
        start.translate(parent.width(), 0);
        frames.outgoingEnd.translate(-parent.width(), 0);
        frames.slides = true;
    }
    // Down brings the incoming view in from above; up from below (y grows downwards here).
    if (options & JXViewControllerTransitionSlideDown) {
        start.translate(0, -parent.height());
        frames.outgoingEnd.translate(0, parent.height());
        frames.slides = true;
    } else if (options & JXViewControllerTransitionSlideUp) {
        start.translate(0, parent.height());
        frames.outgoingEnd.translate(0, -parent.height());
        frames.slides = true;
    }
    // Without a slide the incoming view keeps its own frame, so a switch that only cross-fades
    // animates no geometry.
    frames.incomingStart = frames.slides ? start : incoming;
    return frames;
}

namespace {
QGraphicsOpacityEffect* opacityEffect(QWidget* view) {
    // An existing opacity effect is reused; any other kind of effect on the view is replaced by a
    // new opacity effect owned by the view.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    return effect;
}
} // namespace

void jx_transitionFromViewController(FEBasicViewController* self, FEBasicViewController* from,
                                     FEBasicViewController* to, double duration,
                                     std::optional<QEasingCurve> timing, unsigned options,
                                     std::function<void(QParallelAnimationGroup&)> animations,
                                     std::function<void()> completion) {
    if (!self || !from || !to) return;
    // The parent's frame is taken in its own coordinates, where its children are placed.
    QWidget* parentView = self->view();
    QWidget* outgoing = from->view();
    QWidget* incoming = to->view();
    const JXTransitionFrames frames =
        jx_transitionFrames(parentView->rect(), incoming->geometry(), outgoing->geometry(), options);

    // Opacity and start frame are set before the view is shown, so it never appears for a moment
    // opaque or at its end frame.
    if (frames.crossfade) opacityEffect(incoming)->setOpacity(0.0);
    if (frames.slides) incoming->setGeometry(frames.incomingStart);
    incoming->setParent(parentView);
    incoming->show();

    const QEasingCurve curve = timing.value_or(QEasingCurve(QEasingCurve::InOutQuad));
    // Negative durations clamp to 0 ms; for example, 0.25 s gives 250 ms.
    const int ms = std::max(0, int(duration * 1000.0));
    // The group is a child of the parent view, so Qt also deletes it with that view if it never
    // finishes.
    auto* group = new QParallelAnimationGroup(parentView);
    auto animate = [&](QObject* target, const QByteArray& property, const QVariant& end) {
        auto* animation = new QPropertyAnimation(target, property, group);
        animation->setDuration(ms);
        animation->setEasingCurve(curve);
        animation->setEndValue(end);
        group->addAnimation(animation);
    };
    if (frames.crossfade) {
        animate(opacityEffect(outgoing), "opacity", 0.0);
        animate(opacityEffect(incoming), "opacity", 1.0);
    }
    if (frames.slides) {
        animate(outgoing, "geometry", frames.outgoingEnd);
        animate(incoming, "geometry", frames.incomingEnd);
    }
    if (animations) animations(*group);

    // The QPointers let the finish handler skip the outgoing view or controller if either is
    // destroyed while the animation runs.
    QPointer<QWidget> outgoingView = outgoing;
    QPointer<FEBasicViewController> outgoingController = from;
    QObject::connect(group, &QAbstractAnimation::finished, group,
                     [group, outgoingView, outgoingController, completion = std::move(completion)] {
                         if (outgoingView) {
                             outgoingView->hide();
                             outgoingView->setParent(nullptr);
                         }
                         if (outgoingController) outgoingController->setParent(nullptr);
                         if (completion) completion();
                         group->deleteLater();
                     });
    group->start();
}
