// The renderer's keys as the views observe them.
#include "VODevelopProbe.h"
#include "VOGhostZone.h"
#include "VORenderer.h"
#include "VOScopedDevelopFilterInput.h"

// Builds the QRectF from cropFrame() field by field, keeping its origin and size as they are.
QRectF VORenderer::cropFrameValue() const {
    const vorla::Rect frame = cropFrame();
    return QRectF(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}

// The list only borrows the pointers held by m_probes, in the same order, and keeps none of them
// alive.
QList<QObject*> VORenderer::probeObjects() const {
    QList<QObject*> objects;
    for (const auto& probe : m_probes)
        objects.append(probe.get());
    return objects;
}

// The indexes come out in the iteration order of m_selectedProbeIndexes.
QList<qint64> VORenderer::selectedProbeIndexList() const {
    return QList<qint64>(m_selectedProbeIndexes.begin(), m_selectedProbeIndexes.end());
}

QObject* VORenderer::selectedProbeObject() const {
    return selectedProbe().get();
}

QList<QObject*> VORenderer::ghostZoneObjects() const {
    QList<QObject*> objects;
    for (const auto& zone : m_ghostZones)
        objects.append(zone.get());
    return objects;
}

QList<qint64> VORenderer::selectedGhostZoneIndexList() const {
    return QList<qint64>(m_selectedGhostZoneIndexes.begin(), m_selectedGhostZoneIndexes.end());
}

QObject* VORenderer::selectedGhostZoneObject() const {
    return selectedGhostZone().get();
}

QObject* VORenderer::selectedScopedFilterInputObject() const {
    return selectedScopedFilterInput().get();
}

void VORenderer::observeSelections() {
    // Each selected object depends on its list and on its selection; its signal fires when the
    // answer changes.
    const auto follow = [this](QObject* (VORenderer::*answer)() const, const QObject* VORenderer::*announced,
                               void (VORenderer::*changed)()) {
        // Each returned slot compares the current answer with the pointer last announced, which is
        // stored in the given member, so a signal that leaves the same object selected emits
        // nothing.
        return [this, answer, announced, changed] {
            const QObject* now = (this->*answer)();
            if (now == this->*announced) return;
            // The new pointer is stored before the emit, so a slot that triggers this check again
            // finds it equal and does not emit twice.
            this->*announced = now;
            emit(this->*changed)();
        };
    };
    // Example: if probesChanged arrives but the same probe object is still selected, the pointer
    // equals m_announcedSelectedProbe and selectedProbeChanged stays silent.
    const auto probe = follow(&VORenderer::selectedProbeObject, &VORenderer::m_announcedSelectedProbe,
                              &VORenderer::selectedProbeChanged);
    connect(this, &VORenderer::probesChanged, this, probe);
    connect(this, &VORenderer::selectedProbeIndexesChanged, this, probe);
    const auto zone = follow(&VORenderer::selectedGhostZoneObject, &VORenderer::m_announcedSelectedGhostZone,
                             &VORenderer::selectedGhostZoneChanged);
    connect(this, &VORenderer::ghostZonesChanged, this, zone);
    connect(this, &VORenderer::selectedGhostZoneIndexesChanged, this, zone);
    const auto scope = follow(&VORenderer::selectedScopedFilterInputObject,
                              &VORenderer::m_announcedSelectedScopedFilterInput,
                              &VORenderer::selectedScopedFilterInputChanged);
    connect(this, &VORenderer::indexOfSelectedScopedFilterInputChanged, this, scope);
    // A change of the probe list alone also rechecks the selected scoped filter input.
    connect(this, &VORenderer::probesChanged, this, scope);
}
