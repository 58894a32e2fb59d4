#pragma once
// Turns a path string into a file URL (QUrl) and back, for bindings. Not registered by name.

#include "platform/core/ValueTransformer.h"

class JXURLFromPathStringTransformer : public vorla::ValueTransformer {
public:
    // An invalid or null value gives an invalid value; a non-empty path string a file URL.
    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    // A URL gives its local path; anything else an invalid value.
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
