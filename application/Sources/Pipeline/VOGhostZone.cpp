/*
 * Keeps one ghost zone's outline and excluded image positions, and announces changes through Qt
 * signals. It writes and reads both through keyed archiving. Encoding wraps the painter path and
 * the index set in two helper archivable classes, each with its own class name. Decoding asks the
 * unarchiver for exactly those classes, the helpers check each value, and the zone's setters then
 * store it, so reading emits the same change signals as editing. A static object registers the
 * three names at load time, and a once flag makes later registration calls do nothing.
 */
#include "VOGhostZone.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"

#include <QtEndian>

#include <cmath>
#include <mutex>

const QString VOGhostZone::kArchiveClassName = QStringLiteral("VOGhostZone");
const QString VOGhostZone::kPathArchiveClassName = QStringLiteral("VOGhostZonePath");
const QString VOGhostZone::kIndexSetArchiveClassName = QStringLiteral("VOGhostZoneIndexSet");

namespace {

const QString kPathKey = QStringLiteral("path");
const QString kExcludedKey = QStringLiteral("excludedImageIndexes");

// The archived form of an outline: the painter path's elements, each a type byte (move, line,
// curve, curve data, as QPainterPath numbers them) and two little-endian doubles, and its fill rule.
class ArchivedPath : public vorla::Archivable {
public:
    QPainterPath path;

    QString archiveClassName() const override { return VOGhostZone::kPathArchiveClassName; }

    void encode(vorla::KeyedArchiver& archiver) const override {
        // For example, a move and a line give 2 type bytes and 32 coordinate bytes, since each
        // element takes two 8-byte doubles.
        QByteArray types, coordinates;
        const int count = path.elementCount();
        types.reserve(count);
        coordinates.reserve(qsizetype(count) * 16);
        for (int i = 0; i < count; ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            types.append(char(e.type));
            for (const double v : {e.x, e.y}) {
                char bytes[8];
                // Little-endian byte order makes the stored bytes independent of the host.
                qToLittleEndian<double>(v, bytes);
                coordinates.append(bytes, 8);
            }
        }
        // The fill rule is stored as 1 for odd-even and 0 for winding.
        archiver.encodeInt32(path.fillRule() == Qt::OddEvenFill ? 1 : 0, QStringLiteral("fillRule"));
        archiver.encodeBytes(types, QStringLiteral("elementTypes"));
        archiver.encodeBytes(coordinates, QStringLiteral("coordinates"));
    }

    void decode(vorla::KeyedUnarchiver& unarchiver) override {
        const qint32 rule = unarchiver.decodeInt32(QStringLiteral("fillRule"));
        if (rule != 0 && rule != 1)
            vorla::KeyedUnarchiver::fail(QStringLiteral("ghost zone path: bad fill rule"));
        const QByteArray types = unarchiver.decodeBytes(QStringLiteral("elementTypes"));
        const QByteArray coordinates = unarchiver.decodeBytes(QStringLiteral("coordinates"));
        // For example, 3 element types need exactly 48 coordinate bytes. That match keeps each
        // read in point within the buffer.
        if (types.size() > VOGhostZone::maximumPathElements)
            vorla::KeyedUnarchiver::fail(QStringLiteral("ghost zone path: too many elements"));
        if (coordinates.size() != types.size() * 16)
            vorla::KeyedUnarchiver::fail(
                QStringLiteral("ghost zone path: coordinates do not match the elements"));

        // Reads element i's pair and rejects NaN, infinities and any magnitude above 1e7.
        auto point = [&](qsizetype i) {
            const double x = qFromLittleEndian<double>(coordinates.constData() + i * 16);
            const double y = qFromLittleEndian<double>(coordinates.constData() + i * 16 + 8);
            if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > VOGhostZone::maximumCoordinate ||
                std::fabs(y) > VOGhostZone::maximumCoordinate)
                vorla::KeyedUnarchiver::fail(QStringLiteral("ghost zone path: coordinate out of range"));
            return QPointF(x, y);
        };

        QPainterPath result;
        const qsizetype count = types.size();
        // (Setting a fill rule on an empty painter path would give it an element.)
        if (count > 0) result.setFillRule(rule == 1 ? Qt::OddEvenFill : Qt::WindingFill);
        for (qsizetype i = 0; i < count; ++i) {
            // Each type byte must be one of QPainterPath's element numbers. A lone curve-data
            // byte, or any other value, reaches the default case.
            switch (int(types.at(i))) {
            case QPainterPath::MoveToElement:
                result.moveTo(point(i));
                break;
            case QPainterPath::LineToElement:
                // A line as the first element has no start point and is refused.
                if (i == 0)
                    vorla::KeyedUnarchiver::fail(QStringLiteral("ghost zone path: line without a start"));
                result.lineTo(point(i));
                break;
            case QPainterPath::CurveToElement:
                // A curve needs two data elements after it. For example, types [move, curve, data,
                // data]: at i = 1, i + 2 = 3 < 4 passes, cubicTo uses points 1 to 3, and i += 2
                // moves past the data so the loop ends.
                if (i == 0 || i + 2 >= count || int(types.at(i + 1)) != QPainterPath::CurveToDataElement ||
                    int(types.at(i + 2)) != QPainterPath::CurveToDataElement)
                    vorla::KeyedUnarchiver::fail(QStringLiteral("ghost zone path: malformed curve"));
                result.cubicTo(point(i), point(i + 1), point(i + 2));
                i += 2;
                break;
            default:
                vorla::KeyedUnarchiver::fail(QStringLiteral("ghost zone path: bad element type"));
            }
        }
        // The path is replaced only after the whole element list has been read.
        path = result;
    }
};

