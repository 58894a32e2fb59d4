#pragma once
// The document window as the document drives it: frame, minimum size, full-screen behaviour and the
// inspector panel's slide (the title follows the document's windowTitleNeedsUpdate signal).
// Geometry is in screen points, origin at the lower left.
#include "platform/graphics/Geometry.h"
#include <functional>

// How the inspector panel goes in: slid in over 0.25 s, or at once. It always goes out at once.
enum class VOInspectorSlide { Immediate, Animated };

class VOWindowServices {
public:
    virtual ~VOWindowServices() = default;

    virtual vorla::Rect frame() const = 0;
    // Moves the window; with animation the completion runs when the move has ended (at once
    // otherwise). The completion may be empty.
    virtual void setFrame(const vorla::Rect& frame, bool animate, std::function<void()> completion) = 0;
    virtual void setMinSize(const vorla::Size& size) = 0;
    // The visible frame of the screen the window is on (without panels and docks).
    virtual vorla::Rect visibleScreenFrame() const = 0;
    // Where the window's place in the cascade of new windows lies: the offset of its frame's top
    // left from the visible frame's top left, x to the right and y downwards.
    virtual vorla::Point cascadeOffset() const { return vorla::Point(0, 0); }
    // The window may take the whole screen (it has images).
    virtual void setFullScreenPrimary(bool primary) = 0;
    virtual bool isInFullScreen() const = 0;
    virtual void center() = 0;
    virtual void orderOut() = 0;
    // A sheet (alert, panel, progress) is attached to the window.
    virtual bool hasAttachedSheet() const = 0;

    // The inspector's view is in the window.
    virtual bool isInspectorVisible() const = 0;
    // Slides the inspector in or takes it out (never animated). The completion (may be empty)
    // runs when the slide in has ended: at once when it is immediate or when the inspector goes
    // out; a slide cut short by the next toggle ends there and completes too.
    virtual void toggleInspector(VOInspectorSlide slide, std::function<void()> completion) = 0;
};
