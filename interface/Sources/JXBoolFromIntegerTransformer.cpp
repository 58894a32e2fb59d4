/*
 * Converts between numbers and booleans: integerValue reduces a float, integer or text to a 64-bit
 * integer, the forward transform tests it for equality with 1, and the reverse maps any non-zero
 * value to 1.
 */
#include "JXBoolFromIntegerTransformer.h"

#include "JXFormatter.h"
#include "JXValueTransformers.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// The integer value of a number, truncated toward zero; a text's leading integer (0 when it has
// none). Nothing for other values.
std::optional<qint64> integerValue(const QVariant& value) {
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // NaN and infinities become 0, so the forward transform gives false for them.
        if (!std::isfinite(d)) return 0;
        // Values beyond about plus or minus 9.2e18 saturate to the qint64 limits instead of
        // overflowing the cast; 2.7 truncates to 2 and -2.7 to -2.
        if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
        return qint64(std::trunc(d));
    }
    if (JXFormatter::isNumber(value)) return value.toLongLong();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        qsizetype end = 0;
        if (end < text.size() && (text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('+')))
            ++end;
        // Only a sign and ASCII digits are kept: " 12abc" trims to "12abc", end stops at 2 and
        // "12" parses; "abc" or a lone "-" leaves a prefix that fails to parse, giving 0.
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
            ++end;
        bool ok = false;
        const qint64 n = text.left(end).toLongLong(&ok);
        return ok ? n : 0;
    }
    return std::nullopt;
}

} // namespace

QVariant JXBoolFromIntegerTransformer::transformedValue(const QVariant& value) const {
    if (JXIsNullValue(value)) return {};
    const auto n = integerValue(value);
    if (!n) return {};
    return QVariant(*n == 1);
}

QVariant JXBoolFromIntegerTransformer::reverseTransformedValue(const QVariant& value) const {
    if (JXIsNullValue(value)) return {};
    // Floats are tested for non-zero directly, so 0.5 gives 1, whereas truncating it through
    // integerValue would give 0.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QVariant(value.toDouble() != 0.0 ? 1 : 0);
    const auto n = integerValue(value);
    if (!n) return {};
    return QVariant(*n != 0 ? 1 : 0);
}

void JXBoolFromIntegerTransformer::registerByName() {
    vorla::ValueTransformer::setValueTransformer(std::make_shared<JXBoolFromIntegerTransformer>(),
                                                 QStringLiteral("JXBoolFromIntegerTransformer"));
}
