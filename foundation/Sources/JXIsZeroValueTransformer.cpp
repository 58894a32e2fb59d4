/*
 * Turns a bound value into whether it is zero, and registers a shared instance under its class
 * name.
 */
#include "JXIsZeroValueTransformer.h"

QVariant JXIsZeroValueTransformer::transformedValue(const QVariant& value) const {
    if (!value.isValid() || value.isNull()) return QVariant();
    // A value that converts to no number, such as non-numeric text, converts to 0.0 and so reports
    // true.
    return QVariant(value.toDouble() == 0.0);
}

void JXIsZeroValueTransformer::registerByName() {
    vorla::ValueTransformer::setValueTransformer(std::make_shared<JXIsZeroValueTransformer>(),
                                                 QStringLiteral("JXIsZeroValueTransformer"));
}
