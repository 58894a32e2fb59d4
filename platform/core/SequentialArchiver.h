#pragma once
// Sequential (non-keyed) archives: values written one after another and read back in the same
// order, each class's version recorded once. The byte layout is our own:
//
//   "VORLASEQ", uint32 format version 1, then items. Every item opens with a one-byte tag:
//     'N' null (a null text or object)     'T' text: uint32 byte length, UTF-8 bytes
//     'q' int64   'i' int32   'f' float    'd' double      (little-endian)
//     'D' data: uint32 length, bytes       't' time value: 16 bytes
//     'A' array: uint32 count; the count elements follow as items
//     'O' object: class name (uint32 length, UTF-8), uint32 n, then n pairs of class name and
//         int32 version for the classes whose version the stream has not recorded yet; then
//         the object's own items; then 'E'
//     'R' reference: uint32 id of an object written earlier (ids count 'O' items from 0)
//
// An object written a second time becomes a reference. A conditional object is written as a
// reference when the object has been written (or is being written) earlier in the stream, else
// as null: back pointers to a container that encloses the object come back, others read as none.
//
// Objects take part by implementing both Archivable (class name and version, class registry of
// KeyedUnarchiver) and SequentialArchivable (the fields). The reader checks the type of every
// item; a wrong type, a truncated stream, an unknown or unexpected class, a version recorded
// twice or anything else malformed raises InvalidUnarchiveOperationException saying what was
// wrong, never crashes, and allocates no more than the data's size justifies. Items an object's
// reader leaves unread (a newer version) are skipped up to the object's end.

#include "platform/core/KeyedArchiver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vorla {

class SequentialArchiver;
class SequentialUnarchiver;

using ClassVersions = QList<QPair<QString, int>>;

class SequentialArchivable {
public:
    virtual ~SequentialArchivable() = default;
    // The classes whose fields the object writes besides its own class (archiveClassName and
    // archiveClassVersion), with their versions: its base classes.
    virtual ClassVersions sequentialBaseClassVersions() const { return {}; }
    virtual void encodeSequential(SequentialArchiver& archiver) const = 0;
    // Fills a freshly made object (from the registry's factory).
    virtual void decodeSequential(SequentialUnarchiver& unarchiver) = 0;
};

class SequentialArchiver {
public:
    SequentialArchiver();
    SequentialArchiver(const SequentialArchiver&) = delete;
    SequentialArchiver& operator=(const SequentialArchiver&) = delete;

    void encodeText(const QString& value); // a null QString writes null
    void encodeInt64(qint64 value);        // "q"
    void encodeInt32(qint32 value);        // "i"
    void encodeFloat(float value);         // "f"
    void encodeDouble(double value);       // "d"
    void encodeData(const QByteArray& value);
    void encodeTimeValue(const QByteArray& sixteenBytes); // raises unless 16 bytes
    // The elements follow with the other encode calls.
    void encodeArrayCount(quint32 count);
    // The object must be SequentialArchivable; nullptr writes null.
    void encodeObject(const ArchivablePtr& object);
    void encodeConditionalObject(const ArchivablePtr& object);

    // An object written by hand with the given class versions (older formats).
    void beginObject(const QString& className, const ClassVersions& versions);
    void endObject();

    const QByteArray& encodedData() const { return m_data; }
    static QByteArray archivedData(const ArchivablePtr& root);

    static constexpr int maximumObjectDepth = 200;

private:
    void putTag(char tag);
    void putBytes(const QByteArray& bytes); // length and bytes
    template <class T> void putScalar(T value);
    template <class Bits, class Real> void putReal(char tag, Real value);

    QByteArray m_data;
    QHash<const Archivable*, quint32> m_ids;
    std::vector<ArchivablePtr> m_keepAlive; // keeps written objects' addresses unique
    QHash<QString, int> m_versions;
    quint32 m_nextId = 0;
    int m_depth = 0;
};

class SequentialUnarchiver {
public:
    // Checks the header; raises InvalidUnarchiveOperationException when it is not an archive.
    explicit SequentialUnarchiver(const QByteArray& data);
    SequentialUnarchiver(const SequentialUnarchiver&) = delete;
    SequentialUnarchiver& operator=(const SequentialUnarchiver&) = delete;

    QString decodeText(); // null gives a null QString
    qint64 decodeInt64();
    qint32 decodeInt32();
    float decodeFloat();
    double decodeDouble();
    QByteArray decodeData();
    QByteArray decodeTimeValue(); // 16 bytes
    quint32 decodeArrayCount();
    // nullptr for null. The object's class must be one of allowedClasses and registered.
    ArchivablePtr decodeObject(const QStringList& allowedClasses);
    // Also accepts an object that is still being decoded (a back pointer).
    ArchivablePtr decodeConditionalObject(const QStringList& allowedClasses);
    template <class T> std::shared_ptr<T> decodeObjectOfClass(const QStringList& allowedClasses) {
        return checkedCast<T>(decodeObject(allowedClasses));
    }
    template <class T> std::shared_ptr<T> decodeConditionalObjectOfClass(const QStringList& allowedClasses) {
        return checkedCast<T>(decodeConditionalObject(allowedClasses));
    }

    // The version the stream recorded for the class so far; -1 when it has none.
    int versionForClassName(const QString& className) const;
    bool atEnd() const { return m_position >= m_data.size(); }

    static ArchivablePtr unarchivedObject(const QByteArray& data, const QStringList& allowedClasses);

    static constexpr int maximumObjectDepth = 200;

private:
    enum class State : quint8 { Decoding, Decoded, Skipped };
    struct Entry {
        State state = State::Decoding;
        ArchivablePtr object;
    };
    template <class T> std::shared_ptr<T> checkedCast(const ArchivablePtr& object) {
        if (!object) return nullptr;
        auto cast = std::dynamic_pointer_cast<T>(object);
        if (!cast) failWrongClass(object->archiveClassName());
        return cast;
    }
    [[noreturn]] static void failWrongClass(const QString& className);
    char takeTag(char expected, const char* what);
    char peekTag() const;
    const char* need(qint64 bytes, const char* what);
    template <class T> T takeScalar(const char* what);
    template <class Real, class Bits> Real takeReal(char tag, const char* what);
    QByteArray takeBytes(const char* what);
    QString takeName(const char* what);
    void readClassHeader(QString* className);
    ArchivablePtr readObject(const QStringList& allowed, bool conditional);
    void skipItem(int depth);
    void skipToObjectEnd(int depth);

    QByteArray m_data;
    qint64 m_position = 0;
    std::vector<Entry> m_entries;
    QHash<QString, int> m_versions;
    int m_depth = 0;
};

} // namespace vorla
