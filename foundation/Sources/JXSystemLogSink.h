#pragma once
// The system-log logger: each formatted message goes to syslog (user facility) through
// spdlog's syslog sink, at the priority of its flag (error, warning, info, debug).

#include "JXLogSink.h"

#include <spdlog/common.h>

#include <memory>

namespace spdlog::sinks {
class sink;
}

// The spdlog level of a message flag (one of JXLogFlag): the level the logging thread queues a
// message at and the priority the system log receives.
spdlog::level::level_enum JXSpdlogLevelForFlag(int flag);

class JXSystemLogSink : public JXLogSink {
public:
    JXSystemLogSink();
    ~JXSystemLogSink() override;

    void flush() override;

protected:
    void write(const JXLogRecord& record, const QString& text) override;

private:
    std::shared_ptr<spdlog::sinks::sink> m_sink;
};
