/*
 * Converts between a radian value and text in the unit controller's default angle unit. Display
 * converts the number and appends the unit's short name; reading scans a number and an optional
 * word, picks a unit from the word, and converts back to radians.
 */
#include "JXAngleFormatter.h"

#include "JXUnitController.h"

JXAngleFormatter& JXAngleFormatter::defaultFormatter() {
    static JXAngleFormatter shared;
    return shared;
}

JXUnitController& JXAngleFormatter::unitController() const {
    // A null controller pointer falls back to the shared controller, so a formatter with none set
    // still works.
    return m_controller ? *m_controller : JXUnitController::sharedUnitController();
}

QString JXAngleFormatter::stringForObjectValue(const QVariant& value) const {
    if (!isNumber(value)) return QString(QLatin1String(""));
    const JXUnitController& units = unitController();
    const float radians = value.toFloat();
    const double shown = units.convertAngle(radians, JXUnitRadian, units.defaultAngleUnit());
    return QString::asprintf("%4.2f ", shown) + units.shortUnitRepresentation(units.defaultAngleUnit());
}

bool JXAngleFormatter::getObjectValue(QVariant* value, const QString& string,
                                      QString* errorDescription) const {
    Q_UNUSED(errorDescription);
    if (string.isEmpty()) {
        if (value) *value = QVariant();
        return false;
    }
    const JXUnitController& units = unitController();
    const ScannedText scanned = scanNumberAndWord(string);
    // An empty word means no unit was typed, so a bare "90" is read in the default angle unit.
    const qint32 unit =
        scanned.word.isEmpty() ? units.defaultAngleUnit() : units.angleUnitFromString(scanned.word);
    if (value) *value = QVariant(float(units.convertAngle(scanned.number, unit, JXUnitRadian)));
    return true;
}
