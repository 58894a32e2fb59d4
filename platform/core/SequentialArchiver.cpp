/*
 * Writes a tree of archivable objects as one flat byte stream and reads it back. The stream is a
 * magic word and a format version, then items that each begin with a one-byte tag, with scalars
 * stored little-endian and texts and data prefixed by a 32-bit length. Each 'O' item takes the
 * next object id on both sides: the archiver counts them in beginObject, and the unarchiver adds
 * one entry per 'O' it decodes or skips. An object met again is written as an 'R' reference to its
 * id. Class versions are recorded only at a class's first appearance, and readers build objects
 * through KeyedUnarchiver's registered factories.
 */
#include "platform/core/SequentialArchiver.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace vorla {

namespace {

const QByteArray kMagic = QByteArrayLiteral("VORLASEQ");
constexpr quint32 kFormatVersion = 1;

// Marked noreturn: callers go on past a failed check as though it cannot return.
[[noreturn]] void failWriting(const QString& reason) {
    Exception::raise(InvalidArchiveOperationException, reason);
}

// Reading errors go through KeyedUnarchiver::fail, so they are raised the same way as
// keyed-archive errors.
[[noreturn]] void failReading(const QString& reason) {
    KeyedUnarchiver::fail(reason);
}

// Names a tag for error messages; an unknown byte is shown as an unsigned number, so 0xFF prints
// as 255.
QString tagName(char tag) {
    switch (tag) {
    case 'N': return QStringLiteral("null");
    case 'T': return QStringLiteral("text");
    case 'q': return QStringLiteral("an int64 (\"q\")");
    case 'i': return QStringLiteral("an int32 (\"i\")");
    case 'f': return QStringLiteral("a float (\"f\")");
    case 'd': return QStringLiteral("a double (\"d\")");
    case 'D': return QStringLiteral("data");
    case 't': return QStringLiteral("a time value");
    case 'A': return QStringLiteral("an array");
    case 'O': return QStringLiteral("an object");
    case 'E': return QStringLiteral("the end of an object");
    case 'R': return QStringLiteral("an object reference");
    default: return QStringLiteral("an unknown item (byte %1)").arg(int(quint8(tag)));
    }
}

} // namespace

// ---- writing ----

SequentialArchiver::SequentialArchiver() {
    // An 8-byte magic followed by a 4-byte version, so the first item starts at byte 12.
    m_data = kMagic;
    putScalar<quint32>(kFormatVersion);
}

// Little-endian whatever the host order, so archives read the same on every machine.
template <class T> void SequentialArchiver::putScalar(T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    m_data.append(bytes, sizeof(T));
}

void SequentialArchiver::putTag(char tag) {
    m_data.append(tag);
}

void SequentialArchiver::putBytes(const QByteArray& bytes) {
    // Lengths are stored in 32 bits; a longer value fails instead of being cut short.
    if (quint64(bytes.size()) > std::numeric_limits<quint32>::max())
        failWriting(QStringLiteral("a value of %1 bytes is too long for a sequential archive").arg(bytes.size()));
    putScalar<quint32>(quint32(bytes.size()));
    m_data.append(bytes);
}

void SequentialArchiver::encodeText(const QString& value) {
    // A null text is written as 'N' and an empty one as 'T' with length 0, so the reader can tell
    // them apart.
    if (value.isNull()) {
        putTag('N');
        return;
    }
    putTag('T');
    putBytes(value.toUtf8());
}

void SequentialArchiver::encodeInt64(qint64 value) {
    putTag('q');
    putScalar<qint64>(value);
}

void SequentialArchiver::encodeInt32(qint32 value) {
    putTag('i');
    putScalar<qint32>(value);
}

// The bit pattern is copied exactly, so values such as -0.0 and NaN come back unchanged.
template <class Bits, class Real> void SequentialArchiver::putReal(char tag, Real value) {
    putTag(tag);
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    putScalar<Bits>(bits);
}

void SequentialArchiver::encodeFloat(float value) {
    putReal<quint32>('f', value);
}

void SequentialArchiver::encodeDouble(double value) {
    putReal<quint64>('d', value);
}

void SequentialArchiver::encodeData(const QByteArray& value) {
    putTag('D');
    putBytes(value);
}

