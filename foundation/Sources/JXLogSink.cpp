/*
 * Each logger keeps its own formatter behind a mutex, and log() passes the record or its formatted
 * text to the subclass's write().
 */
#include "JXLogSink.h"

#include "JXDebugFormatter.h"

#include <QFileInfo>

QString JXLogRecord::fileName() const {
    return QFileInfo(file).completeBaseName();
}

JXLogSink::~JXLogSink() = default;

void JXLogSink::setFormatter(std::shared_ptr<JXDebugFormatter> formatter) {
    std::lock_guard lock(m_mutex);
    m_formatter = std::move(formatter);
}

std::shared_ptr<JXDebugFormatter> JXLogSink::formatter() const {
    std::lock_guard lock(m_mutex);
    return m_formatter;
}

void JXLogSink::log(const JXLogRecord& record) {
    // Copied under the lock and used after it is released, so a formatter swapped during
    // formatting stays alive and write() never runs under the mutex.
    const std::shared_ptr<JXDebugFormatter> f = formatter();
    if (!f) {
        write(record, record.message);
        return;
    }
    if (const std::optional<QString> text = f->formatLogMessage(record)) write(record, *text);
}
