/*
 * Sends each formatted message to the system log through a spdlog syslog sink, under the process
 * name with its PID, and maps the log flag bits to a spdlog level.
 */
#include "JXSystemLogSink.h"

#include "JXDebug.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/syslog_sink.h>

#include <cerrno>
#include <syslog.h>

namespace {

std::string processName() {
    return JXDebugProcessName().toStdString();
}

} // namespace

spdlog::level::level_enum JXSpdlogLevelForFlag(int flag) {
    // Bits are tested from the most severe down, so a flag with both the error and warning bits
    // maps to err; a flag with no known bit maps to trace.
    if (flag & JXLogFlagError) return spdlog::level::err;
    if (flag & JXLogFlagWarning) return spdlog::level::warn;
    if (flag & JXLogFlagInfo) return spdlog::level::info;
    if (flag & JXLogFlagDebug) return spdlog::level::debug;
    return spdlog::level::trace;
}

JXSystemLogSink::JXSystemLogSink()
    : m_sink(std::make_shared<spdlog::sinks::syslog_sink_mt>(processName(), LOG_PID, LOG_USER, false)) {
    // The "%v" pattern keeps only the message text, which the formatter has already shaped.
    m_sink->set_pattern("%v");
}

JXSystemLogSink::~JXSystemLogSink() = default;

void JXSystemLogSink::write(const JXLogRecord& record, const QString& text) {
    // log_msg holds only a view of this UTF-8 copy, so the copy must live until m_sink->log
    // returns.
    const std::string utf8 = text.toStdString();
    spdlog::details::log_msg msg(spdlog::string_view_t("vorla"), JXSpdlogLevelForFlag(record.flag),
                                 spdlog::string_view_t(utf8.data(), utf8.size()));
    m_sink->log(msg);
}

void JXSystemLogSink::flush() {
    m_sink->flush();
}