// Fixed size, so no length prefix is written; the reader takes exactly 16 bytes.
void SequentialArchiver::encodeTimeValue(const QByteArray& sixteenBytes) {
    if (sixteenBytes.size() != 16)
        failWriting(QStringLiteral("a time value must be 16 bytes, not %1").arg(sixteenBytes.size()));
    putTag('t');
    m_data.append(sixteenBytes);
}

// Only the count is written; the caller writes the elements as separate items after it.
void SequentialArchiver::encodeArrayCount(quint32 count) {
    putTag('A');
    putScalar<quint32>(count);
}

// Only versions not yet recorded in this archive are written. For example, the first object of
// class A with base B writes both, and a later A writes a count of 0.
void SequentialArchiver::beginObject(const QString& className, const ClassVersions& versions) {
    if (++m_depth > maximumObjectDepth)
        failWriting(QStringLiteral("objects are nested more than %1 deep").arg(maximumObjectDepth));
    putTag('O');
    putBytes(className.toUtf8());
    ClassVersions fresh;
    for (const auto& [name, version] : versions) {
        if (m_versions.contains(name)) continue;
        m_versions.insert(name, version);
        fresh.append({name, version});
    }
    putScalar<quint32>(quint32(fresh.size()));
    for (const auto& [name, version] : fresh) {
        putBytes(name.toUtf8());
        putScalar<qint32>(version);
    }
    // Every begun object uses up an id, matching the reader's one entry per 'O' item.
    ++m_nextId;
}

void SequentialArchiver::endObject() {
    if (m_depth <= 0) failWriting(QStringLiteral("endObject without beginObject"));
    --m_depth;
    putTag('E');
}

// A null object becomes 'N'; an object already given an id becomes 'R' with that id, so a shared
// object is stored once.
void SequentialArchiver::encodeObject(const ArchivablePtr& object) {
    if (!object) {
        putTag('N');
        return;
    }
    auto known = m_ids.constFind(object.get());
    if (known != m_ids.constEnd()) {
        putTag('R');
        putScalar<quint32>(*known);
        return;
    }
    const auto* sequential = dynamic_cast<const SequentialArchivable*>(object.get());
    if (!sequential)
        failWriting(QStringLiteral("objects of class %1 have no sequential form").arg(object->archiveClassName()));
    // The id is recorded before encodeSequential runs, so a reference back to this object from
    // inside its own encoding is written as 'R'. The reader refuses such a reference unless it is
    // conditional. m_keepAlive holds the object so that no other object can reuse its address as a
    // key in m_ids during archiving.
    m_ids.insert(object.get(), m_nextId);
    m_keepAlive.push_back(object);
    // The object's own class comes first, then the versions its sequential base classes report.
    ClassVersions versions{{object->archiveClassName(), object->archiveClassVersion()}};
    versions += sequential->sequentialBaseClassVersions();
    beginObject(object->archiveClassName(), versions);
    sequential->encodeSequential(*this);
    endObject();
}

// Writes a reference only to an object that already has an id; otherwise it writes null, so a
// conditional reference never puts the object itself into the archive.
void SequentialArchiver::encodeConditionalObject(const ArchivablePtr& object) {
    auto known = object ? m_ids.constFind(object.get()) : m_ids.constEnd();
    if (known == m_ids.constEnd()) {
        putTag('N');
        return;
    }
    putTag('R');
    putScalar<quint32>(*known);
}

QByteArray SequentialArchiver::archivedData(const ArchivablePtr& root) {
    SequentialArchiver archiver;
    archiver.encodeObject(root);
    return archiver.encodedData();
}

// ---- reading ----

SequentialUnarchiver::SequentialUnarchiver(const QByteArray& data) : m_data(data) {
    // The magic must match and the version must equal kFormatVersion exactly; any other version
    // fails.
    if (!m_data.startsWith(kMagic)) failReading(QStringLiteral("data is not a sequential archive"));
    m_position = kMagic.size();
    const quint32 format = takeScalar<quint32>("the format version");
    if (format != kFormatVersion)
        failReading(QStringLiteral("unsupported sequential archive format %1").arg(format));
}

void SequentialUnarchiver::failWrongClass(const QString& className) {
    failReading(QStringLiteral("object of class %1 is not of the expected type").arg(className));
}

// Compares the request against the bytes that remain instead of adding it to the position, so a
// huge or negative count cannot overflow. The pointer it returns points into m_data.
const char* SequentialUnarchiver::need(qint64 bytes, const char* what) {
    if (bytes < 0 || bytes > m_data.size() - m_position)
        failReading(QStringLiteral("archive is truncated in %1").arg(QLatin1String(what)));
    const char* at = m_data.constData() + m_position;
    m_position += bytes;
    return at;
}

