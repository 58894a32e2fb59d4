/*
 * Builds the three inspector themes as colour maps and registers them with the theme registry once
 * per process.
 */
#include "VOInspectorTheme.h"

#include <mutex>

using vorla::ui::Theme;

Theme VOInspectorTheme::theme() {
    Theme theme;
    theme.colors.insert(vorla::ui::ThemeStrokeColor, strokeColor());
    theme.colors.insert(vorla::ui::ThemeSliderTrackColor, sliderTrackColor());
    return theme;
}

Theme VODarkTextTheme::theme() {
    Theme theme;
    theme.colors.insert(vorla::ui::ThemeTextColor, textColor());
    theme.colors.insert(vorla::ui::ThemeDisabledTextColor, disabledTextColor());
    return theme;
}

// Colours it does not set, such as the text colours, are looked up in its parent, the dark text
// theme.
Theme VODarkInputTheme::theme() {
    Theme theme;
    theme.colors.insert(vorla::ui::ThemeStrokeColor, strokeColor());
    theme.parentKey = VODarkTextTheme::key;
    return theme;
}

void VORegisterInspectorThemes() {
    static std::once_flag once;
    // std::call_once also guards concurrent first calls. The dark text theme is registered before
    // the dark input theme, which names it as its parent.
    std::call_once(once, [] {
        vorla::ui::ThemeRegistry::registerTheme(VOInspectorTheme::key, VOInspectorTheme::theme());
        vorla::ui::ThemeRegistry::registerTheme(VODarkTextTheme::key, VODarkTextTheme::theme());
        vorla::ui::ThemeRegistry::registerTheme(VODarkInputTheme::key, VODarkInputTheme::theme());
    });
}
