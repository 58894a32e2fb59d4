/*
 * Converts between a path string and a local file URL in both directions; an empty path, a value
 * of another type or a URL that is not a local file gives an invalid QVariant.
 */
#include "JXURLFromPathStringTransformer.h"

#include <QUrl>

QVariant JXURLFromPathStringTransformer::transformedValue(const QVariant& value) const {
    if (!value.isValid() || value.isNull() || value.metaType() != QMetaType::fromType<QString>()) return {};
    const QString path = value.toString();
    if (path.isEmpty()) return {};
    return QUrl::fromLocalFile(path);
}

QVariant JXURLFromPathStringTransformer::reverseTransformedValue(const QVariant& value) const {
    // Only a QUrl value is accepted, so a URL passed as a string gives an invalid value.
    if (value.metaType() != QMetaType::fromType<QUrl>()) return {};
    const QUrl url = value.toUrl();
    if (!url.isLocalFile()) return {};
    return url.toLocalFile();
}
