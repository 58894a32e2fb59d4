#include "JXNameUtils.h"

#include <QSet>

QString JXNameUtils::proposeAvailableNameFromPrefix(const QString& prefix, const QStringList& existingNames) {
    const QSet<QString> taken(existingNames.cbegin(), existingNames.cend());
    // At most existingNames.size() numbers can be taken, so this ends by size() + 1.
    for (qint64 n = 1;; ++n) {
        const QString name = QStringLiteral("%1 %2").arg(prefix).arg(n);
        if (!taken.contains(name)) return name;
    }
}