template <class T> T SequentialUnarchiver::takeScalar(const char* what) {
    return qFromLittleEndian<T>(need(sizeof(T), what));
}

// Returns '\0' at the end of the data. That byte is never 'E', so a truncated object sends
// skipToObjectEnd into skipItem, which then fails in need.
char SequentialUnarchiver::peekTag() const {
    return m_position < m_data.size() ? m_data.at(m_position) : '\0';
}

char SequentialUnarchiver::takeTag(char expected, const char* what) {
    const char tag = *need(1, what);
    // A request for text also accepts 'N', which decodeText turns into a null string.
    if (tag != expected && !(expected == 'T' && tag == 'N'))
        failReading(QStringLiteral("expected %1 but found %2").arg(QLatin1String(what), tagName(tag)));
    return tag;
}

QByteArray SequentialUnarchiver::takeBytes(const char* what) {
    // The length is checked by need before the copy, so a corrupt length fails without allocating
    // that much memory.
    const quint32 length = takeScalar<quint32>(what);
    const char* at = need(length, what);
    return QByteArray(at, qsizetype(length));
}

QString SequentialUnarchiver::takeName(const char* what) {
    const QByteArray bytes = takeBytes(what);
    // A stateless decoder whose errors are checked: invalid UTF-8 fails instead of being replaced
    // with substitute characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) failReading(QStringLiteral("%1 is not valid UTF-8").arg(QLatin1String(what)));
    return text;
}

QString SequentialUnarchiver::decodeText() {
    if (takeTag('T', "text") == 'N') return QString();
    QString text = takeName("text");
    if (text.isNull()) text = QLatin1String(""); // an empty text stays distinct from null
    return text;
}

qint64 SequentialUnarchiver::decodeInt64() {
    takeTag('q', "an int64 (\"q\")");
    return takeScalar<qint64>("an int64");
}

qint32 SequentialUnarchiver::decodeInt32() {
    takeTag('i', "an int32 (\"i\")");
    return takeScalar<qint32>("an int32");
}

