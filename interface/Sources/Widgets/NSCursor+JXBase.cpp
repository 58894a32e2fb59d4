/*
 * Builds the move cursor once, from the "translate" image in the named resource bundle. When that
 * image is missing or unreadable, it uses a drawn 15-by-15 cross instead. The hot spot is (7, 7),
 * the centre of the drawn cross.
 */
#include "NSCursor+JXBase.h"

#include "NSBundle+QuorBase.h"
#include "platform/core/Bundle.h"

#include <QPainter>
#include <QPixmap>

namespace {
QPixmap translateImage() {
    if (auto bundle = jx_bundleNamed(QStringLiteral("JXBaseResources"))) {
        const QString path = bundle->pathForResource(QStringLiteral("translate"), QStringLiteral("png"));
        QPixmap pixmap(path);
        // A missing path or a failed image load falls through to the drawn cross.
        if (!path.isEmpty() && !pixmap.isNull()) return pixmap;
    }
    // Drawn in place of a missing resource: a four-way arrow centred on (7, 7).
    QPixmap pixmap(15, 15);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(7, 1, 7, 13);
    p.drawLine(1, 7, 13, 7);
    return pixmap;
}
} // namespace

const QCursor& jx_translateCursor() {
    // The function-local static is built on the first call only; later calls return the same
    // cursor.
    static const QCursor cursor(translateImage(), 7, 7);
    return cursor;
}
