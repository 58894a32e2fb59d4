/*
 * Links a window to its owner through the QWindow transient-parent relation, and places windows
 * relative to their owners. setOwnerWindow writes the relation, ownerWindow reads it back by
 * matching top-level widgets' handles, and windowActedOn resolves the active window through
 * owningWindow.
 */
#include "platform/ui/WindowOwner.h"

#include "platform/ui/WindowMetrics.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace vorla::ui {

QWidget* windowActedOn() {
    return owningWindow(QApplication::activeWindow());
}

void setOwnerWindow(QWidget* window, QWidget* owner) {
    if (!window) return;
    QWidget* top = window->window();
    QWidget* ownerTop = owner ? owner->window() : nullptr;
    // A window named as its own owner has its owner cleared instead.
    if (ownerTop == top) ownerTop = nullptr;
    // winId creates the platform window, so windowHandle is not null on the next line.
    top->winId();
    QWindow* handle = top->windowHandle();
    if (ownerTop) ownerTop->winId();
    QWindow* ownerHandle = ownerTop ? ownerTop->windowHandle() : nullptr;
    if (handle && handle->transientParent() != ownerHandle) handle->setTransientParent(ownerHandle);
}

QWidget* ownerWindow(const QWidget* window) {
    const QWindow* handle = window ? window->window()->windowHandle() : nullptr;
    const QWindow* owner = handle ? handle->transientParent() : nullptr;
    if (!owner) return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == owner) return top;
    return nullptr;
}

void centerOverWindow(QWidget* window, const QWidget* owner) {
    if (!window) return;
    const QWidget* over = owner ? owner->window() : nullptr;
    // With no owner, or a hidden one, the window is centred on the owner's screen if there is an
    // owner, else on the primary screen.
    if (!over || !over->isVisible()) {
        centerOnScreen(window, over ? over->screen() : nullptr);
        return;
    }
    // On its owner's screen, whichever screen it was on before.
    if (window->isWindow() && over->screen() && window->screen() != over->screen()) window->setScreen(over->screen());
    QRect frame = frameRect(window);
    // Frames are centred, so title bars count, and setFrameRect then fits the result to the
    // screen's free area.
    frame.moveCenter(frameRect(over).center());
    setFrameRect(window, frame);
}

} // namespace vorla::ui
