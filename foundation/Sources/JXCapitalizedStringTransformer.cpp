/*
 * Capitalises each word by walking the string one code point at a time, tracking whether the
 * previous character was whitespace. transformedValue applies this to a plain string, to each
 * entry of a string list, and to the string elements of a variant list.
 */
#include "JXCapitalizedStringTransformer.h"

#include <QStringList>
#include <QVariantList>

QString JXCapitalizedStringTransformer::transformString(const QString& string) {
    QString result;
    result.reserve(string.size());
    bool wordStart = true;
    qsizetype i = 0;
    while (i < string.size()) {
        // One code point (a surrogate pair counts as one character).
        const qsizetype length =
            (string.at(i).isHighSurrogate() && i + 1 < string.size() && string.at(i + 1).isLowSurrogate())
                ? 2
                : 1;
        const QString character = string.mid(i, length);
        const char32_t code =
            length == 2 ? QChar::surrogateToUcs4(string.at(i), string.at(i + 1)) : string.at(i).unicode();
        // Whitespace by the Unicode test is copied unchanged and starts a new word, so "hELLO
        // wORLD" becomes "Hello World".
        if (QChar::isSpace(code)) {
            result += character;
            wordStart = true;
        } else {
            result += wordStart ? character.toUpper() : character.toLower();
            wordStart = false;
        }
        i += length;
    }
    return result;
}

QVariant JXCapitalizedStringTransformer::transformedValue(const QVariant& value) const {
    // Matches the exact stored type, so a value that merely converts to a string is returned
    // unchanged.
    if (value.metaType() == QMetaType::fromType<QString>()) return transformString(value.toString());
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        QStringList result;
        for (const QString& s : value.toStringList())
            result.append(transformString(s));
        return result;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList result;
        // Non-string elements, nested lists included, are copied through as they are.
        for (const QVariant& element : value.toList())
            result.append(element.metaType() == QMetaType::fromType<QString>()
                              ? QVariant(transformString(element.toString()))
                              : element);
        return result;
    }
    return value;
}
