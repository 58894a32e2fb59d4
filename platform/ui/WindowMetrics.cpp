#include "platform/ui/WindowMetrics.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <atomic>

namespace vorla::ui {
namespace {
constexpr const char* kTitlebarHeight = "vorla_titlebarHeight";
constexpr const char* kContentInsets = "vorla_contentInsets";
std::atomic<double> standardHeight{0.0};

const QWidget* topLevel(const QWidget* widget) {
    return widget ? widget->window() : nullptr;
}
} // namespace

double titlebarHeight(const QWidget* widget) {
    const QWidget* window = topLevel(widget);
    return window ? window->property(kTitlebarHeight).toDouble() : 0.0;
}

void setTitlebarHeight(QWidget* window, double height) {
    if (window) window->window()->setProperty(kTitlebarHeight, height < 0 ? 0.0 : height);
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
    QRect r = top->rect().marginsRemoved(contentInsets(top));
    if (r.width() < 0) r.setWidth(0);
    if (r.height() < 0) r.setHeight(0);
    return r;
}

void centerOnScreen(QWidget* window, const QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!window || !screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace vorla::ui
