/*
 * Turns text values into translations: transformedValue filters the input and passes text to
 * localizedString, and registerByName publishes one shared instance under the class name.
 */
#include "JXLocalizeStringTransformer.h"

#include "JXValueTransformers.h"
#include "NSString+QuorBase.h"

#include "platform/core/Bundle.h"

QString JXLocalizeStringTransformer::localizedString(const QString& key) {
    return jx_localizedStringFrom(key, vorla::Bundle::mainBundle(), QStringLiteral("translate"),
                                  QStringLiteral("en"));
}

QVariant JXLocalizeStringTransformer::transformedValue(const QVariant& value) const {
    // Only a variant whose type is exactly QString is looked up, so a number gives null rather
    // than converted text.
    if (JXIsNullValue(value) || value.typeId() != QMetaType::QString) return {};
    return QVariant(localizedString(value.toString()));
}

void JXLocalizeStringTransformer::registerByName() {
    vorla::ValueTransformer::setValueTransformer(std::make_shared<JXLocalizeStringTransformer>(),
                                                 QStringLiteral("JXLocalizeStringTransformer"));
}
