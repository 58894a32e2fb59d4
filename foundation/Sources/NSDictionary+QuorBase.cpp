/*
 * Reads and writes typed values in property-list dictionaries. Numbers and booleans are read
 * leniently from text entries as well as numeric ones. Sizes, points and rectangles are stored as
 * nested maps with the keys x, y, w and h, and rectangles can also be stored as a braced string or
 * a value. Missing keys give zero or false, and jx_rectFromString reads back the text that
 * jx_stringFromRect writes.
 */
#include "NSDictionary+QuorBase.h"

#include "NSValue+QuorBase.h"
#include "platform/core/Exception.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

QString number(double value) {
    // Shortest text that reads back as the same double, so 20.0 prints as "20" and 0.1 as "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool isText(const QVariant& value) {
    // Only strings and byte arrays take the lenient text parsing; other types use QVariant's own
    // conversions.
    return value.metaType() == QMetaType::fromType<QString>() ||
           value.metaType() == QMetaType::fromType<QByteArray>();
}

// The leading part of a text that reads as a number: blanks, then a sign and digits with an
// optional fraction and exponent. Empty when the text does not start with a number.
QByteArray leadingNumber(const QVariant& value, bool allowFraction) {
    // Trimming first lets the anchored patterns skip leading blanks. For "  12.5kg" the fraction
    // pattern gives "12.5" and the integer pattern gives "12".
    const QByteArray text = value.toString().trimmed().toUtf8();
    static const QRegularExpression withFraction(
        QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    static const QRegularExpression integral(QStringLiteral("^[-+]?\\d+"));
    const auto match = (allowFraction ? withFraction : integral).match(QString::fromUtf8(text));
    return match.hasMatch() ? match.captured(0).toUtf8() : QByteArray();
}

bool textBool(const QVariant& value) {
    const QString text = value.toString();
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // Blanks, then one sign, then leading zeros are skipped, and the next character decides. So
    // "0" and "-00" are false, "007" and "+3" are true, and "yes" or "True" are true by their
    // first letter.
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    // Text that is empty, blank or all zeros reads as false.
    if (i >= text.size()) return false;
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
           (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

QVariantMap geometryEntry(const QVariantMap& self, const QString& key, bool* present) {
    const auto it = self.constFind(key);
    *present = it != self.constEnd() && it->isValid();
    return *present ? it->toMap() : QVariantMap();
}

} // namespace

QVariantMap jx_dictionaryWithCGSize(const vorla::Size& size) {
    return {{QStringLiteral("w"), size.width}, {QStringLiteral("h"), size.height}};
}

QVariantMap jx_dictionaryWithCGPoint(const vorla::Point& point) {
    return {{QStringLiteral("x"), point.x}, {QStringLiteral("y"), point.y}};
}

QVariantMap jx_dictionaryWithCGRect(const vorla::Rect& rect) {
    return {{QStringLiteral("x"), rect.origin.x},
            {QStringLiteral("y"), rect.origin.y},
            {QStringLiteral("w"), rect.size.width},
            {QStringLiteral("h"), rect.size.height}};
}

vorla::Size jx_CGSize(const QVariantMap& self) {
    // Missing keys are refused by VORLA_REQUIRE_ARGUMENT. The values themselves go through
    // jx_doubleForKey, so "w": "12px" reads as 12.
    VORLA_REQUIRE_ARGUMENT(self.contains("w") && self.contains("h"));
    return {jx_doubleForKey(self, QStringLiteral("w")), jx_doubleForKey(self, QStringLiteral("h"))};
}

vorla::Point jx_CGPoint(const QVariantMap& self) {
    VORLA_REQUIRE_ARGUMENT(self.contains("x") && self.contains("y"));
    return {jx_doubleForKey(self, QStringLiteral("x")), jx_doubleForKey(self, QStringLiteral("y"))};
}

vorla::Rect jx_CGRect(const QVariantMap& self) {
    VORLA_REQUIRE_ARGUMENT(self.contains("x") && self.contains("y") && self.contains("w") &&
                           self.contains("h"));
    return {jx_doubleForKey(self, QStringLiteral("x")), jx_doubleForKey(self, QStringLiteral("y")),
            jx_doubleForKey(self, QStringLiteral("w")), jx_doubleForKey(self, QStringLiteral("h"))};
}

bool jx_boolForKey(const QVariantMap& self, const QString& key) {
    const QVariant value = self.value(key);
    if (!value.isValid()) return false;
    // Non-text values use QVariant::toBool, so a number is true when it is non-zero.
    return isText(value) ? textBool(value) : value.toBool();
}

qint64 jx_integerForKey(const QVariantMap& self, const QString& key) {
    const QVariant value = self.value(key);
    if (!value.isValid()) return 0;
    if (isText(value)) {
        // Only an integral prefix is taken, so "12.9" gives 12 rather than a rounded value.
        const QByteArray digits = leadingNumber(value, false);
        if (digits.isEmpty()) return 0;
        const long long parsed = std::strtoll(digits.constData(), nullptr, 10);
        return parsed; // strtoll saturates at the limits on overflow
    }
    if (value.metaType() == QMetaType::fromType<double>() ||
        value.metaType() == QMetaType::fromType<float>()) {
        // Truncates toward zero, saturating instead of overflowing.
        const double d = value.toDouble();
        if (std::isnan(d)) return 0;
        // The literal rounds to 2^63 as a double, so values reaching this line and past it are
        // below 2^63, and the cast below only sees values that fit.
        if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
        // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
        return qint64(d);
    }
    // Other types, such as bool or integer entries, use QVariant's conversion, which gives 0 when
    // there is none.
    return value.toLongLong();
}

double jx_doubleForKey(const QVariantMap& self, const QString& key) {
    const QVariant value = self.value(key);
    if (!value.isValid()) return 0.0;
    if (isText(value)) {
        const QByteArray digits = leadingNumber(value, true);
        // strtod reads the whole matched prefix, exponent included, so "1e3x" gives 1000.
        return digits.isEmpty() ? 0.0 : std::strtod(digits.constData(), nullptr);
    }
    return value.toDouble();
}

vorla::Size jx_sizeForKey(const QVariantMap& self, const QString& key) {
    bool present = false;
    const QVariantMap entry = geometryEntry(self, key, &present);
    // A missing or invalid entry gives the zero size instead of raising; only a present entry is
    // checked for its keys.
    return present ? jx_CGSize(entry) : vorla::Size();
}

vorla::Point jx_pointForKey(const QVariantMap& self, const QString& key) {
    bool present = false;
    const QVariantMap entry = geometryEntry(self, key, &present);
    return present ? jx_CGPoint(entry) : vorla::Point();
}

vorla::Rect jx_rectForKey(const QVariantMap& self, const QString& key) {
    bool present = false;
    const QVariantMap entry = geometryEntry(self, key, &present);
    return present ? jx_CGRect(entry) : vorla::Rect();
}

vorla::Rect jx_rectFromStringForKey(const QVariantMap& self, const QString& key) {
    const QVariant value = self.value(key);
    if (!value.isValid()) return {};
    // Any stored value is turned into text first, then parsed as jx_rectFromString does.
    return jx_rectFromString(value.toString());
}

vorla::Rect jx_rectFromValueForKey(const QVariantMap& self, const QString& key) {
    const QVariant value = self.value(key);
    if (!value.isValid()) return {};
    return jx_CGRectValue(value);
}

QSet<QString> jx_allKeysSet(const QVariantMap& self) {
    const QStringList keys = self.keys();
    // Map keys are already unique, so the set has exactly as many entries as the map.
    return QSet<QString>(keys.cbegin(), keys.cend());
}

void jx_setBool(QVariantMap& self, bool value, const QString& key) {
    // insert replaces any value already stored under the key.
    self.insert(key, value);
}
void jx_setInteger(QVariantMap& self, qint64 value, const QString& key) {
    self.insert(key, value);
}
void jx_setDouble(QVariantMap& self, double value, const QString& key) {
    self.insert(key, value);
}

void jx_setSize(QVariantMap& self, const vorla::Size& size, const QString& key) {
    self.insert(key, jx_dictionaryWithCGSize(size));
}

void jx_setPoint(QVariantMap& self, const vorla::Point& point, const QString& key) {
    self.insert(key, jx_dictionaryWithCGPoint(point));
}

void jx_setRect(QVariantMap& self, const vorla::Rect& rect, const QString& key) {
    self.insert(key, jx_dictionaryWithCGRect(rect));
}

void jx_setRectAsString(QVariantMap& self, const vorla::Rect& rect, const QString& key) {
    self.insert(key, jx_stringFromRect(rect));
}

void jx_setRectAsValue(QVariantMap& self, const vorla::Rect& rect, const QString& key) {
    self.insert(key, jx_valueWithCGRect(rect));
}

QString jx_stringFromRect(const vorla::Rect& rect) {
    // Origin (0, -1.5) and size (10, 20) give "{{0, -1.5}, {10, 20}}".
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.origin.x), number(rect.origin.y), number(rect.size.width), number(rect.size.height));
}

vorla::Rect jx_rectFromString(const QString& text) {
    // Matches signed decimals with an optional fraction and exponent, or inf and nan in any case;
    // strtod reads all of these forms.
    static const QRegularExpression numberPattern(
        QStringLiteral("[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?|[-+]?(inf|nan)"),
        QRegularExpression::CaseInsensitiveOption);
    double values[4] = {0, 0, 0, 0};
    int found = 0;
    auto it = numberPattern.globalMatch(text);
    // Numbers are taken in order wherever they appear, and braces and commas are ignored. Extras
    // after the fourth are dropped and missing ones stay 0, so "{{1, 2}, {3}}" gives origin (1, 2)
    // and size (3, 0).
    while (found < 4 && it.hasNext()) {
        const QByteArray token = it.next().captured(0).toUtf8();
        values[found++] = std::strtod(token.constData(), nullptr);
    }
    return vorla::Rect(values[0], values[1], values[2], values[3]);
}
