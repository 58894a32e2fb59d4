/*
 * Converts property lists between bytes and QVariant trees, in both the binary "bplist00" layout
 * and XML. Binary input is first checked whole by BinaryChecker for ranges, cycles, nesting and
 * expanded size, then decoded by CheckedBinaryReader, and only when that reader declines a type is
 * it handed to libplist's binary parser. XML input is scanned by checkXmlDepth before libplist
 * parses it, and every libplist node tree is turned into a QVariant by toVariant. Binary output is
 * written by BinaryWriter straight from the QVariant tree, while XML output goes through
 * fromVariant into libplist's XML writer. Every path enforces the same maximumDepth limit on
 * nested arrays and dictionaries.
 */
#include "platform/core/PropertyList.h"

#include "platform/core/ErrorText.h"
#include "platform/core/FileUtilities.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace vorla::plist {

namespace {

// Limits on what a binary plist may expand to: objects may be shared between several parents,
// and the parser copies a shared object for each parent.
constexpr quint64 maximumExpandedNodes = quint64(1) << 22;
// Caps the total expanded size in bytes; walk adds the input's own size on top, so a 1 MB file may
// expand to 2^28 bytes plus 1 MB.
constexpr quint64 maximumExpandedBytes = quint64(1) << 28;
// Checked by readFile before any byte is read, so oversized files are refused without being
// loaded.
constexpr qint64 maximumFileSize = qint64(1) << 30;

// Seconds between the Unix epoch and 1 January 2001 UTC, the plist date origin.
constexpr qint64 referenceDateOffset = 978307200;

using errortext::setError;

// Lets unique_ptr own a libplist node, so every early return frees the tree built so far; a null
// node is skipped.
struct PlistDeleter {
    void operator()(plist_t node) const {
        if (node) plist_free(node);
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---- binary plist structure check --------------------------------------------------------------

// An unsigned integer stored in `size` bytes, most significant first.
quint64 readBigEndian(const uchar* p, quint64 size) {
    // Each byte shifts the total left by 8 bits, so bytes 01 02 with size 2 give 0x0102 = 258;
    // callers keep size between 1 and 8 so the result fits.
    quint64 v = 0;
    for (quint64 i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The 32-byte trailer that ends a binary plist (the caller checks that the data holds one).
struct Trailer {
    // Sizes of offset table entries and of object references in bytes, number of objects, index of
    // the root object and position of the offset table.
    quint64 offsetSize = 0, refSize = 0, objectCount = 0, top = 0, tableOffset = 0;
};
// Bytes 6 and 7 of the trailer hold the two integer sizes, followed by three 8-byte big-endian
// fields: object count, top object and table offset.
Trailer readTrailer(const uchar* bytes, quint64 size) {
    const uchar* trailer = bytes + size - 32;
    return Trailer{trailer[6], trailer[7], readBigEndian(trailer + 8, 8), readBigEndian(trailer + 16, 8),
                   readBigEndian(trailer + 24, 8)};
}

// Proves a binary plist well formed before anything reads it, so CheckedBinaryReader can skip its
// own range checks; it keeps a pointer into the QByteArray, which must outlive it.
class BinaryChecker {
public:
    explicit BinaryChecker(const QByteArray& data)
        : m_bytes(reinterpret_cast<const uchar*>(data.constData())), m_size(quint64(data.size())) {}

    bool check(QString* error) {
        // 42 bytes is the least a plist can be: 8 bytes of header, one object marker, one offset
        // table entry and the 32-byte trailer.
        if (m_size < 8 + 1 + 1 + 32) return fail(error, QStringLiteral("binary property list too short"));
        const Trailer trailer = readTrailer(m_bytes, m_size);
        m_offsetSize = trailer.offsetSize;
        m_refSize = trailer.refSize;
        const quint64 objectCount = trailer.objectCount;
        const quint64 top = trailer.top;
        m_tableOffset = trailer.tableOffset;
        if (!validIntSize(m_offsetSize) || !validIntSize(m_refSize))
            return fail(error, QStringLiteral("binary property list has bad integer sizes in its trailer"));
        // Offsets and objects must lie before the trailer; a table offset under 9 would leave no
        // room for the header and one object.
        const quint64 tableSpace = m_size - 32;
        if (m_tableOffset < 9 || m_tableOffset >= tableSpace)
            return fail(error, QStringLiteral("binary property list offset table out of range"));
        // The count is compared with how many entries fit between the table and the trailer by
        // dividing, so objectCount * offsetSize is never computed; with 100 bytes of data, a table
        // at 50 and 2-byte offsets, at most (68 - 50) / 2 = 9 objects pass.
        if (objectCount == 0 || objectCount > (tableSpace - m_tableOffset) / m_offsetSize)
            return fail(error,
                        QStringLiteral("binary property list declares %1 objects, more than its data holds")
                            .arg(objectCount));
        if (top >= objectCount)
            return fail(error, QStringLiteral("binary property list top object out of range"));
        m_objectCount = objectCount;
        // One Info per object, all unseen, indexed by object number.
        m_state.assign(objectCount, Info{});
        return walk(top, error);
    }

private:
    // depth is the number of container levels from this object down; nodes and bytes total its
    // subtree with shared children counted once per parent, as the parser's copies would be.
    struct Info {
        quint8 state = 0; // 0 unseen, 1 on the path, 2 done
        int depth = 0;
        quint64 nodes = 0;
        quint64 bytes = 0;
    };
    // One entry of the explicit walk stack: the object, the references read from it and the index
    // of the next one to visit.
    struct Frame {
        quint64 object;
        std::vector<quint64> children;
        size_t next = 0;
        quint64 ownBytes = 0;
        bool container = false;
    };

    // The writer uses the fewest bytes that hold the largest offset or reference: 3 bytes from
    // 65 536 objects on.
    static bool validIntSize(quint64 size) { return size >= 1 && size <= 8; }

    bool fail(QString* error, const QString& text) {
        setError(error, text);
        return false;
    }

    // Reads the object at the given index: its payload size and its children.
    bool parseObject(quint64 index, Frame& frame, QString* error) {
        // Every object must start after the header and before the offset table, and all reads of
        // it are bounded by the table offset held in end.
        const quint64 offset = readBigEndian(m_bytes + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            return fail(error, QStringLiteral("binary property list object %1 out of range").arg(index));
        const quint64 end = m_tableOffset;
        quint64 pos = offset;
        const uchar marker = m_bytes[pos++];
        const int high = marker >> 4;
        const int low = marker & 0x0f;
        // Compares against the bytes left rather than pos + count, so a huge declared count cannot
        // wrap around.
        auto need = [&](quint64 count) { return count <= end - pos; };
        // A low nibble of 15 means the length follows as an integer object of 1, 2, 4 or 8 bytes;
        // marker 0x5F followed by 0x11 0x01 0x00 gives a length of 256.
        auto readCount = [&](quint64& count) -> bool {
            if (low != 0x0f) {
                count = quint64(low);
                return true;
            }
            if (!need(1)) return false;
            const uchar intMarker = m_bytes[pos++];
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0f) > 3) return false;
            const quint64 size = quint64(1) << (intMarker & 0x0f);
            if (!need(size)) return false;
            count = readBigEndian(m_bytes + pos, size);
            pos += size;
            return true;
        };
        const auto truncated = [index] {
            return QStringLiteral("binary property list object %1 truncated or malformed").arg(index);
        };
        quint64 count = 0;
        switch (high) {
        // Only 0x08 (false) and 0x09 (true) are accepted in this group; other markers with a high
        // nibble of zero are refused.
        case 0x0:
            if (marker != 0x08 && marker != 0x09)
                return fail(
                    error,
                    QStringLiteral("binary property list object %1 has an unsupported type").arg(index));
            return true;
        case 0x1:
            // Integers take 1 << low bytes, so low 0 to 4 covers 1 to 16 bytes.
            if (low > 4 || !need(quint64(1) << low)) return fail(error, truncated());
            return true;
        case 0x2:
            // Reals are accepted only as 4-byte (low 2) or 8-byte (low 3) values.
            if ((low != 2 && low != 3) || !need(quint64(1) << low)) return fail(error, truncated());
            return true;
        case 0x3:
            if (marker != 0x33 || !need(8)) return fail(error, truncated());
            return true;
        case 0x4:
        case 0x5:
            // Data and ASCII strings carry count raw bytes, which become their expanded size.
            if (!readCount(count) || !need(count)) return fail(error, truncated());
            frame.ownBytes = count;
            return true;
        case 0x6:
            // UTF-16 text needs two bytes per unit; each unit can need up to three UTF-8 bytes
            // once converted.
            if (!readCount(count) || count > (end - pos) / 2) return fail(error, truncated());
            frame.ownBytes = count * 3; // worst case of its UTF-8 form
            return true;
        case 0x8:
            // A UID stores low + 1 bytes of value.
            if (!need(quint64(low) + 1)) return fail(error, truncated());
            return true;
        case 0xA:
        case 0xC:
        // Arrays, sets and dictionaries hold references; a dictionary holds count key references
        // followed by count value references.
        case 0xD: {
            if (!readCount(count)) return fail(error, truncated());
            const quint64 refs = high == 0xD ? count * 2 : count;
            // Both the key count and the full reference list must fit in the bytes left before the
            // table.
            if (count > (end - pos) / m_refSize || refs > (end - pos) / m_refSize)
                return fail(error, truncated());
            frame.container = true;
            frame.children.reserve(refs);
            for (quint64 i = 0; i < refs; ++i) {
                const quint64 child = readBigEndian(m_bytes + pos + i * m_refSize, m_refSize);
                if (child >= m_objectCount)
                    return fail(error,
                                QStringLiteral("binary property list object %1 refers to a missing object")
                                    .arg(index));
                // Only the first count references of a dictionary are keys; the rest are values
                // and may be of any type.
                if (high == 0xD && i < count && !validKey(child))
                    return fail(
                        error, QStringLiteral("binary property list dictionary %1 has a bad key").arg(index));
                frame.children.push_back(child);
            }
            return true;
        }
        default:
            return fail(error,
                        QStringLiteral("binary property list object %1 has an unknown type").arg(index));
        }
    }

    // Dictionary keys must be strings without NUL characters (the parser's key accessors assume it).
    bool validKey(quint64 index) const {
        const quint64 offset = readBigEndian(m_bytes + m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset) return false;
        quint64 pos = offset;
        const uchar marker = m_bytes[pos++];
        const int high = marker >> 4;
        if (high != 0x5 && high != 0x6) return false;
        quint64 count = marker & 0x0f;
        if (count == 0x0f) {
            if (pos >= m_tableOffset) return false;
            const uchar intMarker = m_bytes[pos++];
            if ((intMarker >> 4) != 0x1 || (intMarker & 0x0f) > 3) return false;
            const quint64 size = quint64(1) << (intMarker & 0x0f);
            if (size > m_tableOffset - pos) return false;
            count = readBigEndian(m_bytes + pos, size);
            pos += size;
        }
        const quint64 unit = high == 0x6 ? 2 : 1;
        if (count > (m_tableOffset - pos) / unit) return false;
        for (quint64 i = 0; i < count; ++i) {
            const uchar* c = m_bytes + pos + i * unit;
            // A zero byte in ASCII text or a zero 16-bit unit in UTF-16 text makes the key
            // invalid.
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
        }
        return true;
    }

    // Depth-first walk without recursion, finding cycles, too deep nesting and the expanded size.
    bool walk(quint64 top, QString* error) {
        std::vector<Frame> stack;
        stack.push_back(Frame{top, {}, 0, 0, false});
        // The top object is parsed before the loop so its references are known when the first
        // iteration looks at them.
        if (!parseObject(top, stack.back(), error)) return false;
        m_state[top].state = 1;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.children.size()) {
                const quint64 child = frame.children[frame.next++];
                Info& info = m_state[child];
                if (info.state == 1)
                    return fail(error, QStringLiteral("binary property list contains a cycle"));
                // A finished child is not walked again; its totals are still added to this parent
                // when the parent finishes.
                if (info.state == 2) continue;
                // Keeps the explicit stack bounded; the exact depth rule is applied when each
                // frame finishes.
                if (stack.size() > size_t(maximumDepth) + 1)
                    return fail(error,
                                QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
                Frame childFrame{child, {}, 0, 0, false};
                if (!parseObject(child, childFrame, error)) return false;
                info.state = 1;
                stack.push_back(std::move(childFrame));
                continue;
            }
            // All children of this frame are finished by now, so their Info values are final and
            // can be summed in post order.
            Info& info = m_state[frame.object];
            int depth = 0;
            quint64 nodes = 1, bytes = frame.ownBytes;
            for (quint64 child : frame.children) {
                const Info& c = m_state[child];
                depth = std::max(depth, c.depth);
                nodes += c.nodes;
                bytes += c.bytes;
                // Checked after each child so the running sums stop as soon as either limit is
                // passed.
                if (nodes > maximumExpandedNodes || bytes > maximumExpandedBytes + m_size)
                    return fail(error, QStringLiteral("binary property list expands beyond the size limit"));
            }
            // Leaves have depth 0 and a container is one deeper than its deepest child: an array
            // holding a dictionary holding a string gives 0, 1 and 2.
            info.depth = frame.container ? depth + 1 : 0;
            if (info.depth > maximumDepth)
                return fail(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
            info.nodes = nodes;
            info.bytes = bytes;
            info.state = 2;
            stack.pop_back();
        }
        return true;
    }

    const uchar* m_bytes;
    quint64 m_size;
    quint64 m_offsetSize = 0, m_refSize = 0, m_tableOffset = 0, m_objectCount = 0;
    std::vector<Info> m_state;
};

// ---- checked binary property list -> QVariant ----------------------------------------------------
//
// Reads a binary plist that BinaryChecker accepted straight into the QVariant tree, without
// libplist's node tree: the common types of archives only. It answers false, leaving the data to
// libplist, on anything else (dates, sets, integers and references wider than 8 bytes, text with
// NUL characters, bytes outside ASCII or unpaired surrogates), so that those read exactly as before.
// An object shared by several parents is decoded once and shared.

class CheckedBinaryReader {
public:
    // Relies on BinaryChecker having accepted the same data; the trailer is read again rather than
    // trusted from elsewhere.
    explicit CheckedBinaryReader(const QByteArray& data)
        : m_bytes(reinterpret_cast<const uchar*>(data.constData())), m_size(quint64(data.size())) {
        const Trailer trailer = readTrailer(m_bytes, m_size);
        m_offsetSize = trailer.offsetSize;
        m_refSize = trailer.refSize;
        m_top = trailer.top;
        m_tableOffset = trailer.tableOffset;
        // One cache slot per object, so an object referenced by several parents is decoded only
        // once.
        m_decoded.resize(size_t(trailer.objectCount));
        m_done.assign(m_decoded.size(), false);
    }

    // The error pointer is kept so deep() can report through it from inside the recursion.
    bool read(QVariant& out, QString* error) {
        m_error = error;
        return decode(m_top, 0, out);
    }

private:
    // A cached object is returned as a QVariant copy, which shares the decoded value; a failed
    // decode is never cached.
    bool decode(quint64 index, int depth, QVariant& out) {
        if (m_done[size_t(index)]) {
            out = m_decoded[size_t(index)];
            return true;
        }
        if (!decodeObject(index, depth, out)) return false;
        m_decoded[size_t(index)] = out;
        m_done[size_t(index)] = true;
        return true;
    }

    // No bounds checks here: parseObject already proved every offset, length and reference in
    // range.
    bool decodeObject(quint64 index, int depth, QVariant& out) {
        quint64 pos = readBigEndian(m_bytes + m_tableOffset + index * m_offsetSize, m_offsetSize);
        const uchar marker = m_bytes[pos++];
        const int high = marker >> 4;
        const int low = marker & 0x0f;
        quint64 count = quint64(low);
        // Only data, strings, arrays and dictionaries read an extended length here; sets fall
        // through to the default and are declined.
        if (low == 0x0f && (high == 0x4 || high == 0x5 || high == 0x6 || high == 0xA || high == 0xD)) {
            const quint64 size = quint64(1) << (m_bytes[pos++] & 0x0f);
            count = readBigEndian(m_bytes + pos, size);
            pos += size;
        }
        switch (high) {
        case 0x0:
            out = marker == 0x09;
            return true;
        case 0x1:
            // Integers of 16 bytes are declined; 8-byte values are read unsigned and cast, so all
            // bits set gives -1, while 1, 2 and 4-byte values are always non-negative.
            if (low > 3) return false;
            out = qint64(readBigEndian(m_bytes + pos, quint64(1) << low));
            return true;
        case 0x2: {
            // The bits are copied into a float or double of matching width, and a 4-byte float is
            // widened to double.
            const quint64 bits = readBigEndian(m_bytes + pos, quint64(1) << low);
            if (low == 2) {
                float f;
                const quint32 b32 = quint32(bits);
                std::memcpy(&f, &b32, sizeof f);
                out = double(f);
            } else {
                double d;
                std::memcpy(&d, &bits, sizeof d);
                out = d;
            }
            return true;
        }
        case 0x4:
            out = QByteArray(reinterpret_cast<const char*>(m_bytes + pos), qsizetype(count));
            return true;
        case 0x5: {
            for (quint64 i = 0; i < count; ++i)
                if (m_bytes[pos + i] == 0 || m_bytes[pos + i] >= 0x80) return false;
            out = QString::fromUtf8(reinterpret_cast<const char*>(m_bytes + pos), qsizetype(count));
            return true;
        }
        case 0x6: {
            QString text(qsizetype(count), Qt::Uninitialized);
            for (quint64 i = 0; i < count; ++i) {
                // Each unit is two big-endian bytes; a zero unit declines the string.
                const char16_t c = char16_t((m_bytes[pos + 2 * i] << 8) | m_bytes[pos + 2 * i + 1]);
                if (c == 0) return false;
                text[qsizetype(i)] = QChar(c);
            }
            // A high surrogate followed by a low one is skipped as a pair; any other surrogate
            // declines the string.
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                    ++i;
                else if (text[i].isSurrogate())
                    return false;
            }
            out = text;
            return true;
        }
        case 0x8:
            if (low > 7) return false;
            out = QVariant::fromValue(Uid{readBigEndian(m_bytes + pos, quint64(low) + 1)});
            return true;
        case 0xA: {
            // Depth counts enclosing containers; reaching maximumDepth fails outright through
            // deep() instead of declining.
            if (depth >= maximumDepth) return deep();
            QVariantList list;
            list.reserve(qsizetype(count));
            for (quint64 i = 0; i < count; ++i) {
                QVariant item;
                if (!decode(readBigEndian(m_bytes + pos + i * m_refSize, m_refSize), depth + 1, item)) return false;
                list.append(std::move(item));
            }
            out = std::move(list);
            return true;
        }
        // Keys come from the first count references and values from the next count; a key that is
        // not a QString declines, and a repeated key keeps its last value.
        case 0xD: {
            if (depth >= maximumDepth) return deep();
            QVariantMap map;
            for (quint64 i = 0; i < count; ++i) {
                QVariant key, item;
                if (!decode(readBigEndian(m_bytes + pos + i * m_refSize, m_refSize), depth + 1, key) ||
                    key.metaType().id() != QMetaType::QString ||
                    !decode(readBigEndian(m_bytes + pos + (count + i) * m_refSize, m_refSize), depth + 1, item))
                    return false;
                map.insert(*static_cast<const QString*>(key.constData()), std::move(item));
            }
            out = std::move(map);
            return true;
        }
        // Dates, sets and any other type are declined here, so read() passes them to libplist.
        default:
            return false;
        }
    }

    // m_deep separates a nesting failure from a decline, so read() stops instead of retrying with
    // libplist.
    bool deep() {
        setError(m_error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
        m_deep = true;
        return false;
    }

public:
    bool tooDeep() const { return m_deep; }

private:
    const uchar* m_bytes;
    quint64 m_size;
    quint64 m_offsetSize = 0, m_refSize = 0, m_tableOffset = 0, m_top = 0;
    std::vector<QVariant> m_decoded;
    std::vector<bool> m_done;
    QString* m_error = nullptr;
    bool m_deep = false;
};

// ---- XML nesting pre-check ---------------------------------------------------------------------

// Counts the nesting of <array> and <dict> elements before the parser sees the text.
bool checkXmlDepth(const QByteArray& data, QString* error) {
    // Scans raw bytes instead of parsing: each opening <array or <dict raises the depth, each
    // closing tag lowers it, and only raises are checked against the limit.
    int depth = 0;
    const char* p = data.constData();
    const qsizetype n = data.size();
    auto startsWith = [&](qsizetype at, const char* word) {
        const qsizetype len = qsizetype(std::strlen(word));
        return at + len <= n && std::memcmp(p + at, word, size_t(len)) == 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != '<') continue;
        if (startsWith(i + 1, "/array") || startsWith(i + 1, "/dict")) {
            --depth;
            continue;
        }
        qsizetype nameEnd = -1;
        // nameEnd is the index just after the element name, one past '<' plus the name's length.
        if (startsWith(i + 1, "array"))
            nameEnd = i + 6;
        else if (startsWith(i + 1, "dict"))
            nameEnd = i + 5;
        if (nameEnd < 0 || nameEnd >= n) continue;
        const char c = p[nameEnd];
        // The name must be followed by '>', whitespace or '/', so longer names that merely begin
        // with "array" or "dict" are not counted.
        if (c != '>' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '/') continue;
        qsizetype close = nameEnd;
        // Finds the end of the tag; a '/' just before '>' makes it self-closing, as in <dict/>,
        // which adds no depth.
        while (close < n && p[close] != '>')
            ++close;
        if (close < n && p[close - 1] == '/') continue; // <array/>
        if (++depth > maximumDepth) {
            setError(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
            return false;
        }
    }
    return true;
}

// ---- plist_t -> QVariant -----------------------------------------------------------------------

QDateTime dateFromPlist(int32_t sec, int32_t usec) {
    // Plist dates count seconds from 2001; sec 0 with usec 500000 gives 978307200000 + 500 ms
    // since the Unix epoch.
    const qint64 ms = (qint64(sec) + referenceDateOffset) * 1000 + usec / 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Recursion depth is limited by maximumDepth at each array and dictionary; returns false with
// error set on the first child that fails.
bool toVariant(plist_t node, int depth, QVariant& out, QString* error) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        out = bool(v);
        return true;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out = qint64(v);
        return true;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        out = v;
        return true;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        // A null string pointer becomes an empty QString.
        out = s ? QString::fromUtf8(s, qsizetype(length)) : QString(QLatin1String(""));
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* d = plist_get_data_ptr(node, &length);
        out = d ? QByteArray(d, qsizetype(length)) : QByteArray("");
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        out = dateFromPlist(sec, usec);
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        out = QVariant::fromValue(Uid{v});
        return true;
    }
    case PLIST_ARRAY: {
        if (depth >= maximumDepth) {
            setError(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
            return false;
        }
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(qsizetype(count));
        // Walked with an iterator: reading an item by index costs a walk from the first item.
        plist_array_iter rawIterator = nullptr;
        plist_array_new_iter(node, &rawIterator);
        const std::unique_ptr<void, decltype(&std::free)> iterator(rawIterator, &std::free);
        for (uint32_t i = 0; i < count; ++i) {
            plist_t child = nullptr;
            plist_array_next_item(node, rawIterator, &child);
            QVariant item;
            if (!child || !toVariant(child, depth + 1, item, error)) return false;
            list.append(item);
        }
        out = list;
        return true;
    }
    case PLIST_DICT: {
        if (depth >= maximumDepth) {
            setError(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
            return false;
        }
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dictionary; the key returned with it is still
            // freed.
            if (!value) {
                free(key);
                break;
            }
            QVariant item;
            const bool ok = toVariant(value, depth + 1, item, error);
            // The key is converted before being freed, and a null key becomes an empty name.
            const QString name = QString::fromUtf8(key ? key : "");
            free(key);
            if (!ok) {
                // The iterator is freed on the failure path as well as after the loop.
                free(it);
                return false;
            }
            map.insert(name, item);
        }
        free(it);
        out = map;
        return true;
    }
    default:
        // Node types without a case here, such as null, make the whole read fail.
        setError(error, QStringLiteral("property list holds a value of an unsupported type"));
        return false;
    }
}

// ---- QVariant -> plist_t -----------------------------------------------------------------------

bool dateToPlist(const QDateTime& date, int32_t& sec, int32_t& usec, QString* error) {
    if (!date.isValid()) {
        setError(error, QStringLiteral("an invalid date cannot be stored in a property list"));
        return false;
    }
    // Milliseconds relative to 2001; seconds are rounded toward negative infinity so usec is never
    // negative: ms -1500 gives seconds -2 and usec 500000.
    const qint64 ms = date.toMSecsSinceEpoch() - referenceDateOffset * 1000;
    const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    // The date must fit the int32_t seconds libplist's date nodes take.
    if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
        setError(error, QStringLiteral("date %1 is outside the range a property list date holds")
                            .arg(date.toString(Qt::ISODate)));
        return false;
    }
    sec = int32_t(seconds);
    usec = int32_t((ms - seconds * 1000) * 1000);
    return true;
}

// A QVariantMap keeps its keys sorted, so a hash converted this way is written in key order.
QVariantMap hashAsMap(const QVariantHash& hash) {
    QVariantMap map;
    for (auto it = hash.begin(); it != hash.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QString unstorable(const QVariant& value) {
    return value.isValid() ? QStringLiteral("a value of type %1 cannot be stored in a property list")
                                 .arg(QString::fromLatin1(value.metaType().name()))
                           : QStringLiteral("a null value cannot be stored in a property list");
}

// Returns a new node tree or nullptr with error set; a partly built container is freed through
// PlistPtr when a child fails.
plist_t fromVariant(const QVariant& value, int depth, QString* error) {
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        // Signed values are stored in a uint64_t node, so negative numbers keep their two's
        // complement bits.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return plist_new_uint(uint64_t(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        // Passed as a C string, so text after a NUL character is not stored.
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        int32_t sec = 0, usec = 0;
        if (!dateToPlist(value.toDateTime(), sec, usec, error)) return nullptr;
        return plist_new_date(sec, usec);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        if (depth >= maximumDepth) {
            setError(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
            return nullptr;
        }
        PlistPtr array(plist_new_array());
        for (const QVariant& item : value.toList()) {
            plist_t child = fromVariant(item, depth + 1, error);
            if (!child) return nullptr;
            plist_array_append_item(array.get(), child);
        }
        return array.release();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (depth >= maximumDepth) {
            setError(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
            return nullptr;
        }
        // Hashes are turned into sorted maps first, so both map types are written in key order.
        const QVariantMap map = type == QMetaType::QVariantMap ? value.toMap() : hashAsMap(value.toHash());
        PlistPtr dict(plist_new_dict());
        for (auto it = map.begin(); it != map.end(); ++it) {
            plist_t child = fromVariant(it.value(), depth + 1, error);
            if (!child) return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child);
        }
        return dict.release();
    }
    default:
        // Uid values become UID nodes; any other type is refused with a message naming it.
        if (value.metaType() == QMetaType::fromType<Uid>()) return plist_new_uid(value.value<Uid>().value);
        setError(error, unstorable(value));
        return nullptr;
    }
}


// ---- QVariant -> binary property list ----------------------------------------------------------
//
// Our own writer of the "bplist00" layout, straight from the QVariant tree (libplist's writer looks
// every object up in a hash table in which all dictionaries share one bucket, which makes archives
// of many objects take quadratic time). Objects are numbered depth first, a container before its
// contents; strings and keys are written once, every other object as often as it occurs. Text and
// keys end at their first NUL character, as the parser's C strings do.

class BinaryWriter {
public:
    // resolver may be null; when set, add() asks it for a Uid for values of types it cannot store.
    explicit BinaryWriter(const UidResolver* resolver) : m_resolver(resolver) {}

    // add() fills m_objects, m_payload and m_children; the sizes follow from them: 3 objects with
    // 20 payload bytes and 2 references give refSize 1, tableOffset 8 + 20 + 2 = 30, offsetSize 1
    // and 30 + 3 + 32 = 65 bytes in all.
    QByteArray write(const QVariant& root, QString* error) {
        if (add(root, 0, error) == failed) return {};
        const quint64 count = m_objects.size();
        const int refSize = intSize(count);
        const quint64 tableOffset = 8 + quint64(m_payload.size()) + quint64(m_children.size()) * quint64(refSize);
        const int offsetSize = intSize(tableOffset);
        QByteArray out(qsizetype(tableOffset + count * quint64(offsetSize) + 32), Qt::Uninitialized);
        char* cursor = out.data();
        const auto put = [&cursor](quint64 value, int size) {
            for (int k = size - 1; k >= 0; --k) *cursor++ = char((value >> (8 * k)) & 0xFF);
        };
        std::memcpy(cursor, "bplist00", 8);
        cursor += 8;
        std::vector<quint64> offsets;
        offsets.reserve(count);
        // Objects are written in index order, each as its payload span followed by its references,
        // and each start is recorded for the offset table.
        for (const Object& object : m_objects) {
            offsets.push_back(quint64(cursor - out.data()));
            std::memcpy(cursor, m_payload.data() + object.bytes, object.byteCount);
            cursor += object.byteCount;
            for (size_t k = 0; k < object.childCount; ++k) put(m_children[object.children + k], refSize);
        }
        for (quint64 offset : offsets) put(offset, offsetSize);
        // The trailer holds six zero bytes, the two sizes, the object count, top object 0 and the
        // table offset; the root is always object 0, as it calls begin() first.
        std::memset(cursor, 0, 6);
        cursor += 6;
        *cursor++ = char(offsetSize);
        *cursor++ = char(refSize);
        put(count, 8);
        put(0, 8);
        put(tableOffset, 8);
        return out;
    }

private:
    // Index value that marks a failed add; no real object index reaches it.
    static constexpr quint64 failed = std::numeric_limits<quint64>::max();

    // An object is a span of m_payload (marker and contents) followed by a span of m_children
    // (the references written after the bytes).
    struct Object {
        size_t bytes = 0, byteCount = 0;
        size_t children = 0, childCount = 0;
    };

    // Working lists of the container being written at each depth, kept between containers so
    // that writing many small dictionaries allocates nothing for them.
    struct Scratch {
        std::vector<std::pair<const QString*, const QVariant*>> entries;
        std::vector<quint64> references, values;
    };
    // Scratch lists are held through unique_ptr so a reference taken at one depth stays valid when
    // deeper recursion grows m_scratch.
    Scratch& scratch(int depth) {
        while (m_scratch.size() <= size_t(depth)) m_scratch.push_back(std::make_unique<Scratch>());
        Scratch& s = *m_scratch[size_t(depth)];
        s.entries.clear();
        s.references.clear();
        s.values.clear();
        return s;
    }

    // Fewest of 1, 2, 4 or 8 bytes that hold the value: 300 needs 2.
    static int intSize(quint64 largest) {
        return largest <= 0xFF ? 1 : largest <= 0xFFFF ? 2 : largest <= 0xFFFFFFFFull ? 4 : 8;
    }
    template <typename Out>
    static void appendBigEndian(Out& out, quint64 value, int size) {
        for (int k = size - 1; k >= 0; --k) out.push_back(char((value >> (8 * k)) & 0xFF));
    }
    void appendInteger(quint64 value) {
        // 1, 2 and 4 bytes are unsigned; 8 bytes hold any other value as a signed integer.
        const int size = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFull ? 4 : 8;
        m_payload.push_back(char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        appendBigEndian(m_payload, value, size);
    }
    // Lengths under 15 sit in the marker's low nibble; longer ones use 0x0F and an integer object,
    // so 20 data bytes give 0x4F 0x10 0x14.
    void appendMarker(int kind, quint64 length) {
        if (length < 15) {
            m_payload.push_back(char(kind | int(length)));
        } else {
            m_payload.push_back(char(kind | 0x0F));
            appendInteger(length);
        }
    }
    // Used both for reals (0x23) and dates (0x33), which share the 8-byte big-endian layout.
    void appendDouble(quint8 marker, double value) {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        m_payload.push_back(char(marker));
        appendBigEndian(m_payload, bits, 8);
    }

    // Starts an object whose bytes are appended to m_payload until finish().
    quint64 begin() {
        m_objects.push_back(Object{m_payload.size(), 0, 0, 0});
        return m_objects.size() - 1;
    }
    // Records the span's length and returns the index, so callers can return finish(begin())
    // results directly.
    quint64 finish(quint64 index) {
        m_objects[index].byteCount = m_payload.size() - m_objects[index].bytes;
        return index;
    }

    static QByteArray cString(const QString& text) {
        QByteArray utf8 = text.toUtf8();
        const qsizetype nul = utf8.indexOf('\0');
        if (nul >= 0) utf8.truncate(nul);
        return utf8;
    }

    // Looked up by the text first: most strings of an archive (keys, class names) recur, and this
    // spares their conversion.
    quint64 addString(const QString& text) {
        const auto known = m_texts.constFind(text);
        if (known != m_texts.constEnd()) return *known;
        const quint64 index = addUtf8(cString(text));
        m_texts.insert(text, index);
        return index;
    }

    // Deduplicates by the bytes written, so texts that end alike at a NUL share one object; ASCII
    // is written one byte per character, anything else as big-endian UTF-16 units counted by unit.
    quint64 addUtf8(const QByteArray& utf8) {
        const auto known = m_strings.constFind(utf8);
        if (known != m_strings.constEnd()) return *known;
        const quint64 index = begin();
        bool ascii = true;
        for (char c : utf8) ascii = ascii && uchar(c) < 0x80;
        if (ascii) {
            appendMarker(0x50, quint64(utf8.size()));
            m_payload.insert(m_payload.end(), utf8.constData(), utf8.constData() + utf8.size());
        } else {
            const QString text16 = QString::fromUtf8(utf8);
            appendMarker(0x60, quint64(text16.size()));
            for (QChar c : text16) appendBigEndian(m_payload, c.unicode(), 2);
        }
        m_strings.insert(utf8, index);
        return finish(index);
    }

    quint64 fail(QString* error, const QString& text) {
        setError(error, text);
        return failed;
    }

    quint64 addUid(quint64 v) {
        const quint64 index = begin();
        const int size = intSize(v);
        // The low nibble of the marker is the byte count minus one.
        m_payload.push_back(char(0x80 | (size - 1)));
        appendBigEndian(m_payload, v, size);
        return finish(index);
    }

    quint64 addContainer(int kind, const std::vector<quint64>& children, quint64 index) {
        // A dictionary's marker counts key-value pairs, half its references.
        appendMarker(kind, kind == 0xD0 ? children.size() / 2 : children.size());
        finish(index);
        m_objects[index].children = m_children.size();
        m_objects[index].childCount = children.size();
        m_children.insert(m_children.end(), children.begin(), children.end());
        return index;
    }

    quint64 addList(const QVariantList& list, int depth, QString* error) {
        if (depth >= maximumDepth)
            return fail(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
        // The container is numbered before its contents and given an empty span for now, since its
        // marker can only be written after all children.
        const quint64 index = begin();
        finish(index);
        // This depth's scratch list is not touched by children, which use depth + 1.
        std::vector<quint64>& children = scratch(depth).references;
        for (const QVariant& item : list) {
            const quint64 child = add(item, depth + 1, error);
            if (child == failed) return failed;
            children.push_back(child);
        }
        // The container's own bytes follow the last child's in m_payload: point at them.
        m_objects[index].bytes = m_payload.size();
        return addContainer(0xA0, children, index);
    }

    quint64 addMap(const QVariantMap& map, int depth, QString* error) {
        if (depth >= maximumDepth)
            return fail(error, QStringLiteral("property list nested deeper than %1").arg(maximumDepth));
        const quint64 index = begin();
        finish(index);
        // Keys that end alike at a NUL character are one key: the last value wins, at the first
        // key's place.
        Scratch& own = scratch(depth);
        std::vector<std::pair<const QString*, const QVariant*>>& entries = own.entries;
        // The NUL merge below costs a hash lookup per key, so it only runs when some key contains
        // a NUL.
        const bool anyNul = std::any_of(map.keyBegin(), map.keyEnd(), [](const QString& k) { return k.contains(QChar(0)); });
        QHash<QByteArray, size_t> seen;
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (anyNul) {
                const QByteArray key = cString(it.key());
                const auto place = seen.constFind(key);
                if (place != seen.constEnd()) {
                    // A later key that truncates to the same bytes replaces the earlier entry's
                    // value but keeps its position.
                    entries[*place].second = &it.value();
                    continue;
                }
                seen.insert(key, entries.size());
            }
            entries.emplace_back(&it.key(), &it.value());
        }
        std::vector<quint64>& keys = own.references;
        std::vector<quint64>& values = own.values;
        // Each key object is added before its value, so objects are numbered key, value, key,
        // value.
        for (const auto& [key, value] : entries) {
            keys.push_back(addString(*key));
            const quint64 child = add(*value, depth + 1, error);
            if (child == failed) return failed;
            values.push_back(child);
        }
        // References are laid out as all keys followed by all values.
        keys.insert(keys.end(), values.begin(), values.end());
        m_objects[index].bytes = m_payload.size();
        return addContainer(0xD0, keys, index);
    }

    // Returns the new or reused object index, or failed with error set.
    quint64 add(const QVariant& value, int depth, QString* error) {
        const int type = value.metaType().id();
        switch (type) {
        case QMetaType::Bool: {
            const quint64 index = begin();
            m_payload.push_back(char(value.toBool() ? 0x09 : 0x08));
            return finish(index);
        }
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
        case QMetaType::Char: {
            const quint64 index = begin();
            appendInteger(quint64(value.toLongLong()));
            return finish(index);
        }
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar: {
            const quint64 index = begin();
            appendInteger(quint64(value.toULongLong()));
            return finish(index);
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const quint64 index = begin();
            appendDouble(0x23, value.toDouble());
            return finish(index);
        }
        case QMetaType::QString:
            return addString(value.toString());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            const quint64 index = begin();
            appendMarker(0x40, quint64(bytes.size()));
            m_payload.insert(m_payload.end(), bytes.constData(), bytes.constData() + bytes.size());
            return finish(index);
        }
        case QMetaType::QDateTime: {
            int32_t sec = 0, usec = 0;
            if (!dateToPlist(value.toDateTime(), sec, usec, error)) return failed;
            const quint64 index = begin();
            // Dates are written as 8-byte reals of seconds since 2001.
            appendDouble(0x33, double(sec) + double(usec) / 1e6);
            return finish(index);
        }
        case QMetaType::QVariantList:
            // Lists and maps are read in place through constData, avoiding a copy of the
            // container.
            return addList(*static_cast<const QVariantList*>(value.constData()), depth, error);
        case QMetaType::QStringList:
            return addList(value.toList(), depth, error);
        case QMetaType::QVariantMap:
            return addMap(*static_cast<const QVariantMap*>(value.constData()), depth, error);
        case QMetaType::QVariantHash:
            return addMap(hashAsMap(value.toHash()), depth, error);
        default:
            if (value.metaType() == QMetaType::fromType<Uid>()) return addUid(value.value<Uid>().value);
            // The resolver is only asked for valid values of types not handled above; an empty
            // optional leaves the value unstorable.
            if (m_resolver && value.isValid()) {
                if (const std::optional<Uid> uid = (*m_resolver)(value)) return addUid(uid->value);
            }
            return fail(error, unstorable(value));
        }
    }

    const UidResolver* m_resolver;
    std::vector<std::unique_ptr<Scratch>> m_scratch; // by depth; each stays where it is
    std::vector<Object> m_objects;
    std::vector<char> m_payload;
    std::vector<quint64> m_children;
    QHash<QByteArray, quint64> m_strings; // by the bytes written
    QHash<QString, quint64> m_texts;      // by the text they were made from
};

} // namespace

// Empty input is refused, and so is input whose size does not fit the uint32_t length libplist's
// parsers take.
QVariant read(const QByteArray& data, QString* error) {
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty property list data"));
        return {};
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("property list data too large"));
        return {};
    }
    plist_t root = nullptr;
    // Binary data is checked first; the reader's result is used when it succeeds, a nesting
    // failure stops the read, and any other decline falls back to libplist on the same checked
    // data.
    if (data.startsWith("bplist00")) {
        BinaryChecker checker(data);
        if (!checker.check(error)) return {};
        CheckedBinaryReader reader(data);
        QVariant result;
        if (reader.read(result, error)) return result;
        if (reader.tooDeep()) return {};
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    } else {
        // A UTF-8 byte order mark and leading whitespace are skipped to find the first '<'; strchr
        // also matches the terminating NUL, hence the separate test for '\0'.
        qsizetype start = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        while (start < data.size() && std::strchr(" \t\r\n", data.at(start)) && data.at(start) != '\0')
            ++start;
        if (start >= data.size() || data.at(start) != '<') {
            setError(error, QStringLiteral("data is neither an XML nor a binary property list"));
            return {};
        }
        // The depth scan runs over the whole data before libplist parses from the first '<'.
        if (!checkXmlDepth(data, error)) return {};
        plist_from_xml(data.constData() + start, uint32_t(data.size() - start), &root);
    }
    if (!root) {
        setError(error, QStringLiteral("malformed property list"));
        return {};
    }
    // The tree is freed when owner goes out of scope, after conversion or on failure.
    PlistPtr owner(root);
    QVariant result;
    if (!toVariant(root, 0, result, error)) return {};
    return result;
}

