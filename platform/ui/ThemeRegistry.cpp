/*
 * Keeps every theme in one process-wide registry guarded by a mutex. Registration and lookups each
 * take the lock, and a colour lookup walks the parentKey links while holding it. apply reads the
 * colours through color(), writes them into a copy of the control's palette and sets that palette
 * back, so roles without a colour keep their values; it also records the colours as dynamic
 * properties. applyToTree runs apply on every widget that carries the themeKey property.
 */
#include "ThemeRegistry.h"

#include <QPalette>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <mutex>

namespace vorla::ui {

namespace {
struct Registry {
    std::mutex mutex;
    QHash<QString, Theme> themes;
    // Keys in order of first registration; a replaced theme keeps its place.
    QStringList order;
};
Registry& registry() {
    static Registry instance;
    return instance;
}

// Call only with r.mutex held. With theme "b" whose parent is "a", a colour that b does not set is
// taken from a. The seen set ends a cycle such as a to b to a with an invalid colour, and an
// unknown key at any step also gives an invalid colour.
QColor colorLocked(const Registry& r, const QString& key, const QString& name) {
    QSet<QString> seen;
    QString current = key;
    while (!current.isEmpty() && !seen.contains(current)) {
        seen.insert(current);
        const auto it = r.themes.constFind(current);
        if (it == r.themes.constEnd()) return {};
        const auto colour = it->colors.constFind(name);
        if (colour != it->colors.constEnd()) return *colour;
        current = it->parentKey;
    }
    return {};
}
} // namespace

bool ThemeRegistry::registerTheme(const QString& key, const Theme& theme) {
    if (key.isEmpty()) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Only a new key is appended, so registering a key again replaces the theme without moving it.
    if (!r.themes.contains(key)) r.order.append(key);
    r.themes.insert(key, theme);
    return true;
}

QStringList ThemeRegistry::registeredKeys() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.order;
}

bool ThemeRegistry::hasTheme(const QString& key) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.themes.contains(key);
}

QColor ThemeRegistry::color(const QString& key, const QString& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return colorLocked(r, key, name);
}

// Each color() call takes the lock on its own; nothing is written when the control is null or the
// key is unknown.
bool ThemeRegistry::apply(QWidget* control, const QString& key) {
    if (!control || !hasTheme(key)) return false;
    const QColor text = color(key, ThemeTextColor);
    const QColor disabledText = color(key, ThemeDisabledTextColor);
    const QColor stroke = color(key, ThemeStrokeColor);
    const QColor track = color(key, ThemeSliderTrackColor);
    QPalette palette = control->palette();
    // Text colours the active and inactive groups, disabled text colours the disabled group; a
    // colour the theme does not set leaves its role as it was.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        if (text.isValid()) {
            palette.setColor(QPalette::Active, role, text);
            palette.setColor(QPalette::Inactive, role, text);
        }
        if (disabledText.isValid()) palette.setColor(QPalette::Disabled, role, disabledText);
    }
    if (stroke.isValid()) {
        palette.setColor(QPalette::Mid, stroke);
        palette.setColor(QPalette::Dark, stroke);
    }
    if (track.isValid()) palette.setColor(QPalette::Button, track);
    control->setPalette(palette);
    for (const QString& name : {ThemeTextColor, ThemeDisabledTextColor, ThemeStrokeColor, ThemeSliderTrackColor}) {
        const QColor value = color(key, name);
        // The property is named after the colour, for example "strokeColor", and is set only for
        // colours the theme resolves.
        if (value.isValid()) control->setProperty(name.toUtf8().constData(), value);
    }
    return true;
}

void ThemeRegistry::applyToTree(QWidget* root) {
    if (!root) return;
    // findChildren searches recursively, so root comes first and then every descendant.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // A widget without the property is skipped; one that names an unknown key is left
        // untouched by apply.
        const QVariant key = widget->property(ThemeKeyProperty);
        if (key.isValid()) apply(widget, key.toString());
    }
}

void ThemeRegistry::clear() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.themes.clear();
    r.order.clear();
}

} // namespace vorla::ui
