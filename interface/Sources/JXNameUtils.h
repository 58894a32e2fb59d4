#pragma once
// Names for new items.

#include <QString>
#include <QStringList>

class JXNameUtils {
public:
    // "<prefix> <n>" with the smallest n >= 1 that is not among the names ("Layer 3" for the
    // prefix "Layer" and the names "Layer 1", "Layer 2"; "Layer 1" when there are none).
    static QString proposeAvailableNameFromPrefix(const QString& prefix, const QStringList& existingNames);
};
