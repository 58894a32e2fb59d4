#pragma once
// What the harnesses share: the quieting of logs that each rejected input would otherwise write
// (they cost more than the parse, so that the run shows only the findings), and the forms of
// input that the harnesses and the seed maker agree on.

#include "platform/core/SystemLog.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace vorla::fuzz {

inline void quietLogs() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false\nvorla.*=false"));
    vorla::setSystemLogSink([](const QString&) {});
}

// The opening of every sequential archive ("VORLASEQ", then format version 1 as a little-endian
// 32-bit number). The channel harness supplies it to its sequential inputs, so that the fuzzer
// spends nothing on finding it; the seeds are saved without it.
inline QByteArray sequentialArchiveHeader() {
    return QByteArray("VORLASEQ\x01\x00\x00\x00", 12);
}

// The classes a channel archive may hold.
inline QStringList channelArchiveClasses() {
    return {"JXConstantChannel", "JXAlgebricChannel", "JXKeyFramedChannel", "JXChannelGroup", "JXChannelArray"};
}

} // namespace vorla::fuzz
