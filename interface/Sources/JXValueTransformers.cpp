/*
 * Registers the library's five value transformers by name and supplies two helpers they share: a
 * test for null values, and a conversion of QVariantList or QStringList values to a list.
 */
#include "JXValueTransformers.h"

#include "JXArrayHasTwoOrMoreObjects.h"
#include "JXArrayIsNotEmptyTransformer.h"
#include "JXBoolFromIntegerTransformer.h"
#include "JXLocalizeStringArrayTransformer.h"
#include "JXLocalizeStringTransformer.h"

#include <QStringList>

void JXRegisterValueTransformers() {
    JXBoolFromIntegerTransformer::registerByName();
    JXLocalizeStringTransformer::registerByName();
    JXLocalizeStringArrayTransformer::registerByName();
    JXArrayIsNotEmptyTransformer::registerByName();
    JXArrayHasTwoOrMoreObjects::registerByName();
}

bool JXIsNullValue(const QVariant& value) {
    if (!value.isValid()) return true;
    if (value.typeId() == QMetaType::Nullptr) return true;
    // A null text or data stands for no object.
    if (value.typeId() == QMetaType::QString) return value.toString().isNull();
    if (value.typeId() == QMetaType::QByteArray) return value.toByteArray().isNull();
    // Pointer types (QObject* and the like) holding null.
    if (value.metaType().flags().testFlag(QMetaType::IsPointer) && value.isNull()) return true;
    // Any other value counts as an object, including an empty but non-null string.
    return false;
}

bool JXArrayFromValue(const QVariant& value, QVariantList* list) {
    if (value.typeId() == QMetaType::QVariantList) {
        // The list pointer may be null when the caller only needs to know whether the value is an
        // array.
        if (list) *list = value.toList();
        return true;
    }
    if (value.typeId() == QMetaType::QStringList) {
        if (list) {
            // Cleared first, so earlier contents of *list never mix with the copied strings.
            list->clear();
            for (const QString& s : value.toStringList())
                list->append(s);
        }
        return true;
    }
    return false;
}
