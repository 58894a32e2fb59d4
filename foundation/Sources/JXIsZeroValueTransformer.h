#pragma once
// A one-way value transformer for bindings: a number becomes "is it zero" (a bool).
// Registered under its class name, "JXIsZeroValueTransformer".

#include "platform/core/ValueTransformer.h"

#include <QMetaType>

class JXIsZeroValueTransformer : public vorla::ValueTransformer {
public:
    static QMetaType transformedValueClass() { return QMetaType::fromType<bool>(); }
    bool allowsReverseTransformation() const override { return false; }
    // An invalid QVariant for an invalid or null value; else true exactly when the value's
    // double is 0.
    QVariant transformedValue(const QVariant& value) const override;

    // Registers a shared instance under "JXIsZeroValueTransformer" (again on every call).
    static void registerByName();
};
