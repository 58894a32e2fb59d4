#pragma once
// A text key becomes its translation from the main bundle's strings table "translate"
// (English as the fallback language; a key found nowhere is answered as it is). Anything that
// is not a text, and null, give null. One way only.

#include "platform/core/ValueTransformer.h"

#include <QMetaType>

class JXLocalizeStringTransformer : public vorla::ValueTransformer {
public:
    static QMetaType transformedValueClass() { return QMetaType::fromType<QString>(); }
    bool allowsReverseTransformation() const override { return false; }
    QVariant transformedValue(const QVariant& value) const override;

    // The translation of one key, as transformedValue looks it up.
    static QString localizedString(const QString& key);

    // Registers a shared instance under "JXLocalizeStringTransformer".
    static void registerByName();
};
