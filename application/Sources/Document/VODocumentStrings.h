#pragma once
// The application's English texts (strings table "translate" of the main bundle).
#include "NSString+QuorBase.h"
#include "platform/core/Bundle.h"

#include <QString>

namespace VODocumentStrings {
inline QString localized(const QString& key) {
    return jx_localizedStringFrom(key, vorla::Bundle::mainBundle(), QStringLiteral("translate"),
                                  QStringLiteral("en"));
}
inline QString localized(const char* key) { return localized(QString::fromUtf8(key)); }
} // namespace VODocumentStrings
