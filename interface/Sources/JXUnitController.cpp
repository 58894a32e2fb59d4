/*
 * Converts lengths through metres and angles through radians, and names units. Each length
 * conversion asks lengthUnitScale for a divisor and multiplier of the source unit, goes to metres,
 * then back with the pair of the target unit; angles use two switches. Unit names come from
 * unitNames, filled once from the bundle and shared by the name and parse methods. The methods
 * working with default or internal units only fill in the current default unit and the metre or
 * radian.
 */
#include "JXUnitController.h"

#include "NSBundle+QuorBase.h"
#include "NSString+QuorBase.h"

#include "platform/core/Bundle.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Pairs a unit code with the keys of its short and long names in the strings table.
struct UnitKeys {
    qint32 code;
    const char* shortKey;
    const char* longKey;
};

// In the order the name lookups compare them.
constexpr std::array<UnitKeys, 12> kUnits{{
    {JXUnitMeter, "meter-unit", "meter-long-unit"},
    {JXUnitDecimeter, "decimeter-unit", "decimeter-long-unit"},
    {JXUnitCentimeter, "centimeter-unit", "centimeter-long-unit"},
    {JXUnitMillimeter, "millimeter-unit", "millimeter-long-unit"},
    {JXUnitInch, "inch-unit", "inch-long-unit"},
    {JXUnitFoot, "foot-unit", "foot-long-unit"},
    {JXUnitMile, "mile-unit", "mile-long-unit"},
    {JXUnitPixel, "pixel-unit", "pixel-long-unit"},
    {JXUnitPoint, "point-unit", "point-long-unit"},
    {JXUnitRadian, "radian-unit", "radian-long-unit"},
    {JXUnitDegree, "degree-unit", "degree-long-unit"},
    {JXUnitGrade, "grade-unit", "grade-long-unit"},
}};

QString localized(const char* key) {
    return jx_localizedStringFrom(QString::fromLatin1(key), jx_bundleNamed(QStringLiteral("JXBaseResources")),
                                  QStringLiteral("translate"), QStringLiteral("en"));
}

// Indexed in step with kUnits, so shortNames[i] is the short name of kUnits[i].
struct UnitNames {
    std::array<QString, kUnits.size()> shortNames;
    std::array<QString, kUnits.size()> longNames;
    QString unknownLongName;
};

// Looked up once, in the language of the first use.
const UnitNames& unitNames() {
    // A function-local static, so the lookup runs once even when threads race to the first call.
    static const UnitNames names = [] {
        UnitNames n;
        for (size_t i = 0; i < kUnits.size(); ++i) {
            n.shortNames[i] = localized(kUnits[i].shortKey);
            n.longNames[i] = localized(kUnits[i].longKey);
        }
        n.unknownLongName = localized("m");
        return n;
    }();
    return names;
}

// Position of the code in kUnits, -1 when absent; JXUnitInch gives 4.
int indexOfUnit(qint32 code) {
    for (size_t i = 0; i < kUnits.size(); ++i)
        if (kUnits[i].code == code) return int(i);
    return -1;
}

// Rejects zero, negative, infinite and NaN dpi, none of which can serve as a pixel divisor.
bool usableDpi(double dpi) {
    return std::isfinite(dpi) && dpi > 0.0;
}

// A length unit as metres = value / divisor * multiplier (and back: value = metres / multiplier
// * divisor); false for a code that is not a length unit or a pixel without a usable dpi.
bool lengthUnitScale(qint32 unit, double dpi, double* divisor, double* multiplier) {
    *divisor = 1.0;
    *multiplier = 1.0;
    // Worked example: a point has divisor 72 and multiplier 0.0254, so 36 points are 36/72*0.0254
    // = 0.0127 m.
    switch (unit) {
    case JXUnitMeter:
        return true;
    case JXUnitDecimeter:
        *divisor = 10.0;
        return true;
    case JXUnitCentimeter:
        *divisor = 100.0;
        return true;
    case JXUnitMillimeter:
        *divisor = 1000.0;
        return true;
    case JXUnitInch:
        *multiplier = 0.0254;
        return true;
    case JXUnitFoot:
        *multiplier = 0.304801;
        return true;
    case JXUnitMile:
        *multiplier = 1609.0;
        return true;
    case JXUnitPixel:
        if (!usableDpi(dpi)) return false;
        *divisor = dpi;
        *multiplier = 0.0254;
        return true;
    case JXUnitPoint:
        *divisor = 72.0;
        *multiplier = 0.0254;
        return true;
    default:
        return false;
    }
}

// value in the unit to metres; false for a code that is not a length unit.
bool lengthToMeters(double value, qint32 unit, double dpi, double* meters) {
    double divisor, multiplier;
    if (!lengthUnitScale(unit, dpi, &divisor, &multiplier)) return false;
    *meters = value / divisor * multiplier;
    return true;
}

