#pragma once
// An array of text keys becomes a new array (QVariantList) of their translations, in order,
// each looked up as JXLocalizeStringTransformer does. Null, anything that is not an array, and
// an array holding anything but texts give null. One way only.

#include "platform/core/ValueTransformer.h"

#include <QMetaType>

class JXLocalizeStringArrayTransformer : public vorla::ValueTransformer {
public:
    static QMetaType transformedValueClass() { return QMetaType::fromType<QVariantList>(); }
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(const QVariant& value) const override;

    // Registers a shared instance under "JXLocalizeStringArrayTransformer".
    static void registerByName();
};
