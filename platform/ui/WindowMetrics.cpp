/*
 * Stores a title-bar height and content insets per window as dynamic properties on its top-level
 * widget, and one process-wide standard title-bar height in an atomic. frameMargins combines the
 * margins the window system reports for a created, visible window with that title-bar height.
 * frameRect, centerOnScreen, setFrameRect and keepOnScreen build on frameMargins, and placement
 * goes through placeFrame, which uses fittedGeometry and fitInside to keep the frame inside a
 * screen's available area. A change of the title-bar height, and any X11 PropertyNotify or
 * ConfigureNotify naming a window registered by watchFrameMargins, posts a frameMarginsChangeEvent
 * to that window so it can read its margins again.
 */
#include "platform/ui/WindowMetrics.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace vorla::ui {
namespace {
constexpr const char* kTitlebarHeight = "vorla_titlebarHeight";
constexpr const char* kContentInsets = "vorla_contentInsets";
// Atomic, so the standard height can be read and written from any thread; a negative value is
// stored as 0.
std::atomic<double> standardHeight{0.0};

const QWidget* topLevel(const QWidget* widget) {
    return widget ? widget->window() : nullptr;
}
void placeFrame(QWidget* window, const QRect& frame, const QRect& area);
} // namespace

double titlebarHeight(const QWidget* widget) {
    const QWidget* window = topLevel(widget);
    return window ? window->property(kTitlebarHeight).toDouble() : 0.0;
}

void setTitlebarHeight(QWidget* window, double height) {
    if (!window) return;
    QWidget* top = window->window();
    const double kept = height < 0 ? 0.0 : height;
    // An unchanged value (after -5 is turned into 0) returns early, so repeated calls post no
    // change event.
    if (top->property(kTitlebarHeight).toDouble() == kept) return;
    top->setProperty(kTitlebarHeight, kept);
    // Posted rather than sent, so the window gets the event from the event loop after this call
    // returns.
    QCoreApplication::postEvent(top, new QEvent(frameMarginsChangeEvent()));
}

double standardTitlebarHeight() {
    return standardHeight.load();
}

void setStandardTitlebarHeight(double height) {
    standardHeight.store(height < 0 ? 0.0 : height);
}

QMargins contentInsets(const QWidget* window) {
    const QWidget* top = topLevel(window);
    return top ? top->property(kContentInsets).value<QMargins>() : QMargins();
}

void setContentInsets(QWidget* window, const QMargins& insets) {
    if (window) window->window()->setProperty(kContentInsets, QVariant::fromValue(insets));
}

QRect contentLayoutRect(const QWidget* window) {
    const QWidget* top = topLevel(window);
    if (!top) return {};
    // Example: a 200x100 rect with left 10, top 20, right 10, bottom 20 gives (10,20) 180x60;
    // insets larger than the rect give a negative side, which is set to 0.
    QRect r = top->rect().marginsRemoved(contentInsets(top));
    if (r.width() < 0) r.setWidth(0);
    if (r.height() < 0) r.setHeight(0);
    return r;
}

void centerOnScreen(QWidget* window, const QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!window || !screen) return;
    const QRect area = screen->availableGeometry();
    QRect frame = frameRect(window);
    // The frame is shrunk to the area before it is centred, so a frame larger than the screen is
    // not centred with its title bar above the top.
    frame.setSize(frame.size().boundedTo(area.size()));
    frame.moveCenter(area.center());
    placeFrame(window, frame, area);
}

