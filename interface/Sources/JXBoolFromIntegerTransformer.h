#pragma once
// A number becomes true exactly when its integer value is 1 (2, 0 and -1 give false); the
// reverse turns a value's truth into the integer 1 or 0. Null gives null both ways, and so does
// input that is not a number (a text is read as its leading integer, as a number object's
// integer value reads it).

#include "platform/core/ValueTransformer.h"

#include <QMetaType>

class JXBoolFromIntegerTransformer : public vorla::ValueTransformer {
public:
    // The class of the transformed value: a number (held as a bool).
    static QMetaType transformedValueClass() { return QMetaType::fromType<bool>(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override;
    // An int 1 or 0.
    QVariant reverseTransformedValue(const QVariant& value) const override;

    // Registers a shared instance under "JXBoolFromIntegerTransformer".
    static void registerByName();
};