// An invalid result signals failure, and the error message is prefixed with the path.
QVariant readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return {};
    }
    // The size is checked after opening but before reading, so an oversized file is never loaded.
    if (file.size() > maximumFileSize) {
        setError(error, QStringLiteral("property list file %1 is too large").arg(path));
        return {};
    }
    const QByteArray data = file.readAll();
    QString reason;
    QVariant result = read(data, &reason);
    if (!result.isValid()) setError(error, QStringLiteral("%1: %2").arg(path, reason));
    return result;
}

QByteArray write(const QVariant& value, Format format, QString* error) {
    // Binary output uses BinaryWriter with no resolver; XML output goes through a libplist node
    // tree.
    if (format == Format::Binary) return writeBinary(value, nullptr, error);
    PlistPtr root(fromVariant(value, 0, error));
    if (!root) return {};
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &out, &length);
    QByteArray result = out ? QByteArray(out, qsizetype(length)) : QByteArray();
    // The XML buffer belongs to libplist and is released with its own free function after copying.
    if (out) plist_to_xml_free(out);
    // An empty result is treated as a failure, including a missing buffer.
    if (result.isEmpty()) setError(error, QStringLiteral("the property list could not be written"));
    return result;
}

QByteArray writeBinary(const QVariant& value, const UidResolver* resolver, QString* error) {
    return BinaryWriter(resolver).write(value, error);
}

bool writeFile(const QVariant& value, const QString& path, Format format, QString* error) {
    const QByteArray data = write(value, format, error);
    // Empty data means write() already failed and set error, so nothing is written to the file.
    if (data.isEmpty()) return false;
    return files::writeFileAtomically(path, data, error);
}

} // namespace vorla::plist
