#pragma once
// The settings of a formatter of values in units: the unit of the text (showedUnit) and of the
// value (storedUnit), whether the text carries the unit name, and optional bounds on the value
// (in the stored unit) with clamping or refusal. All zero at creation. The conversions use a
// unit controller: the shared one unless another is set (tests).

#include "JXFormatter.h"

#include <QtGlobal>

class JXUnitController;

class JXUnitFormatter : public JXFormatter {
public:
    bool showsUnit() const { return m_showsUnit; }
    void setShowsUnit(bool showsUnit) { m_showsUnit = showsUnit; }
    bool clampsInput() const { return m_clampsInput; }
    void setClampsInput(bool clampsInput) { m_clampsInput = clampsInput; }
    qint32 showedUnit() const { return m_showedUnit; }
    void setShowedUnit(qint32 unit) { m_showedUnit = unit; }
    qint32 storedUnit() const { return m_storedUnit; }
    void setStoredUnit(qint32 unit) { m_storedUnit = unit; }
    bool hasMinimum() const { return m_hasMinimum; }
    void setHasMinimum(bool hasMinimum) { m_hasMinimum = hasMinimum; }
    bool hasMaximum() const { return m_hasMaximum; }
    void setHasMaximum(bool hasMaximum) { m_hasMaximum = hasMaximum; }
    double minimumValue() const { return m_minimumValue; }
    void setMinimumValue(double value) { m_minimumValue = value; }
    double maximumValue() const { return m_maximumValue; }
    void setMaximumValue(double value) { m_maximumValue = value; }

    // The controller the formatter converts and names units with (never null).
    JXUnitController& unitController() const;
    // nullptr returns to the shared controller. The controller must outlive the formatter.
    void setUnitController(JXUnitController* controller) { m_controller = controller; }

protected:
    // Applies the bounds to a value in the stored unit. Answers false when the value is out of
    // bounds and clamping is off (the value is then left as it is).
    bool applyBounds(double* value) const;

private:
    bool m_showsUnit = false;
    bool m_clampsInput = false;
    qint32 m_showedUnit = 0;
    qint32 m_storedUnit = 0;
    bool m_hasMinimum = false;
    bool m_hasMaximum = false;
    double m_minimumValue = 0.0;
    double m_maximumValue = 0.0;
    JXUnitController* m_controller = nullptr;
};
