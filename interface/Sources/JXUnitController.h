#pragma once
// Lengths and angles in a fixed set of units, and the process's default units.
//
// Unit codes (signed 32-bit): metre 0, decimetre 1, centimetre 2, millimetre 3, inch 32, foot 33,
// mile 34, pixel 64, point 65 (lengths, converted through the metre) and radian 128, degree 129,
// grade 130 (angles, converted through the radian). A foot is 0.304801 m and a mile 1609 m: these
// are the library's own factors and are kept as they are, so stored values read the same
// everywhere. A pixel is 1/dpi inch, a point 1/72 inch.
//
// Every unit has a short and a long name, read once per process from the strings table
// "translate" of the "JXBaseResources" bundle (English as the fallback language).
//
// The shared controller is made once (thread-safe); its default units may be read and set from
// any thread. Controllers made with the public constructor are independent (tests).

#include <QString>
#include <QtGlobal>

#include <atomic>

enum JXUnitCode : qint32 {
    JXUnitMeter = 0,
    JXUnitDecimeter = 1,
    JXUnitCentimeter = 2,
    JXUnitMillimeter = 3,
    JXUnitInch = 32,
    JXUnitFoot = 33,
    JXUnitMile = 34,
    JXUnitPixel = 64,
    JXUnitPoint = 65,
    JXUnitRadian = 128,
    JXUnitDegree = 129,
    JXUnitGrade = 130,
};

class JXUnitController {
public:
    // Default length unit metre, default angle unit degree.
    JXUnitController() = default;

    static JXUnitController& sharedUnitController();

    // value from one length unit to another; pixels at dpi dots per inch. A code that is not a
    // length unit on either side gives 0, and so does a pixel conversion with a dpi that is not
    // a positive finite number (it would divide by zero).
    double convertLength(double value, qint32 fromUnit, qint32 toUnit, double dpi) const;
    // The same at 72 dots per inch.
    double convertLength(double value, qint32 fromUnit, qint32 toUnit) const;
    // value from one angle unit to another; a code that is not an angle unit gives 0.
    double convertAngle(double value, qint32 fromUnit, qint32 toUnit) const;

    // From the default length unit to the unit / from the unit to the default length unit (72 dpi).
    double convertLengthToUnit(double value, qint32 unit) const;
    double convertLengthFromUnit(double value, qint32 unit) const;
    // The same with the default angle unit.
    double convertAngleToUnit(double value, qint32 unit) const;
    double convertAngleFromUnit(double value, qint32 unit) const;

    // Default length unit to metre and back; default angle unit to radian and back.
    double convertLengthToInternalUnit(double value) const;
    double convertLengthFromInternalUnit(double value) const;
    double convertAngleToInternalUnit(double value) const;
    double convertAngleFromInternalUnit(double value) const;

    // The localised short name ("" for an unknown code) and long name (the localisation of "m"
    // for an unknown code).
    QString shortUnitRepresentation(qint32 unit) const;
    QString longUnitRepresentation(qint32 unit) const;

    // The first length unit (metre, decimetre, centimetre, millimetre, inch, foot, mile, pixel,
    // point) whose short or long name equals the text exactly; the default length unit when none
    // does. The same for angles (radian, degree, grade; else the default angle unit).
    qint32 lengthUnitFromString(const QString& string) const;
    qint32 angleUnitFromString(const QString& string) const;

    qint32 defaultLengthUnit() const { return m_defaultLengthUnit.load(std::memory_order_relaxed); }
    void setDefaultLengthUnit(qint32 unit) { m_defaultLengthUnit.store(unit, std::memory_order_relaxed); }
    qint32 defaultAngleUnit() const { return m_defaultAngleUnit.load(std::memory_order_relaxed); }
    void setDefaultAngleUnit(qint32 unit) { m_defaultAngleUnit.store(unit, std::memory_order_relaxed); }

    static bool isLengthUnit(qint32 unit);
    static bool isAngleUnit(qint32 unit);

private:
    std::atomic<qint32> m_defaultLengthUnit{JXUnitMeter};
    std::atomic<qint32> m_defaultAngleUnit{JXUnitDegree};
};
