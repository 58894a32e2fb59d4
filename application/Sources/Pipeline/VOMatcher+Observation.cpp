// The matcher's keys as the views observe them.
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOSmartPoint.h"

// Each photograph is wrapped in a QVariant, in the matcher's current list order, so index k here
// is image k everywhere else.
QVariantList VOMatcher::imageValues() const {
    QVariantList values;
    for (const auto& image : _images)
        values.append(QVariant::fromValue(image));
    return values;
}

// The returned objects are borrowed. Ownership stays with _referencePoints through the shared
// pointers.
QList<QObject*> VOMatcher::referencePointObjects() const {
    QList<QObject*> points;
    for (const auto& point : _referencePoints)
        points.append(point.get());
    return points;
}

QList<qint64> VOMatcher::selectedPointIndexList() const {
    return QList<qint64>(_selectedPointIndexes.begin(), _selectedPointIndexes.end());
}

QObject* VOMatcher::selectedPointObject() const {
    return selectedPoint().get();
}

// The selected point is derived from two sources: the index set, and the list those indexes point
// into. Both signals are routed through announce. announce remembers the last point it reported
// and emits only when the derived point differs. For example, appending a point while point 0
// stays selected emits nothing.
void VOMatcher::observeSelectedPoint() {
    // The selected point depends on the selection and on the point list.
    const auto announce = [this] {
        const VOSmartPoint* now = selectedPoint().get();
        if (now == _announcedSelectedPoint) return;
        _announcedSelectedPoint = now;
        emit selectedPointChanged();
    };
    connect(this, &VOMatcher::selectedPointIndexesChanged, this, announce);
    connect(this, &VOMatcher::referencePointsChanged, this, announce);
}
