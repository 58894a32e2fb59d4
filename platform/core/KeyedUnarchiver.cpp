/*
 * Reads a keyed archive back into values and Archivable objects. The constructor checks the header
 * and keeps the "$objects" table with one Entry per slot. The decode methods read from the value
 * dictionary of the innermost Frame, which starts as "$top". objectForReference turns a UID into
 * an object: it validates the record, checks the class against the caller's allowed list, gets a
 * factory (per-unarchiver classes first, then the process-wide registry), pushes a frame and calls
 * the object's decode(), which in turn calls the decode methods. Entry states (Decoded, Decoding,
 * Failed) make shared objects come back once, detect cycles, and stop a failed object from being
 * decoded again.
 */
#include "platform/core/KeyedUnarchiver.h"

#include "platform/core/Exception.h"
#include "platform/core/PropertyList.h"

#include <limits>
#include <mutex>

namespace vorla {

namespace {

// The class registry is process-wide and maps archive class names to factories. The mutex lets
// registration and lookup happen on different threads.
struct ClassRegistry {
    std::mutex mutex;
    QHash<QString, KeyedUnarchiver::Factory> factories;
};

ClassRegistry& classRegistry() {
    // The registry is allocated once and never deleted, so it stays usable while other statics are
    // destroyed.
    static ClassRegistry* r = new ClassRegistry;
    return *r;
}

// Only LongLong counts as an integer, the type KeyedArchiver widens every integer to.
bool isInteger(const QVariant& v) {
    return v.metaType().id() == QMetaType::LongLong;
}
bool isUid(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<plist::Uid>();
}

// Names a value's kind for error messages; a UID is reported as an object reference.
QString typeName(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QStringLiteral("a boolean");
    case QMetaType::LongLong:
        return QStringLiteral("an integer");
    case QMetaType::Double:
        return QStringLiteral("a real");
    case QMetaType::QString:
        return QStringLiteral("a string");
    case QMetaType::QByteArray:
        return QStringLiteral("data");
    case QMetaType::QDateTime:
        return QStringLiteral("a date");
    case QMetaType::QVariantList:
        return QStringLiteral("an array");
    case QMetaType::QVariantMap:
        return QStringLiteral("a dictionary");
    default:
        return isUid(v) ? QStringLiteral("an object reference") : QStringLiteral("an unknown value");
    }
}

} // namespace

void KeyedUnarchiver::fail(const QString& reason) {
    Exception::raise(InvalidUnarchiveOperationException, reason);
}

// An empty factory removes the class, and a new one replaces any earlier factory. An unarchiver
// that has already looked the name up keeps its cached answer (see factoryFor).
void KeyedUnarchiver::registerClass(const QString& className, Factory factory) {
    ClassRegistry& r = classRegistry();
    std::lock_guard lock(r.mutex);
    if (factory)
        r.factories.insert(className, std::move(factory));
    else
        r.factories.remove(className);
}

bool KeyedUnarchiver::isClassRegistered(const QString& className) {
    ClassRegistry& r = classRegistry();
    std::lock_guard lock(r.mutex);
    return r.factories.contains(className);
}

// Copies the factory under the lock; an unknown name gives an empty Factory.
KeyedUnarchiver::Factory KeyedUnarchiver::registeredFactory(const QString& className) {
    ClassRegistry& r = classRegistry();
    std::lock_guard lock(r.mutex);
    return r.factories.value(className);
}

