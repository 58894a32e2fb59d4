/*
 * Builds a keyed archive in memory and turns it into a binary property list. Each encode call
 * writes into the value dictionary of the object being encoded (the top of m_stack) or, when no
 * object is open, into m_top. An object reached through encodeObject or encodeValue gets a Record,
 * and its own encode() runs while that record is on the stack. References are kept as
 * PendingReference values until encodedData(), where the plist writer's resolver turns them into
 * UIDs, so a conditional reference learns only at the end whether its object was stored. The
 * archiver is single-use: after encodedData() every encode call raises.
 */
#include "platform/core/KeyedArchiver.h"

#include "platform/core/Exception.h"
#include "platform/core/PropertyList.h"

#include <QDateTime>
#include <QStringList>

#include <limits>

namespace vorla {

const QString InvalidArchiveOperationException = QStringLiteral("NSInvalidArchiveOperationException");
const QString InvalidUnarchiveOperationException = QStringLiteral("NSInvalidUnarchiveOperationException");

namespace {

// A reference written before the archive knows whether (and where) its object is stored.
struct PendingReference {
    const Archivable* object = nullptr;
};

} // namespace
} // namespace vorla

Q_DECLARE_METATYPE(vorla::PendingReference)

namespace vorla {

QVariant archivableValue(const ArchivablePtr& object) {
    return object ? QVariant::fromValue(object) : QVariant();
}

// Only the exact ArchivablePtr metatype counts; any other value, including one that holds a
// QObject or raw pointer, gives nullptr.
ArchivablePtr archivableFromValue(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<ArchivablePtr>() ? value.value<ArchivablePtr>() : nullptr;
}

KeyedArchiver::KeyedArchiver() = default;
KeyedArchiver::~KeyedArchiver() = default;

// Each call looks up the open record again instead of keeping a reference, so it stays valid while
// records are added.
QVariantMap& KeyedArchiver::current() {
    if (m_finished)
        Exception::raise(InvalidArchiveOperationException, QStringLiteral("the archive is already finished"));
    return m_stack.empty() ? m_top : m_records[m_stack.back()].values;
}

void KeyedArchiver::encodeBool(bool value, const QString& key) {
    current().insert(key, value);
}
void KeyedArchiver::encodeInt32(qint32 value, const QString& key) {
    current().insert(key, qint64(value));
}
void KeyedArchiver::encodeInt64(qint64 value, const QString& key) {
    current().insert(key, value);
}
void KeyedArchiver::encodeDouble(double value, const QString& key) {
    current().insert(key, value);
}
void KeyedArchiver::encodeBytes(const QByteArray& value, const QString& key) {
    // A null QByteArray is written as empty data: the plist has no null data.
    current().insert(key, value.isNull() ? QByteArray("") : value);
}
void KeyedArchiver::encodeString(const QString& value, const QString& key) {
    current().insert(key, value.isNull() ? QString(QLatin1String("")) : value);
}

// The first current() only raises on a finished archive before referenceTo encodes anything. A
// second lookup is needed because referenceTo may push onto m_records, which can reallocate and
// invalidate a reference taken earlier.
void KeyedArchiver::encodeObject(const ArchivablePtr& object, const QString& key) {
    current();
    const QVariant reference = referenceTo(object, false);
    current().insert(key, reference);
}

void KeyedArchiver::encodeConditionalObject(const ArchivablePtr& object, const QString& key) {
    current();
    const QVariant reference = referenceTo(object, true);
    current().insert(key, reference);
}

void KeyedArchiver::encodeValue(const QVariant& value, const QString& key) {
    current();
    const QVariant encoded = encodeTree(value, 0);
    current().insert(key, encoded);
}

// For a null object, an object already stored, or a conditional reference, this only records a
// pending reference. Otherwise it appends a record, indexes it, and runs the object's encode()
// with that record open. Every non-null object goes into m_keepAlive, including one that is only
// referenced conditionally.
QVariant KeyedArchiver::referenceTo(const ArchivablePtr& object, bool conditional) {
    if (!object) return QVariant::fromValue(PendingReference{nullptr});
    m_keepAlive.push_back(object);
    const Archivable* raw = object.get();
    if (conditional || m_index.contains(raw)) return QVariant::fromValue(PendingReference{raw});
    // With the stack at 200 open records, a 201st nested object raises; the root object is checked
    // at depth 0.
    if (int(m_stack.size()) >= maximumObjectDepth)
        Exception::raise(InvalidArchiveOperationException,
                         QStringLiteral("objects nested deeper than %1").arg(maximumObjectDepth));
    const QString className = object->archiveClassName();
    // Names starting with "$" are refused because "$" marks the archive's own keys, such as
    // "$null" and "$class".
    if (className.isEmpty() || className.startsWith(QLatin1Char('$')))
        Exception::raise(InvalidArchiveOperationException,
                         QStringLiteral("bad archive class name \"%1\"").arg(className));
    m_records.push_back(Record{className, object->archiveClassVersion(), {}});
    const size_t index = m_records.size() - 1;
    // The stored number is index + 1 because object 0 of "$objects" is "$null"; the first record
    // becomes reference 1.
    m_index.insert(raw, quint64(index + 1));
    m_stack.push_back(index);
    // Popping on failure keeps current() pointing at the parent record. The record and its index
    // entry stay in place.
    try {
        object->encode(*this);
    } catch (...) {
        m_stack.pop_back();
        throw;
    }
    m_stack.pop_back();
    return QVariant::fromValue(PendingReference{raw});
}

QVariant KeyedArchiver::encodeTree(const QVariant& value, int depth) {
    // Keeps four levels below plist::maximumDepth for the containers that wrap a stored value: the
    // root dictionary, "$objects", the entry and "$values".
    if (depth > plist::maximumDepth - 4)
        Exception::raise(InvalidArchiveOperationException, QStringLiteral("value nested too deeply"));
    if (!value.isValid()) return QVariant::fromValue(PendingReference{nullptr});
    if (value.metaType() == QMetaType::fromType<ArchivablePtr>())
        return referenceTo(value.value<ArchivablePtr>(), false);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::LongLong:
        return value;
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid())
            Exception::raise(InvalidArchiveOperationException,
                             QStringLiteral("an invalid date cannot be archived"));
        return value;
    // Floats are widened to double and the smaller integer types to LongLong, so the decoder's
    // checks, which accept only Double and LongLong, read them back.
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values above the qint64 maximum raise: 9223372036854775807 passes and
        // 9223372036854775808 raises.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            Exception::raise(InvalidArchiveOperationException,
                             QStringLiteral("integer too large to archive"));
        return value.toLongLong();
    case QMetaType::QVariantList:
    // A QStringList is written as a plain array, so it comes back as a QVariantList of strings.
    case QMetaType::QStringList: {
        QVariantList out;
        const QVariantList list = value.toList();
        out.reserve(list.size());
        for (const QVariant& item : list)
            out.append(encodeTree(item, depth + 1));
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), encodeTree(it.value(), depth + 1));
        return out;
    }
    default:
        Exception::raise(InvalidArchiveOperationException,
                         QStringLiteral("a value of type %1 cannot be archived")
                             .arg(QString::fromLatin1(value.metaType().name())));
    }
}

