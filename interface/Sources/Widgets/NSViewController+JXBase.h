#pragma once
// An animated switch between two child view controllers of a parent controller.

#include <QEasingCurve>
#include <QRect>

#include <functional>
#include <optional>

class FEBasicViewController;
class QParallelAnimationGroup;

// Transition options (the bits the switch reads; other bits are ignored).
enum JXViewControllerTransitionOption : unsigned {
    JXViewControllerTransitionCrossfade = 0x1,
    JXViewControllerTransitionSlideUp = 0x10,
    JXViewControllerTransitionSlideDown = 0x20,
    JXViewControllerTransitionSlideLeft = 0x40,
    JXViewControllerTransitionSlideRight = 0x80,
};

// Where the two views start and end. Frames are in the parent view's coordinates with y pointing
// down, so "up" moves towards smaller y.
struct JXTransitionFrames {
    QRect incomingStart; // the incoming view's frame before the animation
    QRect incomingEnd;   // its own frame
    QRect outgoingEnd;   // the outgoing view's frame after the animation
    bool slides = false;
    bool crossfade = false;
};

// The frames of a switch over a parent view of frame `parent`, with the incoming view's frame
// `incoming` and the outgoing view's frame `outgoing`. A right slide wins over a left slide and
// a down slide over an up slide; the vertical shift applies to the start frame already shifted
// horizontally.
JXTransitionFrames jx_transitionFrames(const QRect& parent, const QRect& incoming, const QRect& outgoing,
                                       unsigned options);

// Animates from `from`'s view to `to`'s view inside `self`'s view over `duration` seconds with
// the timing curve (ease-in-ease-out when absent). With cross-fade the incoming view fades in
// from alpha 0 and the outgoing view out; with a slide the views move by the frames above. The
// incoming view is added to the parent's view. `animations`, when given, may add its own
// animations to the group. When the group finishes, the outgoing view is taken out of the
// parent's view (hidden, without a parent), the outgoing controller is taken from its parent
// and `completion`, when given, runs. The incoming controller is not made a child of `self`.
void jx_transitionFromViewController(FEBasicViewController* self, FEBasicViewController* from,
                                     FEBasicViewController* to, double duration,
                                     std::optional<QEasingCurve> timing, unsigned options,
                                     std::function<void(QParallelAnimationGroup&)> animations,
                                     std::function<void()> completion);