// The archived form of a set of image positions.
class ArchivedIndexSet : public vorla::Archivable {
public:
    VOGhostZone::IndexSet indexes;

    QString archiveClassName() const override { return VOGhostZone::kIndexSetArchiveClassName; }

    void encode(vorla::KeyedArchiver& archiver) const override {
        // Each index is written as a 64-bit integer in one array under "indexes".
        QVariantList list;
        for (const qint64 i : indexes)
            list << QVariant::fromValue(i);
        archiver.encodeValue(list, QStringLiteral("indexes"));
    }

    void decode(vorla::KeyedUnarchiver& unarchiver) override {
        const QVariantList list = unarchiver.decodeArray(QStringLiteral("indexes"));
        VOGhostZone::IndexSet result;
        for (const QVariant& v : list) {
            const int type = v.typeId();
            // Signed and unsigned integers of either width are accepted. Floating-point or string
            // entries fail.
            if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong &&
                type != QMetaType::UInt)
                vorla::KeyedUnarchiver::fail(
                    QStringLiteral("ghost zone: an excluded image index is not an integer"));
            bool ok = false;
            const qint64 index = v.toLongLong(&ok);
            if (!ok || index < 0)
                vorla::KeyedUnarchiver::fail(QStringLiteral("ghost zone: negative excluded image index"));
            // No bracket has an image there: the position can exclude nothing.
            if (index > VOGhostZone::maximumExcludedIndex) {
                JXLogWarning("ghost zone: excluded image index {} ignored", index);
                continue;
            }
            // The set drops repeated indexes, so duplicates in the archive collapse to one.
            result.insert(index);
        }
        indexes = std::move(result);
    }
};

// Constructing this static object registers the classes when the program loads, before any zone is
// decoded.
struct Registration {
    Registration() { VOGhostZone::registerArchiveClasses(); }
};
const Registration registration;

} // namespace

void VOGhostZone::registerArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(kArchiveClassName,
                                              [] { return std::make_shared<VOGhostZone>(); });
        vorla::KeyedUnarchiver::registerClass(kPathArchiveClassName,
                                              [] { return std::make_shared<ArchivedPath>(); });
        vorla::KeyedUnarchiver::registerClass(kIndexSetArchiveClassName,
                                              [] { return std::make_shared<ArchivedIndexSet>(); });
    });
}

// Registers first so the classes exist, then allows only the zone class at the key.
QStringList VOGhostZone::archiveClasses() {
    registerArchiveClasses();
    return {kArchiveClassName};
}

VOGhostZone::VOGhostZone() = default;

VOGhostZone::~VOGhostZone() = default;

std::shared_ptr<VOGhostZone> VOGhostZone::ghostZone() {
    return std::make_shared<VOGhostZone>();
}

// Emits pathChanged on every call, even when the path equals the stored one.
void VOGhostZone::setPath(const QPainterPath& path) {
    m_path = path;
    emit pathChanged();
}

// Every index is checked before the stored set is replaced. No set skips the check.
void VOGhostZone::setExcludedImageIndexes(std::optional<IndexSet> indexes) {
    if (indexes) {
        for (const qint64 i : *indexes)
            VORLA_REQUIRE_ARGUMENT(i >= 0);
    }
    m_excluded = std::move(indexes);
    emit excludedImageIndexesChanged();
}

// No set gives an invalid QVariant, and an empty set gives an empty list, so the two stay
// distinguishable.
QVariant VOGhostZone::excludedImageIndexesValue() const {
    if (!m_excluded) return {};
    QVariantList list;
    for (const qint64 i : *m_excluded)
        list << QVariant::fromValue(i);
    return list;
}

// std::set::count is 0 or 1, so this tests membership.
bool VOGhostZone::isImageExcluded(qint64 index) const {
    return m_excluded && m_excluded->count(index) > 0;
}

void VOGhostZone::setImageIncluded(qint64 index, bool included) {
    VORLA_REQUIRE_ARGUMENT(index >= 0);
    // For example, with no set, excluding 2 stores {2}, and including 2 again stores {} rather
    // than no set. Both mean every image contributes.
    IndexSet set = m_excluded ? *m_excluded : IndexSet();
    if (included)
        set.erase(index);
    else
        set.insert(index);
    setExcludedImageIndexes(std::move(set));
}

// The path is always written, even when empty.
void VOGhostZone::encode(vorla::KeyedArchiver& archiver) const {
    auto path = std::make_shared<ArchivedPath>();
    path->path = m_path;
    archiver.encodeObject(path, kPathKey);
    if (m_excluded) {
        auto set = std::make_shared<ArchivedIndexSet>();
        set->indexes = *m_excluded;
        archiver.encodeObject(set, kExcludedKey);
    } else {
        // Without a set the key still gets a null object, so a reader finds it either way.
        archiver.encodeObject(nullptr, kExcludedKey);
    }
}

// A missing or null object reads as an empty path or no set. The setters then emit both change
// signals.
void VOGhostZone::decode(vorla::KeyedUnarchiver& unarchiver) {
    const auto path = unarchiver.decodeObjectOfClass<ArchivedPath>(kPathKey, {kPathArchiveClassName});
    const auto set =
        unarchiver.decodeObjectOfClass<ArchivedIndexSet>(kExcludedKey, {kIndexSetArchiveClassName});
    setPath(path ? path->path : QPainterPath());
    setExcludedImageIndexes(set ? std::optional<IndexSet>(set->indexes) : std::nullopt);
}
