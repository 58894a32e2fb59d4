#pragma once
// Lengths as text: "12.34 cm". The value (a number in the stored unit) is shown in the shown
// unit with four significant digits ("%0.4g"), followed by a blank and the unit's short name
// when showsUnit is on; pixels at dpi dots per inch, rounded up to whole pixels when
// roundsPixels is on.
//
// Reading: a number (0 when there is none), then an optional unit word. The word's unit is the
// controller's lengthUnitFromString (so a word that names no unit means the controller's
// default length unit), or the shown unit when there is no word. The value is converted to the
// stored unit and checked against the bounds: out of bounds it is clamped (clampsInput) or
// handed back with the error "Out of bounds". Empty text: no value, "No value provided".

#include "JXUnitFormatter.h"

class JXLengthFormatter : public JXUnitFormatter {
public:
    // A shared formatter, made on first use (thread-safe); configure it from one thread.
    static JXLengthFormatter& defaultFormatter();

    double dpi() const { return m_dpi; }
    void setDpi(double dpi) { m_dpi = dpi; }
    bool roundsPixels() const { return m_roundsPixels; }
    void setRoundsPixels(bool roundsPixels) { m_roundsPixels = roundsPixels; }

    QString stringForObjectValue(const QVariant& value) const override;
    // *value is always a double when there is text (also when the answer is false).
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const override;

private:
    double m_dpi = 72.0;
    bool m_roundsPixels = false;
};
