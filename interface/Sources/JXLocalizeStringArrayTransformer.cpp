/*
 * Maps an array of text keys to their translations through
 * JXLocalizeStringTransformer::localizedString, keeping their order.
 */
#include "JXLocalizeStringArrayTransformer.h"

#include "JXLocalizeStringTransformer.h"
#include "JXValueTransformers.h"

QVariant JXLocalizeStringArrayTransformer::transformedValue(const QVariant& value) const {
    QVariantList keys;
    if (JXIsNullValue(value) || !JXArrayFromValue(value, &keys)) return {};
    QVariantList texts;
    texts.reserve(keys.size());
    for (const QVariant& key : keys) {
        // One element that is not text discards the translations gathered so far and gives null,
        // not a partial list.
        if (key.typeId() != QMetaType::QString) return {};
        texts.append(JXLocalizeStringTransformer::localizedString(key.toString()));
    }
    return texts;
}

void JXLocalizeStringArrayTransformer::registerByName() {
    vorla::ValueTransformer::setValueTransformer(std::make_shared<JXLocalizeStringArrayTransformer>(),
                                                 QStringLiteral("JXLocalizeStringArrayTransformer"));
}
