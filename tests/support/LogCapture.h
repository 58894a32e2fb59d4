#pragma once
// A clean logging front end for one test: a private defaults store, warnings (and, when asked,
// verbose messages) captured in memory. For suites that link the foundation library.

#include "JXDebug.h"
#include "JXDebugFormatter.h"
#include "JXLogSink.h"

#include "platform/core/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace vorla::test {

class LogCapture {
public:
    explicit LogCapture(bool verbose = false) {
        JXDebugResetForTesting();
        m_defaults = std::make_unique<vorla::UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
        JXDebugSetUserDefaults(m_defaults.get());
        JXDebugAddLogger(m_sink);
        if (verbose)
            JXDebugEnableExtendedLogging();
        else
            JXDebugDisableExtendedLogging();
    }
    ~LogCapture() {
        JXDebugResetForTesting();
        JXDebugSetUserDefaults(nullptr);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The plain messages written so far with the given flag (all flags when 0).
    QStringList messages(int flag = 0) const {
        JXDebugFlush();
        return m_sink->messages(flag);
    }
    void clear() {
        JXDebugFlush();
        m_sink->clear();
    }

private:
    class Sink : public JXLogSink {
    public:
        QStringList messages(int flag) const {
            std::lock_guard lock(m_mutex);
            QStringList out;
            for (const JXLogRecord& r : m_records)
                if (!flag || r.flag == flag) out << r.message;
            return out;
        }
        void clear() {
            std::lock_guard lock(m_mutex);
            m_records.clear();
        }

    protected:
        void write(const JXLogRecord& record, const QString&) override {
            std::lock_guard lock(m_mutex);
            m_records.push_back(record);
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<JXLogRecord> m_records;
    };

    QTemporaryDir m_dir;
    std::unique_ptr<vorla::UserDefaults> m_defaults;
    std::shared_ptr<Sink> m_sink = std::make_shared<Sink>();
};

} // namespace vorla::test
