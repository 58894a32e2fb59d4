#pragma once
// Small questions asked of property-list-like QVariant values in several places.

#include <QMetaType>
#include <QVariant>

namespace vorla {

// True for the integer and floating-point types (not booleans, not text).
inline bool isNumericVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A number or a boolean (which stands for 0 or 1).
inline bool isNumericOrBoolVariant(const QVariant& value) {
    return value.typeId() == QMetaType::Bool || isNumericVariant(value);
}

} // namespace vorla
