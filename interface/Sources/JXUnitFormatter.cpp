/*
 * Finds the unit controller a formatter converts with, the shared one when none is set, and checks
 * a stored-unit value against its optional bounds.
 */
#include "JXUnitFormatter.h"

#include "JXUnitController.h"

JXUnitController& JXUnitFormatter::unitController() const {
    return m_controller ? *m_controller : JXUnitController::sharedUnitController();
}

bool JXUnitFormatter::applyBounds(double* value) const {
    bool inBounds = true;
    if (m_hasMinimum && *value < m_minimumValue) {
        if (m_clampsInput)
            *value = m_minimumValue;
        else
            inBounds = false;
    }
    // Checked after the minimum, so with clamping on and a minimum above the maximum, the maximum
    // wins: with bounds 10 and 5, the value 3 ends at 5.
    if (m_hasMaximum && *value > m_maximumValue) {
        if (m_clampsInput)
            *value = m_maximumValue;
        else
            inBounds = false;
    }
    return inBounds;
}
