#pragma once
// Property lists in XML and binary form, read into and written from QVariant trees:
// QVariantMap (dict), QVariantList (array), QString, qint64 (integer), double (real), bool,
// QByteArray (data) and QDateTime (date). Malformed input gives an error, never a crash;
// nesting deeper than maximumDepth is refused.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vorla::plist {

// A keyed-archive reference (the plist "UID" type), held in a QVariant.
struct Uid {
    quint64 value = 0;
    bool operator==(const Uid& other) const { return value == other.value; }
};

// Nesting of arrays and dictionaries deeper than this is refused (a scalar has depth 0, an array of
// scalars depth 1).
constexpr int maximumDepth = 256;

// XML or binary plist -> QVariant tree; invalid QVariant + error on failure.
QVariant read(const QByteArray& data, QString* error = nullptr);
QVariant readFile(const QString& path, QString* error = nullptr);

enum class Format { XML, Binary };
// Empty on a value a plist cannot hold (null, unknown types, too deep), with *error set.
// Other integer types (int, uint, qint64 ...) become integers; float becomes real;
// QStringList becomes an array of strings; QVariantHash a dict.
QByteArray write(const QVariant& value, Format format = Format::XML, QString* error = nullptr);
// A binary plist whose values of other types are written as the references `resolver` answers
// for them (a value it answers nothing for is an error, as without a resolver).
using UidResolver = std::function<std::optional<Uid>(const QVariant&)>;
QByteArray writeBinary(const QVariant& value, const UidResolver* resolver, QString* error = nullptr);
bool writeFile(const QVariant& value, const QString& path, Format format = Format::XML,
               QString* error = nullptr);

} // namespace vorla::plist

Q_DECLARE_METATYPE(vorla::plist::Uid)