template <class Real, class Bits> Real SequentialUnarchiver::takeReal(char tag, const char* what) {
    takeTag(tag, what);
    const Bits bits = takeScalar<Bits>(what);
    Real value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float SequentialUnarchiver::decodeFloat() {
    return takeReal<float, quint32>('f', "a float (\"f\")");
}

double SequentialUnarchiver::decodeDouble() {
    return takeReal<double, quint64>('d', "a double (\"d\")");
}

QByteArray SequentialUnarchiver::decodeData() {
    takeTag('D', "data");
    return takeBytes("data");
}

QByteArray SequentialUnarchiver::decodeTimeValue() {
    takeTag('t', "a time value");
    return QByteArray(need(16, "a time value"), 16);
}

quint32 SequentialUnarchiver::decodeArrayCount() {
    takeTag('A', "an array");
    const quint32 count = takeScalar<quint32>("an array count");
    // Every element takes at least one byte: a larger count cannot be honest.
    if (qint64(count) > m_data.size() - m_position)
        failReading(QStringLiteral("array of %1 elements is longer than the archive").arg(count));
    return count;
}

// Fills m_versions from the header; a class listed twice is refused, because the writer records
// each class only once.
void SequentialUnarchiver::readClassHeader(QString* className) {
    *className = takeName("a class name");
    const quint32 count = takeScalar<quint32>("a class version count");
    for (quint32 k = 0; k < count; ++k) {
        const QString name = takeName("a class name");
        const qint32 version = takeScalar<qint32>("a class version");
        if (m_versions.contains(name))
            failReading(QStringLiteral("the version of class %1 is recorded twice").arg(name));
        m_versions.insert(name, version);
    }
}

ArchivablePtr SequentialUnarchiver::readObject(const QStringList& allowed, bool conditional) {
    const char tag = *need(1, "an object");
    if (tag == 'N') return nullptr;
    // A reference must name an object that was actually decoded, must not point into an object
    // still being decoded unless the reference is conditional, and its class must be allowed here.
    if (tag == 'R') {
        const quint32 id = takeScalar<quint32>("an object reference");
        if (id >= m_entries.size()) failReading(QStringLiteral("reference to unknown object %1").arg(id));
        const Entry& entry = m_entries[id];
        if (entry.state == State::Skipped || !entry.object)
            failReading(QStringLiteral("reference to object %1, which was not read").arg(id));
        if (entry.state == State::Decoding && !conditional)
            failReading(QStringLiteral("object %1 refers to itself").arg(id));
        if (!allowed.contains(entry.object->archiveClassName()))
            failReading(QStringLiteral("object of class %1 is not expected here").arg(entry.object->archiveClassName()));
        return entry.object;
    }
    // Any tag other than 'N', 'R' and 'O' is an error here.
    if (tag != 'O') failReading(QStringLiteral("expected an object but found %1").arg(tagName(tag)));
    QString className;
    readClassHeader(&className);
    if (!allowed.contains(className))
        failReading(QStringLiteral("object of class %1 is not expected here").arg(className));
    // The class name is checked against the allowed list before any factory runs, and the object
    // it builds must implement SequentialArchivable.
    const KeyedUnarchiver::Factory factory = KeyedUnarchiver::registeredFactory(className);
    if (!factory) failReading(QStringLiteral("class %1 is not known").arg(className));
    ArchivablePtr object = factory();
    auto* sequential = dynamic_cast<SequentialArchivable*>(object.get());
    if (!sequential) failReading(QStringLiteral("class %1 has no sequential form").arg(className));
    if (m_depth + 1 > maximumObjectDepth)
        failReading(QStringLiteral("objects are nested more than %1 deep").arg(maximumObjectDepth));
    // The id is reserved before decodeSequential runs, so nested objects get later ids in the same
    // order the writer gave them.
    const size_t id = m_entries.size();
    m_entries.push_back(Entry{State::Decoding, object});
    ++m_depth;
    sequential->decodeSequential(*this);
    // Skips any items the class's decoder left unread, then consumes the 'E'. A decoder that reads
    // fewer items than were written still finishes positioned after its object.
    skipToObjectEnd(m_depth);
    --m_depth;
    m_entries[id].state = State::Decoded;
    return object;
}

// Skips whole items until the next 'E' at this level; nested objects consume their own 'E' inside
// skipItem.
void SequentialUnarchiver::skipToObjectEnd(int depth) {
    while (peekTag() != 'E') skipItem(depth);
    need(1, "the end of an object");
}

void SequentialUnarchiver::skipItem(int depth) {
    const char tag = *need(1, "an item");
    switch (tag) {
    case 'N': return;
    case 'T':
    case 'D': takeBytes("skipped data"); return;
    case 'q':
    case 'd': need(8, "a skipped number"); return;
    case 'i':
    case 'f':
    case 'R':
    // For 'A' only the 4-byte count is skipped; the elements that follow are skipped one by one as
    // items by the caller's loop.
    case 'A': need(4, "a skipped item"); return;
    case 't': need(16, "a skipped time value"); return;
    case 'O': {
        if (depth + 1 > maximumObjectDepth)
            failReading(QStringLiteral("objects are nested more than %1 deep").arg(maximumObjectDepth));
        QString className;
        readClassHeader(&className);
        // A skipped object still takes an id so later references keep their numbering; a reference
        // to it fails as "not read".
        m_entries.push_back(Entry{State::Skipped, nullptr});
        skipToObjectEnd(depth + 1);
        return;
    }
    default:
        failReading(QStringLiteral("unexpected %1").arg(tagName(tag)));
    }
}

ArchivablePtr SequentialUnarchiver::decodeObject(const QStringList& allowedClasses) {
    return readObject(allowedClasses, false);
}

ArchivablePtr SequentialUnarchiver::decodeConditionalObject(const QStringList& allowedClasses) {
    return readObject(allowedClasses, true);
}

// Answers -1 for a class whose version the archive does not record.
int SequentialUnarchiver::versionForClassName(const QString& className) const {
    return m_versions.value(className, -1);
}

ArchivablePtr SequentialUnarchiver::unarchivedObject(const QByteArray& data, const QStringList& allowedClasses) {
    SequentialUnarchiver unarchiver(data);
    ArchivablePtr object = unarchiver.decodeObject(allowedClasses);
    // The root object must use all of the data; trailing bytes fail.
    if (!unarchiver.atEnd()) failReading(QStringLiteral("data follows the archived object"));
    return object;
}

} // namespace vorla