// Raises if called twice or from inside an object's encode() (the stack is not empty). m_finished
// is set before writing, so later encode calls raise even if writing fails.
QByteArray KeyedArchiver::encodedData() {
    if (m_finished)
        Exception::raise(InvalidArchiveOperationException, QStringLiteral("the archive is already finished"));
    if (!m_stack.empty())
        Exception::raise(InvalidArchiveOperationException,
                         QStringLiteral("the archive is finished while encoding"));
    m_finished = true;
    QVariantList objects;
    objects.reserve(qsizetype(m_records.size() + 1));
    // Entry 0 is the null object, so record i lands at array position i + 1, which matches the
    // numbers in m_index.
    objects.append(QStringLiteral("$null"));
    for (const Record& record : m_records) {
        QVariantMap entry;
        entry.insert(QStringLiteral("$class"), record.className);
        entry.insert(QStringLiteral("$version"), qint64(record.version));
        entry.insert(QStringLiteral("$values"), record.values);
        objects.append(entry);
    }
    QVariantMap archive;
    archive.insert(QStringLiteral("$archiver"), QStringLiteral("VorlaKeyedArchiver"));
    archive.insert(QStringLiteral("$version"), qint64(1));
    archive.insert(QStringLiteral("$top"), m_top);
    archive.insert(QStringLiteral("$objects"), objects);
    // References are resolved as the property list is written: an object stored after the
    // reference was made gets its index, one never stored (conditional) the null object.
    const plist::UidResolver resolver = [this](const QVariant& value) -> std::optional<plist::Uid> {
        if (value.metaType() != QMetaType::fromType<PendingReference>()) return std::nullopt;
        const Archivable* object = static_cast<const PendingReference*>(value.constData())->object;
        // A pointer missing from m_index was only referenced conditionally, so it resolves to UID
        // 0, the null object. A null pointer also resolves to 0.
        return plist::Uid{object ? m_index.value(object, 0) : 0};
    };
    QString error;
    const QByteArray data = plist::writeBinary(archive, &resolver, &error);
    // An empty result means the writer failed, and its error text becomes the exception reason.
    if (data.isEmpty()) Exception::raise(InvalidArchiveOperationException, error);
    // Pending references are resolved by now, so the pointers no longer need to stay unique and
    // the objects are released.
    m_keepAlive.clear();
    return data;
}

// A fresh archiver writes the value under "root", the key KeyedUnarchiver::unarchivedValue and
// unarchivedObject read.
QByteArray KeyedArchiver::archivedData(const QVariant& root) {
    KeyedArchiver archiver;
    archiver.encodeValue(root, QStringLiteral("root"));
    return archiver.encodedData();
}

QByteArray KeyedArchiver::archivedData(const ArchivablePtr& root) {
    KeyedArchiver archiver;
    archiver.encodeObject(root, QStringLiteral("root"));
    return archiver.encodedData();
}

} // namespace vorla
