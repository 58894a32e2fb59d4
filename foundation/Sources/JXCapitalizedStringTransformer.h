#pragma once
// Capitalises strings for display: the first letter of each word upper case, the rest lower case.
// Not reversible. Not registered by name.

#include "platform/core/ValueTransformer.h"

class JXCapitalizedStringTransformer : public vorla::ValueTransformer {
public:
    // A string gives transformString of it; a list gives the list of transformString of each string
    // element (other elements unchanged); any other value is returned unchanged.
    QVariant transformedValue(const QVariant& value) const override;

    // Words are runs of characters between spaces, tabs and line ends.
    static QString transformString(const QString& string);
};