// The checks run in order and stop at the first failure.
KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data) {
    if (data.isEmpty()) fail(QStringLiteral("archive data is empty"));
    if (!data.startsWith("bplist00")) fail(QStringLiteral("archive data is not a binary property list"));
    QString error;
    const QVariant root = plist::read(data, &error);
    if (!root.isValid()) fail(QStringLiteral("archive is not a valid property list: %1").arg(error));
    if (root.metaType().id() != QMetaType::QVariantMap)
        fail(QStringLiteral("archive root is not a dictionary"));
    const QVariantMap archive = root.toMap();
    if (archive.value(QStringLiteral("$archiver")) != QVariant(QStringLiteral("VorlaKeyedArchiver")))
        fail(QStringLiteral("archive was not written by the keyed archiver"));
    const QVariant version = archive.value(QStringLiteral("$version"));
    if (!isInteger(version) || version.toLongLong() != 1)
        fail(QStringLiteral("unsupported archive version %1").arg(version.toString()));
    const QVariant top = archive.value(QStringLiteral("$top"));
    if (top.metaType().id() != QMetaType::QVariantMap)
        fail(QStringLiteral("archive has no top-level dictionary"));
    const QVariant objects = archive.value(QStringLiteral("$objects"));
    if (objects.metaType().id() != QMetaType::QVariantList)
        fail(QStringLiteral("archive has no object table"));
    m_objects = objects.toList();
    // Reference 0 must be "$null", because objectForReference returns nullptr for index 0 without
    // reading the table.
    if (m_objects.isEmpty() || m_objects.first() != QVariant(QStringLiteral("$null")))
        fail(QStringLiteral("archive object table does not begin with the null object"));
    // m_entries matches the table slot for slot, so a UID indexes both. The first frame is "$top"
    // with index 0, no class name and version 0.
    m_entries.resize(size_t(m_objects.size()));
    m_frames.push_back(Frame{0, top.toMap(), {}, 0});
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Classes set here take precedence over the registry for this unarchiver only; an empty factory
// removes the override.
void KeyedUnarchiver::setClass(const QString& className, Factory factory) {
    if (factory)
        m_localClasses.insert(className, std::move(factory));
    else
        m_localClasses.remove(className);
}

// Registry answers are cached per unarchiver, including misses (an empty Factory). A class
// registered while decoding is in progress is therefore not seen.
KeyedUnarchiver::Factory KeyedUnarchiver::factoryFor(const QString& className) const {
    auto local = m_localClasses.constFind(className);
    if (local != m_localClasses.constEnd()) return *local;
    auto seen = m_registeredSeen.constFind(className);
    if (seen != m_registeredSeen.constEnd()) return *seen;
    Factory factory = registeredFactory(className);
    m_registeredSeen.insert(className, factory);
    return factory;
}

// A missing key gives an invalid QVariant, which each decoder turns into its default value. Only
// containsValueForKey tells an absent key from a stored default.
QVariant KeyedUnarchiver::rawValue(const QString& key) const {
    return frame().values.value(key);
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const {
    return frame().values.contains(key);
}

// An absent key answers false; a value of another type raises instead of converting.
bool KeyedUnarchiver::decodeBool(const QString& key) const {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return false;
    if (v.metaType().id() != QMetaType::Bool)
        fail(QStringLiteral("value for key \"%1\" is %2, not a boolean").arg(key, typeName(v)));
    return v.toBool();
}

qint64 KeyedUnarchiver::decodeInt64(const QString& key) const {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return 0;
    if (!isInteger(v))
        fail(QStringLiteral("value for key \"%1\" is %2, not an integer").arg(key, typeName(v)));
    return v.toLongLong();
}

// The value must fit 32 bits: 2147483647 passes and 2147483648 raises.
qint32 KeyedUnarchiver::decodeInt32(const QString& key) const {
    const qint64 v = decodeInt64(key);
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        fail(QStringLiteral("value %1 for key \"%2\" is out of the 32-bit integer range").arg(v).arg(key));
    return qint32(v);
}

double KeyedUnarchiver::decodeDouble(const QString& key) const {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return 0.0;
    // An integer is accepted as a real, so 3 reads as 3.0.
    if (isInteger(v)) return double(v.toLongLong());
    if (v.metaType().id() != QMetaType::Double)
        fail(QStringLiteral("value for key \"%1\" is %2, not a real").arg(key, typeName(v)));
    return v.toDouble();
}

QByteArray KeyedUnarchiver::decodeBytes(const QString& key) const {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return {};
    if (v.metaType().id() != QMetaType::QByteArray)
        fail(QStringLiteral("value for key \"%1\" is %2, not data").arg(key, typeName(v)));
    return v.toByteArray();
}

QString KeyedUnarchiver::decodeString(const QString& key) const {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return {};
    if (v.metaType().id() != QMetaType::QString)
        fail(QStringLiteral("value for key \"%1\" is %2, not a string").arg(key, typeName(v)));
    return v.toString();
}

QDateTime KeyedUnarchiver::decodeDate(const QString& key) const {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return {};
    if (v.metaType().id() != QMetaType::QDateTime)
        fail(QStringLiteral("value for key \"%1\" is %2, not a date").arg(key, typeName(v)));
    return v.toDateTime();
}

// Handles, in order: a non-UID value, the null reference, an out-of-range index, an object already
// decoded, a failed one, one being decoded, and then a new decode.
ArchivablePtr KeyedUnarchiver::objectForReference(const QVariant& reference, const QString& key,
                                                  const QStringList& allowed, bool allowInProgress) {
    if (!isUid(reference))
        fail(QStringLiteral("value for key \"%1\" is %2, not an object reference")
                 .arg(key, typeName(reference)));
    const quint64 index = reference.value<plist::Uid>().value;
    if (index == 0) return nullptr;
    // With a table of three slots ("$null" and two objects), index 3 raises and the message
    // reports 2 archived objects.
    if (index >= quint64(m_objects.size()))
        fail(QStringLiteral("reference %1 for key \"%2\" points past the %3 archived objects")
                 .arg(index)
                 .arg(key)
                 .arg(m_objects.size() - 1));
    Entry& entry = m_entries[size_t(index)];
    if (entry.state == State::Decoded) {
        // Even a shared object already built is checked against this caller's allowed classes, so
        // one key cannot receive a class that only another key permitted.
        if (!allowed.contains(entry.object->archiveClassName()))
            fail(QStringLiteral("class %1 is not allowed for key \"%2\"")
                     .arg(entry.object->archiveClassName(), key));
        return entry.object;
    }
    if (entry.state == State::Failed)
        fail(QStringLiteral("archived object %1 for key \"%2\" could not be decoded").arg(index).arg(key));
    // Reaching an object that is still being decoded means a cycle. Only a conditional decode may
    // receive it, and its decode() has not finished yet.
    if (entry.state == State::Decoding) {
        if (!allowInProgress)
            fail(QStringLiteral(
                     "reference cycle: object %1 for key \"%2\" refers back to an object being decoded")
                     .arg(index)
                     .arg(key));
        if (!allowed.contains(entry.object->archiveClassName()))
            fail(QStringLiteral("class %1 is not allowed for key \"%2\"")
                     .arg(entry.object->archiveClassName(), key));
        return entry.object;
    }

    const QVariant record = m_objects.at(qsizetype(index));
    if (record.metaType().id() != QMetaType::QVariantMap)
        fail(QStringLiteral("archived object %1 is %2, not an object record")
                 .arg(index)
                 .arg(typeName(record)));
    const QVariantMap fields = record.toMap();
    const QVariant className = fields.value(QStringLiteral("$class"));
    const QVariant version = fields.value(QStringLiteral("$version"));
    const QVariant values = fields.value(QStringLiteral("$values"));
    if (className.metaType().id() != QMetaType::QString || className.toString().isEmpty())
        fail(QStringLiteral("archived object %1 has no class name").arg(index));
    // The version must fit an int; a negative version is accepted here.
    if (!isInteger(version) || version.toLongLong() < std::numeric_limits<int>::min() ||
        version.toLongLong() > std::numeric_limits<int>::max())
        fail(QStringLiteral("archived object %1 has no valid class version").arg(index));
    if (values.metaType().id() != QMetaType::QVariantMap)
        fail(QStringLiteral("archived object %1 has no value dictionary").arg(index));
    const QString name = className.toString();
    // The allowed list is checked before the factory lookup, so a registered class is still
    // refused for a key that does not allow it.
    if (!allowed.contains(name))
        fail(QStringLiteral("class %1 is not allowed for key \"%2\"").arg(name, key));
    const Factory& factory = factoryFor(name);
    if (!factory) fail(QStringLiteral("unknown class %1 for key \"%2\"").arg(name, key));
    // m_frames includes the "$top" frame, so the Nth nested object sees N frames and the 201st
    // raises. This matches the archiver's limit.
    if (int(m_frames.size()) > maximumObjectDepth)
        fail(QStringLiteral("objects nested deeper than %1").arg(maximumObjectDepth));
    ArchivablePtr object = factory();
    if (!object) fail(QStringLiteral("class %1 made no object").arg(name));

    // The object is stored and marked Decoding before decode() runs, so a conditional back
    // reference inside it gets this same object.
    entry.state = State::Decoding;
    entry.object = object;
    m_frames.push_back(Frame{index, values.toMap(), name, int(version.toLongLong())});
    try {
        object->decode(*this);
    } catch (...) {
        // The frame is popped so the caller's frame is current again. The entry drops the object
        // as well as marking it Failed.
        m_frames.pop_back();
        // Later references to it fail at once instead of decoding it again.
        m_entries[size_t(index)] = Entry{State::Failed, nullptr};
        throw;
    }
    m_frames.pop_back();
    m_entries[size_t(index)].state = State::Decoded;
    return object;
}

// An absent key answers nullptr without checking classes; a reference cycle through this key
// raises.
ArchivablePtr KeyedUnarchiver::decodeObject(const QString& key, const QStringList& allowedClasses) {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return nullptr;
    return objectForReference(v, key, allowedClasses, false);
}

// The returned object may still be inside its own decode(), so its fields may not be filled in
// yet.
ArchivablePtr KeyedUnarchiver::decodeConditionalObject(const QString& key,
                                                       const QStringList& allowedClasses) {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return nullptr;
    return objectForReference(v, key, allowedClasses, true);
}

// References inside arrays and dictionaries are decoded unconditionally and wrapped with
// archivableValue. Errors name the outer key, since nested items have none of their own.
QVariant KeyedUnarchiver::decodeTree(const QVariant& value, const QString& key, const QStringList& allowed,
                                     int depth) {
    if (depth > plist::maximumDepth)
        fail(QStringLiteral("value for key \"%1\" is nested too deeply").arg(key));
    if (isUid(value)) return archivableValue(objectForReference(value, key, allowed, false));
    if (value.metaType().id() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        QVariantList out;
        out.reserve(list.size());
        for (const QVariant& item : list)
            out.append(decodeTree(item, key, allowed, depth + 1));
        return out;
    }
    if (value.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        QVariantMap out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), decodeTree(it.value(), key, allowed, depth + 1));
        return out;
    }
    // Other values are returned as read, without a type check.
    return value;
}

