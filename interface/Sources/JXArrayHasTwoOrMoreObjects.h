#pragma once
// An array becomes true when it has more than one element, else false; anything that is not an array
// (a QVariantList or QStringList), and null, give null. One way only.

#include "platform/core/ValueTransformer.h"

#include <QMetaType>

class JXArrayHasTwoOrMoreObjects : public vorla::ValueTransformer {
public:
    static QMetaType transformedValueClass() { return QMetaType::fromType<bool>(); }
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(const QVariant& value) const override;

    // Registers a shared instance under "JXArrayHasTwoOrMoreObjects".
    static void registerByName();
};
