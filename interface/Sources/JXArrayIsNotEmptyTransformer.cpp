/*
 * Turns an array value into whether it has at least one element, and registers a shared instance
 * by name.
 */
#include "JXArrayIsNotEmptyTransformer.h"

#include "JXValueTransformers.h"

QVariant JXArrayIsNotEmptyTransformer::transformedValue(const QVariant& value) const {
    QVariantList elements;
    if (JXIsNullValue(value) || !JXArrayFromValue(value, &elements)) return {};
    // An empty list gives false; null or a non-array has already given null above, not false.
    return QVariant(elements.size() >= 1);
}

void JXArrayIsNotEmptyTransformer::registerByName() {
    vorla::ValueTransformer::setValueTransformer(std::make_shared<JXArrayIsNotEmptyTransformer>(),
                                                 QStringLiteral("JXArrayIsNotEmptyTransformer"));
}
