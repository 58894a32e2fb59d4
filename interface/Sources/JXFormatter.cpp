/*
 * Classifies QVariants as numbers through a platform helper, and splits text into an optional
 * leading decimal number and the word after it. The scanner is written by hand and reads with
 * std::from_chars, which ignores the locale, so a full stop is always the decimal separator.
 */
#include "JXFormatter.h"

#include "platform/core/VariantUtilities.h"

#include <QMetaType>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

bool JXFormatter::isNumber(const QVariant& value) {
    return vorla::isNumericOrBoolVariant(value);
}

namespace {

// Only ASCII digits are accepted here, which keeps the scanned text within what from_chars can
// read.
bool isDecimalDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

JXFormatter::ScannedText JXFormatter::scanNumberAndWord(const QString& string) {
    ScannedText scanned;
    const qsizetype n = string.size();
    qsizetype i = 0;
    while (i < n && string.at(i).isSpace())
        ++i;

    // Decimal number: [sign] digits [. digits] [e [sign] digits], at least one digit.
    qsizetype j = i;
    // A sign with no digits after it is not a number: for "-abc" the index stays put and the word
    // is "-abc".
    if (j < n && (string.at(j) == QLatin1Char('+') || string.at(j) == QLatin1Char('-'))) ++j;
    qsizetype digits = 0;
    while (j < n && isDecimalDigit(string.at(j))) {
        ++j;
        ++digits;
    }
    // Fraction digits count towards the required digit, so ".5" reads 0.5 and "5." reads 5.
    if (j < n && string.at(j) == QLatin1Char('.')) {
        ++j;
        while (j < n && isDecimalDigit(string.at(j))) {
            ++j;
            ++digits;
        }
    }
    if (digits > 0) {
        // An exponent is taken only when a digit follows it: "2e" gives 2 with word "e", and
        // "2e+x" gives 2 with word "e+x".
        if (j < n && (string.at(j) == QLatin1Char('e') || string.at(j) == QLatin1Char('E'))) {
            qsizetype k = j + 1;
            if (k < n && (string.at(k) == QLatin1Char('+') || string.at(k) == QLatin1Char('-'))) ++k;
            if (k < n && isDecimalDigit(string.at(k))) {
                while (k < n && isDecimalDigit(string.at(k)))
                    ++k;
                j = k;
            }
        }
        std::string text = string.mid(i, j - i).toStdString();
        // from_chars does not accept a leading plus sign, so it is removed.
        if (!text.empty() && text.front() == '+') text.erase(text.begin());
        double number = 0.0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars leaves number unchanged when the value is out of range, so it is set here.
        // "1e999" gives infinity, "-1e999" gives minus infinity, "1e-999" gives 0 and "-1e-999"
        // gives -0.0.
        if (result.ec == std::errc::result_out_of_range) {
            // Too large keeps its sign at infinity (as the C library reads it); too small is zero.
            const bool negative = text.front() == '-';
            const bool negativeExponent =
                text.find("e-") != std::string::npos || text.find("E-") != std::string::npos;
            number = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
            if (negative) number = -number;
        }
        scanned.number = number;
        scanned.hasNumber = true;
        // The number's characters are consumed only when digits were found; otherwise the word
        // starts at the first non-space character.
        i = j;
    }

    while (i < n && string.at(i).isSpace())
        ++i;
    qsizetype w = i;
    while (w < n && !string.at(w).isSpace())
        ++w;
    // Everything after the first word is ignored: "  12.5 kg extra" gives 12.5 and "kg".
    scanned.word = string.mid(i, w - i);
    return scanned;
}
