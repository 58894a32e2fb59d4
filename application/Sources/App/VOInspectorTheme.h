#pragma once
// The three themes of the inspector's controls, registered once per process (in this order) under
// "inspectorTheme", "darkTextTheme" and "darkInputTheme" with the keyed theme registry; controls
// pick theirs by key (the "themeKey" property). Each sets only its own colours; the dark input
// theme takes its text colours from the dark text theme.
#include "platform/ui/ThemeRegistry.h"

#include <QColor>

class VOInspectorTheme {
public:
    static inline const QString key = QStringLiteral("inspectorTheme");
    static QColor strokeColor() { return QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1.0f); }
    static QColor sliderTrackColor() { return QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f); }
    // The mode titles ("prepare", "develop") stand on the panel's light grey: the selected one in
    // the deep blue of the selected mode's icon, the other in dark grey over a light emboss. Both
    // read on the panel (contrast above 4.5:1).
    static QColor selectedModeTitleColor() { return QColor(57, 77, 100); }
    static QColor modeTitleColor() { return QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f); }
    static vorla::ui::Theme theme();
};

class VODarkTextTheme {
public:
    static inline const QString key = QStringLiteral("darkTextTheme");
    static QColor textColor() { return QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f); }
    static QColor disabledTextColor() { return QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.3f); }
    static vorla::ui::Theme theme();
};

class VODarkInputTheme : public VODarkTextTheme {
public:
    static inline const QString key = QStringLiteral("darkInputTheme");
    static QColor strokeColor() { return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.2f); }
    static vorla::ui::Theme theme();
};

// Registers the three themes the first time it is called in the process; later calls do nothing.
void VORegisterInspectorThemes();
