#pragma once
// What every harness does once before its first input: silence the logs that each rejected input
// would otherwise write (they cost more than the parse), so that the run shows only the findings.

#include "platform/core/SystemLog.h"

#include <QLoggingCategory>
#include <QString>

namespace vorla::fuzz {

inline void quietLogs() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false\nvorla.*=false"));
    vorla::setSystemLogSink([](const QString&) {});
}

} // namespace vorla::fuzz
