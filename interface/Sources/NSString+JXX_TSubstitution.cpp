/*
 * Cleans user-typed expressions by lowering case, stripping spaces and swapping the variable
 * letters t and x, with exceptions for function names.
 */
#include "NSString+JXX_TSubstitution.h"

namespace {

QString withoutSpaces(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool afterSpace = true; // the start of the text counts as following a space
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            afterSpace = true;
            continue;
        }
        // Example: in "a \tb" the tab follows a space and is dropped, while "a\tb" keeps its tab.
        if (afterSpace && c.isSpace()) continue;
        afterSpace = false;
        out.append(c);
    }
    return out;
}

} // namespace

QString cleanedAlgebricString(const QString& self) {
    return withoutSpaces(self.toLower());
}

QString cleanedXStringFromTString(const QString& self) {
    const QString lower = self.toLower();
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size();) {
        if (lower.at(i) != QLatin1Char('t')) {
            out.append(lower.at(i++));
            continue;
        }
        // Checked before "tan" and the plain case: "sqrt(t)+tan(t)" becomes "sqrt(x)+tan(x)", and
        // "tt" becomes "xx".
        if (lower.mid(i, 2) == QLatin1String("t(")) {
            out.append(QLatin1String("t("));
            i += 2;
        } else if (lower.mid(i, 3) == QLatin1String("tan")) {
            out.append(QLatin1String("tan"));
            i += 3;
        } else {
            out.append(QLatin1Char('x'));
            ++i;
        }
    }
    return withoutSpaces(out);
}

QString tStringFromXString(const QString& self) {
    QString out = self;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i) != QLatin1Char('x')) continue;
        // Case-sensitive and bounds-checked on both sides: "exp(x)" becomes "exp(t)", and an x at
        // either end of the text is always replaced.
        const bool inExp = i > 0 && out.at(i - 1) == QLatin1Char('e') && i + 1 < out.size() &&
                           out.at(i + 1) == QLatin1Char('p');
        if (!inExp) out[i] = QLatin1Char('t');
    }
    return out;
}