bool metersToLength(double meters, qint32 unit, double dpi, double* value) {
    double divisor, multiplier;
    // Inverse of lengthToMeters: 0.0127 m in points is 0.0127/0.0254*72 = 36.
    if (!lengthUnitScale(unit, dpi, &divisor, &multiplier)) return false;
    *value = meters / multiplier * divisor;
    return true;
}

} // namespace

JXUnitController& JXUnitController::sharedUnitController() {
    static JXUnitController shared;
    return shared;
}

bool JXUnitController::isLengthUnit(qint32 unit) {
    double ignored = 0.0;
    // 72 is just a usable dpi so that the pixel counts as a length unit; only the answer matters,
    // not the converted zero.
    return lengthToMeters(0.0, unit, 72.0, &ignored);
}

bool JXUnitController::isAngleUnit(qint32 unit) {
    return unit == JXUnitRadian || unit == JXUnitDegree || unit == JXUnitGrade;
}

double JXUnitController::convertLength(double value, qint32 fromUnit, qint32 toUnit, double dpi) const {
    double meters = 0.0;
    double result = 0.0;
    // Example: 1 inch to centimetres is 1/1*0.0254 = 0.0254 m, then 0.0254/1*100 = 2.54.
    if (!lengthToMeters(value, fromUnit, dpi, &meters)) return 0.0;
    if (!metersToLength(meters, toUnit, dpi, &result)) return 0.0;
    return result;
}

double JXUnitController::convertLength(double value, qint32 fromUnit, qint32 toUnit) const {
    return convertLength(value, fromUnit, toUnit, 72.0);
}

double JXUnitController::convertAngle(double value, qint32 fromUnit, qint32 toUnit) const {
    double radians = 0.0;
    // Example: 90 degrees become 90*pi/180 = pi/2 radians, and pi/2 in grades is (pi/2)/pi*200 =
    // 100.
    switch (fromUnit) {
    case JXUnitRadian:
        radians = value;
        break;
    case JXUnitDegree:
        radians = value * std::numbers::pi / 180.0;
        break;
    case JXUnitGrade:
        radians = value * std::numbers::pi / 200.0;
        break;
    default:
        return 0.0;
    }
    switch (toUnit) {
    case JXUnitRadian:
        return radians;
    case JXUnitDegree:
        return (radians / std::numbers::pi) * 180.0;
    case JXUnitGrade:
        return (radians / std::numbers::pi) * 200.0;
    default:
        return 0.0;
    }
}

double JXUnitController::convertLengthToUnit(double value, qint32 unit) const {
    // A default length unit set to a code that is not a length unit makes this and the other
    // default-unit length conversions give 0.
    return convertLength(value, defaultLengthUnit(), unit);
}

double JXUnitController::convertLengthFromUnit(double value, qint32 unit) const {
    return convertLength(value, unit, defaultLengthUnit());
}

double JXUnitController::convertAngleToUnit(double value, qint32 unit) const {
    return convertAngle(value, defaultAngleUnit(), unit);
}

double JXUnitController::convertAngleFromUnit(double value, qint32 unit) const {
    return convertAngle(value, unit, defaultAngleUnit());
}

double JXUnitController::convertLengthToInternalUnit(double value) const {
    return convertLength(value, defaultLengthUnit(), JXUnitMeter);
}

double JXUnitController::convertLengthFromInternalUnit(double value) const {
    return convertLength(value, JXUnitMeter, defaultLengthUnit());
}

double JXUnitController::convertAngleToInternalUnit(double value) const {
    return convertAngle(value, defaultAngleUnit(), JXUnitRadian);
}

double JXUnitController::convertAngleFromInternalUnit(double value) const {
    return convertAngle(value, JXUnitRadian, defaultAngleUnit());
}

QString JXUnitController::shortUnitRepresentation(qint32 unit) const {
    const int i = indexOfUnit(unit);
    return i < 0 ? QString(QLatin1String("")) : unitNames().shortNames[size_t(i)];
}

QString JXUnitController::longUnitRepresentation(qint32 unit) const {
    const int i = indexOfUnit(unit);
    return i < 0 ? unitNames().unknownLongName : unitNames().longNames[size_t(i)];
}

qint32 JXUnitController::lengthUnitFromString(const QString& string) const {
    const UnitNames& names = unitNames();
    for (size_t i = 0; i < kUnits.size(); ++i) {
        // Angle entries are skipped, so a text naming an angle unit falls to the default length
        // unit; the comparison is exact and case-sensitive.
        if (!isLengthUnit(kUnits[i].code)) continue;
        if (string == names.shortNames[i] || string == names.longNames[i]) return kUnits[i].code;
    }
    // No match answers the current default, so a failed parse cannot be told apart from the
    // default unit's own name.
    return defaultLengthUnit();
}

qint32 JXUnitController::angleUnitFromString(const QString& string) const {
    const UnitNames& names = unitNames();
    for (size_t i = 0; i < kUnits.size(); ++i) {
        if (!isAngleUnit(kUnits[i].code)) continue;
        // Only radian, degree and grade are compared here.
        if (string == names.shortNames[i] || string == names.longNames[i]) return kUnits[i].code;
    }
    return defaultAngleUnit();
}
