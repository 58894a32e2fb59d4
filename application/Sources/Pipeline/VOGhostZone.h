#pragma once
// One ghost zone: an outline in full-size image coordinates (filled as a closed area with the
// non-zero rule) inside which chosen source images are left out of the merge.
//
// The excluded images are positions in the matcher's image list (0 = the first, brightest image).
// No set (nullopt) and an empty set both mean that every image contributes; the seven derived
// flags image0Included ... image6Included read true when their position is not excluded. Setting
// a flag always stores a fresh set (also when the value does not change) and emits
// excludedImageIndexesChanged, the notify signal of the set and of all seven flags, so that an
// observer of a flag hears of every change of the set.
//
// Keyed archiving: "path" (a path object: its elements and fill rule) and "excludedImageIndexes"
// (an index-set object, or the null reference when there is none). Archives are outside input:
// reading accepts only those classes, rejects paths with non-finite or huge coordinates, malformed
// element lists or more than maximumPathElements elements, and indexes that are not integers or
// are negative (raising "NSInvalidUnarchiveOperationException"); indexes beyond
// maximumExcludedIndex, where no bracket has an image, are dropped with a warning.
// An empty path is kept as the empty path (a zone that covers nothing); a self-intersecting path
// is kept as drawn (the non-zero rule decides what it covers).

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QObject>
#include <QPainterPath>
#include <QVariant>

#include <memory>
#include <optional>
#include <set>

class VOGhostZone : public QObject, public vorla::Archivable {
    Q_OBJECT
    Q_PROPERTY(
        QVariant excludedImageIndexes READ excludedImageIndexesValue NOTIFY excludedImageIndexesChanged)
    Q_PROPERTY(
        bool image0Included READ image0Included WRITE setImage0Included NOTIFY excludedImageIndexesChanged)
    Q_PROPERTY(
        bool image1Included READ image1Included WRITE setImage1Included NOTIFY excludedImageIndexesChanged)
    Q_PROPERTY(
        bool image2Included READ image2Included WRITE setImage2Included NOTIFY excludedImageIndexesChanged)
    Q_PROPERTY(
        bool image3Included READ image3Included WRITE setImage3Included NOTIFY excludedImageIndexesChanged)
    Q_PROPERTY(
        bool image4Included READ image4Included WRITE setImage4Included NOTIFY excludedImageIndexesChanged)
    Q_PROPERTY(
        bool image5Included READ image5Included WRITE setImage5Included NOTIFY excludedImageIndexesChanged)
    Q_PROPERTY(
        bool image6Included READ image6Included WRITE setImage6Included NOTIFY excludedImageIndexesChanged)

public:
    using IndexSet = std::set<qint64>;

    // "VOGhostZone", the archived class name (registered with the unarchiver on first use).
    static const QString kArchiveClassName;
    // The archived class names of the path and of the index set.
    static const QString kPathArchiveClassName;     // "VOGhostZonePath"
    static const QString kIndexSetArchiveClassName; // "VOGhostZoneIndexSet"
    // Limits applied to archived values.
    static constexpr int maximumPathElements = 100000;
    static constexpr qint64 maximumExcludedIndex = 6;
    static constexpr double maximumCoordinate = 1.0e7;

    VOGhostZone();
    ~VOGhostZone() override;

    // A new, empty zone: no path, no excluded image.
    static std::shared_ptr<VOGhostZone> ghostZone();

    QPainterPath path() const { return m_path; }
    // Whether the point of the image lies inside the zone (its path filled with the winding rule, so
    // a stroke that crosses itself encloses all it goes round).
    bool containsPoint(const QPointF& imagePoint) const {
        QPainterPath path = m_path;
        path.setFillRule(Qt::WindingFill);
        return path.contains(imagePoint);
    }
    void setPath(const QPainterPath& path);

    std::optional<IndexSet> excludedImageIndexes() const { return m_excluded; }
    void setExcludedImageIndexes(std::optional<IndexSet> indexes);
    // The set as a property value: an invalid QVariant for none, else a QVariantList of integers.
    QVariant excludedImageIndexesValue() const;
    // True when position `index` is in the excluded set.
    bool isImageExcluded(qint64 index) const;

    // Flag `index` (0 to 6; any non-negative position is accepted).
    bool imageIncluded(qint64 index) const { return !isImageExcluded(index); }
    void setImageIncluded(qint64 index, bool included);

    bool image0Included() const { return imageIncluded(0); }
    bool image1Included() const { return imageIncluded(1); }
    bool image2Included() const { return imageIncluded(2); }
    bool image3Included() const { return imageIncluded(3); }
    bool image4Included() const { return imageIncluded(4); }
    bool image5Included() const { return imageIncluded(5); }
    bool image6Included() const { return imageIncluded(6); }
    void setImage0Included(bool v) { setImageIncluded(0, v); }
    void setImage1Included(bool v) { setImageIncluded(1, v); }
    void setImage2Included(bool v) { setImageIncluded(2, v); }
    void setImage3Included(bool v) { setImageIncluded(3, v); }
    void setImage4Included(bool v) { setImageIncluded(4, v); }
    void setImage5Included(bool v) { setImageIncluded(5, v); }
    void setImage6Included(bool v) { setImageIncluded(6, v); }

    // Keyed archiving.
    QString archiveClassName() const override { return kArchiveClassName; }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    // Registers the zone, path and index-set classes with the unarchiver (idempotent, thread-safe).
    static void registerArchiveClasses();
    // The classes a reader allows at a key holding a zone.
    static QStringList archiveClasses();

signals:
    void pathChanged();
    void excludedImageIndexesChanged();

private:
    QPainterPath m_path;
    std::optional<IndexSet> m_excluded;
};