QVariant KeyedUnarchiver::decodeValue(const QString& key, const QStringList& allowedClasses) {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return {};
    return decodeTree(v, key, allowedClasses, 0);
}

QVariantList KeyedUnarchiver::decodeArray(const QString& key, const QStringList& allowedClasses) {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return {};
    if (v.metaType().id() != QMetaType::QVariantList)
        fail(QStringLiteral("value for key \"%1\" is %2, not an array").arg(key, typeName(v)));
    // The type is checked before decodeTree so a non-array raises here instead of converting to an
    // empty list.
    return decodeTree(v, key, allowedClasses, 0).toList();
}

QVariantMap KeyedUnarchiver::decodeDictionary(const QString& key, const QStringList& allowedClasses) {
    const QVariant v = rawValue(key);
    if (!v.isValid()) return {};
    if (v.metaType().id() != QMetaType::QVariantMap)
        fail(QStringLiteral("value for key \"%1\" is %2, not a dictionary").arg(key, typeName(v)));
    return decodeTree(v, key, allowedClasses, 0).toMap();
}

// Every element must be a string: ["a", 1] raises at the second element.
QStringList KeyedUnarchiver::decodeStringArray(const QString& key) {
    const QVariantList list = decodeArray(key);
    QStringList out;
    out.reserve(list.size());
    for (const QVariant& item : list) {
        if (item.metaType().id() != QMetaType::QString)
            fail(QStringLiteral("array for key \"%1\" holds %2, not only strings").arg(key, typeName(item)));
        out << item.toString();
    }
    return out;
}

