#pragma once
// Shared helpers of the model-utilities tests: a logger that keeps the messages of the logging
// front end while a test runs.

#include "JXDebug.h"
#include "JXLogSink.h"

#include "platform/core/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace vorla::test {

class MessageSink : public JXLogSink {
public:
    QStringList messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

protected:
    void write(const JXLogRecord& record, const QString& text) override {
        std::lock_guard lock(m_mutex);
        m_messages << text;
        Q_UNUSED(record);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
};

// Errors, warnings and verbose messages of the scope's lifetime, as plain message texts.
class CapturedLog {
public:
    CapturedLog() {
        JXDebugResetForTesting();
        m_defaults = std::make_unique<vorla::UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
        JXDebugSetUserDefaults(m_defaults.get());
        m_oldLevel = jxLogLevel.load();
        jxLogLevel.store(JXLogFlagError | JXLogFlagWarning | JXLogFlagInfo | JXLogFlagDebug |
                         JXLogFlagVerbose);
        JXDebugAddLogger(m_sink);
    }
    ~CapturedLog() {
        JXDebugFlush();
        JXDebugRemoveLogger(m_sink);
        JXDebugResetForTesting();
        JXDebugSetUserDefaults(nullptr);
        jxLogLevel.store(m_oldLevel);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList messages() const {
        JXDebugFlush();
        return m_sink->messages();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<vorla::UserDefaults> m_defaults;
    std::shared_ptr<MessageSink> m_sink = std::make_shared<MessageSink>();
    int m_oldLevel = 0;
};

} // namespace vorla::test
