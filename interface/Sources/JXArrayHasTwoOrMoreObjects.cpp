/*
 * Turns an array value into whether it has two or more elements, and registers a shared instance
 * by name.
 */
#include "JXArrayHasTwoOrMoreObjects.h"

#include "JXValueTransformers.h"

QVariant JXArrayHasTwoOrMoreObjects::transformedValue(const QVariant& value) const {
    QVariantList elements;
    // Null, or a value JXArrayFromValue cannot read as a list, gives a null variant rather than
    // false.
    if (JXIsNullValue(value) || !JXArrayFromValue(value, &elements)) return {};
    return QVariant(elements.size() > 1);
}

void JXArrayHasTwoOrMoreObjects::registerByName() {
    vorla::ValueTransformer::setValueTransformer(std::make_shared<JXArrayHasTwoOrMoreObjects>(),
                                                 QStringLiteral("JXArrayHasTwoOrMoreObjects"));
}
