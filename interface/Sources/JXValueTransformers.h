#pragma once
// The value transformers of the library, for bindings of interface files, and the entry point
// that registers them by their class names in the process-wide registry
// (vorla::ValueTransformer::valueTransformerForName):
//   "JXBoolFromIntegerTransformer", "JXLocalizeStringTransformer",
//   "JXLocalizeStringArrayTransformer", "JXArrayIsNotEmptyTransformer",
//   "JXArrayHasTwoOrMoreObjects".
// The application calls JXRegisterValueTransformers() once at start (again is harmless).
//
// Null values: an invalid QVariant is "no value" and a QVariant holding nullptr is the null
// placeholder object; the transformers treat both as null and answer an invalid QVariant for
// them and for any input they do not handle. They never raise.

#include <QVariant>

void JXRegisterValueTransformers();

// Whether the value is no value or the null placeholder: an invalid QVariant, a QVariant holding
// nullptr or a null pointer of any kind, or a null QString or QByteArray.
bool JXIsNullValue(const QVariant& value);
// Whether the value is an array (a QVariantList or QStringList); *list receives its elements.
bool JXArrayFromValue(const QVariant& value, QVariantList* list);