QMargins frameMargins(const QWidget* widget) {
    const QWidget* window = topLevel(widget);
    if (!window) return {};
    QMargins margins;
    // The window system's margins are read only for a created, visible window; otherwise every
    // margin starts at 0 and only the title bar is added below.
    if (window->testAttribute(Qt::WA_WState_Created) && window->isVisible()) {
        const QRect outer = window->frameGeometry(), inner = window->geometry();
        // A side where the frame is not outside the geometry counts as 0, never negative.
        margins = QMargins(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                           std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
    }
    const double own = titlebarHeight(window);
    // A per-window height is used only when positive, else the standard one; fractions round up,
    // so 22.5 adds 23 to the top margin.
    const int titlebar = int(std::ceil(own > 0 ? own : standardTitlebarHeight()));
    margins.setTop(margins.top() + titlebar);
    return margins;
}

QRect frameRect(const QWidget* widget) {
    const QWidget* window = topLevel(widget);
    return window ? window->geometry().marginsAdded(frameMargins(window)) : QRect();
}

QRect availableArea(const QWidget* widget) {
    const QWidget* window = topLevel(widget);
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect fitInside(const QRect& frame, const QRect& area) {
    // An invalid (empty) area leaves the frame unchanged.
    if (!area.isValid()) return frame;
    const QSize size = frame.size().boundedTo(area.size());
    // Example: area x 0, width 1000, frame width 300 gives a range of 0..700, so a frame at x 900
    // moves to 700 and one at -50 moves to 0.
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QRect fittedGeometry(const QRect& frame, const QMargins& margins, const QRect& area, const QSize& minimum) {
    QSize least = minimum.expandedTo(QSize(0, 0));
    // Example: an 800x600 area with a 30 top margin leaves room for 800x570, so a minimum of
    // 900x400 becomes 800x400; room never drops below 1x1.
    if (area.isValid()) least = least.boundedTo(area.size().shrunkBy(margins).expandedTo(QSize(1, 1)));
    // The content is never smaller than 1x1 or than the lowered minimum, even when the frame is.
    const QSize content = frame.size().shrunkBy(margins).expandedTo(QSize(1, 1)).expandedTo(least);
    // The frame grown to the minimum may stand out of the area again: fitted once more.
    const QRect whole = fitInside(QRect(frame.topLeft(), content.grownBy(margins)), area);
    // The result is the content geometry: the fitted frame's corner moved in by the left and top
    // margins, with the margins removed from its size.
    return QRect(whole.topLeft() + QPoint(margins.left(), margins.top()),
                 whole.size().shrunkBy(margins).expandedTo(QSize(1, 1)));
}

namespace {
void placeFrame(QWidget* window, const QRect& frame, const QRect& area) {
    const QMargins margins = frameMargins(window);
    // A minimum larger than the screen would push the frame off it again.
    if (area.isValid()) {
        // A minimum size that does not fit is lowered on the widget itself and stays lowered after
        // this call.
        const QSize room = area.size().shrunkBy(margins);
        const QSize minimum = window->minimumSize();
        if (minimum.width() > room.width() || minimum.height() > room.height())
            window->setMinimumSize(minimum.boundedTo(room));
    }
    const QRect fitted = fittedGeometry(frame, margins, area, window->minimumSize());
    // The maximum size is applied after fitting, so a smaller content keeps the fitted top-left
    // corner.
    const QSize content = fitted.size().boundedTo(window->maximumSize());
    // A shown window's margins are already included in frameMargins, so its content geometry is
    // set directly.
    if (window->testAttribute(Qt::WA_WState_Created) && window->isVisible()) {
        window->setGeometry(QRect(fitted.topLeft(), content));
        return;
    }
    // Not shown yet: the window system places the frame it will add at the position moved to
    // (a frame-inclusive move); only the title bar it knows nothing of is added here.
    window->resize(content);
    // In this branch frameMargins has only a top margin (the title bar), so x is the fitted
    // frame's x and y is the content's top.
    window->move(fitted.topLeft() - QPoint(margins.left(), 0));
}

// Posts frameMarginsChangeEvent to the watched windows whose frame the X11 window manager may have
// changed: a property of the window set (the frame's extents are one) or the window configured
// without the window moving or resizing. Raw xcb events are read by their wire layout: a
// PropertyNotify (28) names its window at byte 4, a ConfigureNotify (22) at byte 8.
class FrameWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    explicit FrameWatcher(QObject* parent) : QObject(parent) {}

    // Created once an application exists, parented to it and installed as its native event filter;
    // the QPointer becomes null if the application deletes it, and with no application this
    // returns null.
    static FrameWatcher* shared() {
        static QPointer<FrameWatcher> watcher;
        if (!watcher && QCoreApplication::instance()) {
            watcher = new FrameWatcher(QCoreApplication::instance());
            QCoreApplication::instance()->installNativeEventFilter(watcher);
        }
        return watcher;
    }

    void watch(QWidget* window) {
        // Entries whose widgets were destroyed are dropped first, so the list does not keep dead
        // windows and a window is listed once.
        m_windows.removeAll(nullptr);
        if (!m_windows.contains(window)) m_windows.append(window);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !message) return false;
        const auto* bytes = static_cast<const unsigned char*>(message);
        quint32 id = 0;
        // The high bit of the response type marks events sent by another client; masking it
        // handles them the same way.
        switch (bytes[0] & 0x7f) {
        case 28: std::memcpy(&id, bytes + 4, sizeof id); break;
        case 22: std::memcpy(&id, bytes + 8, sizeof id); break;
        default: return false;
        }
        // A match posts the event for every watched window whose native id equals the id read;
        // returning false lets Qt handle the native event as usual.
        for (const QPointer<QWidget>& window : std::as_const(m_windows))
            if (window && window->testAttribute(Qt::WA_WState_Created) && window->internalWinId() == WId(id))
                QCoreApplication::postEvent(window, new QEvent(frameMarginsChangeEvent()));
        return false;
    }

private:
    QList<QPointer<QWidget>> m_windows;
};
} // namespace

void watchFrameMargins(QWidget* window) {
    if (!window) return;
    // The top-level widget is watched, so passing a child watches its window; without an
    // application nothing is watched.
    if (FrameWatcher* watcher = FrameWatcher::shared()) watcher->watch(window->window());
}

QEvent::Type frameMarginsChangeEvent() {
    // The type is registered once, on first use, and the same value is returned on every call
    // after that.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void setFrameRect(QWidget* window, const QRect& frame) {
    if (window) placeFrame(window, frame, availableArea(window));
}

void keepOnScreen(QWidget* window) {
    if (!window) return;
    const QRect area = availableArea(window);
    const QRect frame = frameRect(window);
    // Nothing is done with no valid area or when the frame is already inside it; otherwise the
    // current frame is moved the least distance, and shrunk if it is larger.
    if (!area.isValid() || area.contains(frame)) return;
    setFrameRect(window, frame);
}

QWidget* owningWindow(QWidget* window) {
    // Null and windows that are not tool windows are returned as given.
    if (!window || window->window()->windowType() != Qt::Tool) return window;
    const QWindow* handle = window->window()->windowHandle();
    const QWindow* owner = handle ? handle->transientParent() : nullptr;
    if (!owner) return window;
    // Finds the top-level widget whose platform window is the transient parent; when none has it,
    // the tool window itself is returned.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == owner) return top;
    return window;
}

} // namespace vorla::ui
