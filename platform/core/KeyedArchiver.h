#pragma once
// Keyed archives: an object graph written as a binary property list of our own layout.
//
//   { "$archiver": "VorlaKeyedArchiver", "$version": 1,
//     "$top":     { key: value, ... },                       // the archiver's own keys ("root" ...)
//     "$objects": [ "$null",                                  // reference 0 is the null object
//                   { "$class": name, "$version": n, "$values": { key: value, ... } }, ... ] }
//
// A value is a boolean, an integer, a real, a string, data, a date, an array or dictionary of
// values, or a reference (a plist UID) to an entry of "$objects". An object referenced from
// several places is written once and comes back as one object. A conditional reference is
// written only when the object is also archived unconditionally somewhere in the archive (for
// back pointers to an owner); otherwise it is written as the null reference.
//
// Objects take part by implementing Archivable; they are rebuilt by KeyedUnarchiver through
// a registry of class names (KeyedUnarchiver.h).

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace vorla {

class KeyedArchiver;
class KeyedUnarchiver;

extern const QString InvalidArchiveOperationException;   // "NSInvalidArchiveOperationException"
extern const QString InvalidUnarchiveOperationException; // "NSInvalidUnarchiveOperationException"

// An object that can be written to and read from a keyed archive.
class Archivable {
public:
    virtual ~Archivable() = default;
    // The name recorded in the archive and looked up in the class registry when reading.
    virtual QString archiveClassName() const = 0;
    // The version recorded with each object of the class; readers ask it with
    // KeyedUnarchiver::classVersion().
    virtual int archiveClassVersion() const { return 0; }
    virtual void encode(KeyedArchiver& archiver) const = 0;
    // Fills a freshly made object (from the registry's factory) from the archive.
    virtual void decode(KeyedUnarchiver& unarchiver) = 0;
};

using ArchivablePtr = std::shared_ptr<Archivable>;

// Objects inside QVariant value trees (arrays and dictionaries of encodeValue / decodeValue).
QVariant archivableValue(const ArchivablePtr& object);
ArchivablePtr archivableFromValue(const QVariant& value); // nullptr when the value holds no object

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // Each writes into the object being encoded (or the archive's top level).
    void encodeBool(bool value, const QString& key);
    void encodeInt32(qint32 value, const QString& key);
    void encodeInt64(qint64 value, const QString& key);
    void encodeDouble(double value, const QString& key);
    void encodeBytes(const QByteArray& value, const QString& key);
    void encodeString(const QString& value, const QString& key);
    void encodeObject(const ArchivablePtr& object, const QString& key); // nullptr writes the null reference
    void encodeConditionalObject(const ArchivablePtr& object, const QString& key);
    // A tree of QVariantList, QStringList, QVariantMap, bool, integers, reals, QString, QByteArray, QDateTime
    // and objects (archivableValue); an invalid QVariant is the null reference. Another type raises
    // InvalidArchiveOperationException.
    void encodeValue(const QVariant& value, const QString& key);

    // The finished archive. No more encoding afterwards.
    QByteArray encodedData();

    // An archive of one value under the top-level key "root".
    static QByteArray archivedData(const QVariant& root);
    static QByteArray archivedData(const ArchivablePtr& root);

    // Objects nested deeper than this raise InvalidArchiveOperationException.
    static constexpr int maximumObjectDepth = 200;

private:
    struct Record {
        QString className;
        int version = 0;
        QVariantMap values;
    };
    QVariant encodeTree(const QVariant& value, int depth);
    QVariant referenceTo(const ArchivablePtr& object, bool conditional);
    QVariantMap& current();

    std::vector<Record> m_records;             // index i is object i + 1
    std::vector<ArchivablePtr> m_keepAlive;    // keeps encoded objects' addresses unique
    QHash<const Archivable*, quint64> m_index; // unconditionally encoded objects
    std::vector<size_t> m_stack;               // records being encoded
    QVariantMap m_top;
    bool m_finished = false;
};

} // namespace vorla

Q_DECLARE_METATYPE(vorla::ArchivablePtr)
