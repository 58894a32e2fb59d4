#pragma once
// Keyed themes for the panel controls: a theme is a set of named colours (stroke, slider track,
// text, disabled text, ...) registered under a key, possibly inheriting the colours it does not
// set from another registered theme. A control names its theme with the dynamic property
// "themeKey"; apply() (or applyToTree() over a window's controls) maps the theme's colours onto the
// control's palette: text and disabled text to the window-text, text and button-text roles
// (active and disabled groups), stroke to the mid and dark roles, slider track to the button
// role, and the colours are also recorded on the control as dynamic properties named after them
// (for painting code that reads them directly). Main thread only for apply; registration may
// happen on any thread.
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

class QWidget;

namespace vorla::ui {

// Names of the colours a theme may set.
inline const QString ThemeStrokeColor = QStringLiteral("strokeColor");
inline const QString ThemeSliderTrackColor = QStringLiteral("sliderTrackColor");
inline const QString ThemeTextColor = QStringLiteral("textColor");
inline const QString ThemeDisabledTextColor = QStringLiteral("disabledTextColor");
// The dynamic property by which a control names its theme.
inline const char* const ThemeKeyProperty = "themeKey";

struct Theme {
    QHash<QString, QColor> colors; // set by this theme
    QString parentKey;             // a registered theme it inherits from, or empty
};

class ThemeRegistry {
public:
    // Registers (or replaces) the theme under key. An empty key is refused (false).
    static bool registerTheme(const QString& key, const Theme& theme);
    // Keys in the order they were first registered.
    static QStringList registeredKeys();
    static bool hasTheme(const QString& key);
    // The colour of the theme under key, looked up through its parents; invalid when neither the
    // theme nor its ancestors set it (or there is no such theme; a parent cycle stops the search).
    static QColor color(const QString& key, const QString& name);
    // Applies the theme under key to the control; false (control untouched) for an unknown key.
    static bool apply(QWidget* control, const QString& key);
    // Applies each widget's named theme to it, for the root and all its descendants.
    static void applyToTree(QWidget* root);
    // Forgets every theme (tests).
    static void clear();
};

} // namespace vorla::ui
