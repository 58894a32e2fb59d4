#pragma once
// Angles as text. The value is a number of radians (read in single precision), shown in the
// controller's default angle unit as "%4.2f" followed by a blank and the unit's short name
// ("90.00 °"). Reading: a number (0 when there is none) and an optional unit word (the
// controller's angleUnitFromString, or the default angle unit when there is no word), handed
// back in radians as a single-precision number. Empty text: no value, refused.

#include "JXFormatter.h"

class JXUnitController;

class JXAngleFormatter : public JXFormatter {
public:
    // A shared formatter, made on first use (thread-safe).
    static JXAngleFormatter& defaultFormatter();

    QString stringForObjectValue(const QVariant& value) const override;
    bool getObjectValue(QVariant* value, const QString& string, QString* errorDescription) const override;

    // The controller used (the shared one unless another is set; it must outlive the formatter).
    JXUnitController& unitController() const;
    void setUnitController(JXUnitController* controller) { m_controller = controller; }

private:
    JXUnitController* m_controller = nullptr;
};
