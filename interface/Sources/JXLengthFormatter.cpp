/*
 * Converts between a stored length and its text, both ways through the unit controller's
 * convertLength at the formatter's dpi.
 */
#include "JXLengthFormatter.h"

#include "JXUnitController.h"

#include <cmath>

JXLengthFormatter& JXLengthFormatter::defaultFormatter() {
    static JXLengthFormatter shared;
    return shared;
}

QString JXLengthFormatter::stringForObjectValue(const QVariant& value) const {
    // Anything isNumber rejects gives empty text rather than the text for zero.
    if (!isNumber(value)) return QString(QLatin1String(""));
    const JXUnitController& units = unitController();
    double shown = units.convertLength(value.toDouble(), storedUnit(), showedUnit(), m_dpi);
    // Rounding up happens after conversion, so 10.1 pixels shows as 11 and -2.5 as -2; other units
    // keep their fraction for %0.4g.
    if (showedUnit() == JXUnitPixel && m_roundsPixels) shown = std::ceil(shown);
    if (showsUnit()) return QString::asprintf("%0.4g ", shown) + units.shortUnitRepresentation(showedUnit());
    return QString::asprintf("%0.4g", shown);
}

bool JXLengthFormatter::getObjectValue(QVariant* value, const QString& string,
                                       QString* errorDescription) const {
    if (string.isEmpty()) {
        if (value) *value = QVariant();
        if (errorDescription) *errorDescription = QStringLiteral("No value provided");
        return false;
    }
    const JXUnitController& units = unitController();
    const ScannedText scanned = scanNumberAndWord(string);
    const qint32 textUnit = scanned.word.isEmpty() ? showedUnit() : units.lengthUnitFromString(scanned.word);
    double stored = units.convertLength(scanned.number, textUnit, storedUnit(), m_dpi);
    // applyBounds may change stored in place, so the value handed back is the clamped one when
    // clamping is on.
    const bool inBounds = applyBounds(&stored);
    if (value) *value = QVariant(stored);
    if (!inBounds) {
        if (errorDescription) *errorDescription = QStringLiteral("Out of bounds");
        return false;
    }
    return true;
}