// Answers the version of the object whose decode() is running; at the top level it is 0.
int KeyedUnarchiver::classVersion() const {
    return frame().version;
}

QString KeyedUnarchiver::currentClassName() const {
    return frame().className;
}

// Scans the whole table and answers the first entry of that class whose version lies between 0 and
// the int maximum. Slots that are not dictionaries or have a negative version are skipped, and -1
// means no entry matched.
int KeyedUnarchiver::versionForClassName(const QString& className) const {
    for (qsizetype i = 1; i < m_objects.size(); ++i) {
        const QVariantMap fields = m_objects.at(i).toMap();
        if (fields.value(QStringLiteral("$class")) != QVariant(className)) continue;
        const QVariant version = fields.value(QStringLiteral("$version"));
        if (isInteger(version) && version.toLongLong() >= 0 &&
            version.toLongLong() <= std::numeric_limits<int>::max())
            return int(version.toLongLong());
    }
    return -1;
}

// Reads "root", the key KeyedArchiver::archivedData writes; an archive without it gives an invalid
// QVariant.
QVariant KeyedUnarchiver::unarchivedValue(const QByteArray& data, const QStringList& allowedClasses) {
    KeyedUnarchiver unarchiver(data);
    return unarchiver.decodeValue(QStringLiteral("root"), allowedClasses);
}

// A missing "root" key answers nullptr, the same as the null reference.
ArchivablePtr KeyedUnarchiver::unarchivedObject(const QByteArray& data, const QStringList& allowedClasses) {
    KeyedUnarchiver unarchiver(data);
    return unarchiver.decodeObject(QStringLiteral("root"), allowedClasses);
}

} // namespace vorla
