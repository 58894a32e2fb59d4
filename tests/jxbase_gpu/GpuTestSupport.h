#pragma once
// Helpers shared by the suite's files: capture of the logging front end and of the system log,
// and the check for an EGL display.

#include "JXDebug.h"
#include "JXLogSink.h"
#include "platform/core/SystemLog.h"
#include "platform/image/GLDisplay.h"

#include <QStringList>

#include <memory>
#include <mutex>

namespace jxgpu_test {

class CaptureSink : public JXLogSink {
public:
    QStringList messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

protected:
    void write(const JXLogRecord& record, const QString&) override {
        std::lock_guard lock(m_mutex);
        m_messages << record.message;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

// Collects the logging front end's messages (and the system log's lines) while it lives. With
// `verbose` the level lets warnings and verbose messages through too.
class LogCapture {
public:
    explicit LogCapture(bool verbose = false) : m_oldLevel(jxLogLevel.load()) {
        if (verbose) jxLogLevel.store(m_oldLevel | JXLogFlagError | JXLogFlagWarning | JXLogFlagVerbose);
        JXDebugAddLogger(m_sink);
        vorla::setSystemLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_systemLines << line;
        });
    }
    ~LogCapture() {
        JXDebugFlush();
        JXDebugRemoveLogger(m_sink);
        vorla::setSystemLogSink({});
        jxLogLevel.store(m_oldLevel);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const {
        JXDebugFlush();
        return m_sink->messages();
    }
    QStringList systemLines() const {
        std::lock_guard lock(m_mutex);
        return m_systemLines;
    }
    bool anyMessageContains(const QString& text) const {
        for (const QString& m : messages())
            if (m.contains(text)) return true;
        return false;
    }

private:
    int m_oldLevel;
    std::shared_ptr<CaptureSink> m_sink = std::make_shared<CaptureSink>();
    mutable std::mutex m_mutex;
    QStringList m_systemLines;
};

inline bool hasDisplay() {
    return vorla::engine::GLDisplay::instance() != nullptr;
}

#define JXGPU_REQUIRE_DISPLAY()                                                                              \
    do {                                                                                                     \
        if (!jxgpu_test::hasDisplay()) GTEST_SKIP() << "no EGL display with OpenGL could be opened";         \
    } while (0)

} // namespace jxgpu_test
