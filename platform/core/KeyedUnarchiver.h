#pragma once
// Reads keyed archives written by KeyedArchiver. Archives are outside input: every value is
// checked for its type and range, and objects are made only of classes that are registered
// and that the caller allows at that key. Anything else raises a vorla::Exception named
// "NSInvalidUnarchiveOperationException" whose reason says what was wrong; a malformed
// archive never crashes and never allocates beyond what its size justifies.
//
// A plain reference (decodeObject) to an object that is still being decoded is a cycle and is
// refused; back pointers written with encodeConditionalObject are read with
// decodeConditionalObject, which accepts such an object (its decode() has not finished yet).

#include "platform/core/KeyedArchiver.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace vorla {

class KeyedUnarchiver {
public:
    using Factory = std::function<ArchivablePtr()>;

    // The process-wide class registry (thread-safe): name -> factory of an empty object.
    static void registerClass(const QString& className, Factory factory);
    static bool isClassRegistered(const QString& className);
    // The registered factory of the class (empty when none); other readers share the registry.
    static Factory registeredFactory(const QString& className);

    // Reads the archive's container; raises InvalidUnarchiveOperationException when it is not one.
    explicit KeyedUnarchiver(const QByteArray& data);
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // A factory for this unarchiver only, taking precedence over the registry.
    void setClass(const QString& className, Factory factory);

    // Each reads from the object being decoded (or the archive's top level).
    bool containsValueForKey(const QString& key) const;
    // Missing keys give false, 0, 0.0, a null QByteArray / QString; a value of another type raises.
    bool decodeBool(const QString& key) const;
    qint32 decodeInt32(const QString& key) const; // an integer outside the 32-bit range raises
    qint64 decodeInt64(const QString& key) const;
    double decodeDouble(const QString& key) const; // integers are accepted too
    QByteArray decodeBytes(const QString& key) const;
    QString decodeString(const QString& key) const;
    QDateTime decodeDate(const QString& key) const;

    // nullptr for a missing key or the null reference. The object's archived class must be one of
    // allowedClasses and registered.
    ArchivablePtr decodeObject(const QString& key, const QStringList& allowedClasses);
    ArchivablePtr decodeConditionalObject(const QString& key, const QStringList& allowedClasses);
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(const QString& key, const QStringList& allowedClasses) {
        return checkedCast<T>(decodeObject(key, allowedClasses), key);
    }
    template <class T>
    std::shared_ptr<T> decodeConditionalObjectOfClass(const QString& key, const QStringList& allowedClasses) {
        return checkedCast<T>(decodeConditionalObject(key, allowedClasses), key);
    }

    // The value tree under the key: objects come back as archivableValue entries (of allowedClasses),
    // null references as invalid QVariants. Missing: an invalid QVariant.
    QVariant decodeValue(const QString& key, const QStringList& allowedClasses = {});
    // The same, requiring an array / a dictionary (missing: empty).
    QVariantList decodeArray(const QString& key, const QStringList& allowedClasses = {});
    QVariantMap decodeDictionary(const QString& key, const QStringList& allowedClasses = {});
    // An array whose every element is a string.
    QStringList decodeStringArray(const QString& key);

    // The version archived with the object being decoded (0 at the top level).
    int classVersion() const;
    // The version archived with the first object of that class; -1 when the archive has none.
    int versionForClassName(const QString& className) const;
    // The archived class name of the object being decoded (empty at the top level).
    QString currentClassName() const;

    // The value under "root" of an archive (see decodeValue) / the object under "root".
    static QVariant unarchivedValue(const QByteArray& data, const QStringList& allowedClasses = {});
    static ArchivablePtr unarchivedObject(const QByteArray& data, const QStringList& allowedClasses);

    // Objects nested deeper than this (an object decoding an object decoding ...) raise.
    static constexpr int maximumObjectDepth = 200;

    [[noreturn]] static void fail(const QString& reason);

private:
    enum class State : quint8 { NotDecoded, Decoding, Decoded, Failed };
    struct Entry {
        State state = State::NotDecoded;
        ArchivablePtr object;
    };
    struct Frame {
        quint64 object; // 0 for the top level
        QVariantMap values;
        QString className;
        int version = 0;
    };

    template <class T> std::shared_ptr<T> checkedCast(const ArchivablePtr& object, const QString& key) {
        if (!object) return nullptr;
        auto cast = std::dynamic_pointer_cast<T>(object);
        if (!cast)
            fail(QStringLiteral("object of class %1 for key \"%2\" is not of the expected type")
                     .arg(object->archiveClassName(), key));
        return cast;
    }

    const Frame& frame() const { return m_frames.back(); }
    QVariant rawValue(const QString& key) const;
    ArchivablePtr objectForReference(const QVariant& reference, const QString& key,
                                     const QStringList& allowed, bool allowInProgress);
    QVariant decodeTree(const QVariant& value, const QString& key, const QStringList& allowed, int depth);
    Factory factoryFor(const QString& className) const;

    QVariantList m_objects;
    std::vector<Entry> m_entries;
    std::vector<Frame> m_frames;
    QHash<QString, Factory> m_localClasses;
    mutable QHash<QString, Factory> m_registeredSeen; // registry answers, asked once a class
};

} // namespace vorla
