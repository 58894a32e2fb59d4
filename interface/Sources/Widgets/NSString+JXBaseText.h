#pragma once
// Text measuring: the size a string needs in a font, and the rectangle a range of a text view's
// characters occupies.

#include <QRectF>
#include <QSizeF>
#include <QString>

class QFont;
class QTextEdit;

// The size of the string drawn on one line per paragraph in the font; the zero size without a
// font.
QSizeF jx_sizeForFont(const QString& self, const QFont* font);

// The rectangle, in the text view's viewport coordinates, that the glyphs of the characters
// [location, location + length) occupy; the empty rectangle for a range outside the text.
QRectF jx_rectForRange(const QTextEdit& self, int location, int length);
