#pragma once
// A logger that keeps what it receives, and a scope that gives a test a clean logging front
// end with its own defaults store, clock and data home.

#include "JXConsoleLogSink.h"
#include "JXDebug.h"
#include "JXDebugFormatter.h"
#include "JXLogSink.h"
#include "JXSystemLogSink.h"

#include "platform/core/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace vorla::test {

class CaptureLogSink : public JXLogSink {
public:
    struct Entry {
        JXLogRecord record;
        QString text;
    };

    std::vector<Entry> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    QStringList texts() const {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (const Entry& e : m_entries)
            out << e.text;
        return out;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

protected:
    void write(const JXLogRecord& record, const QString& text) override {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(Entry{record, text});
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// Resets the front end, points it at a private defaults store and a fixed clock, makes a
// temporary data home, and attaches a capturing logger with the shared formatter. The level
// starts at 3 (as after a set-up without extended logging) unless setUp is used.
class LogScope {
public:
    LogScope() {
        JXDebugResetForTesting();
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        QDir().mkpath(dataHome());
        defaults = std::make_unique<vorla::UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
        JXDebugSetUserDefaults(defaults.get());
        now = QDateTime(QDate(2024, 1, 2), QTime(12, 3, 4, 5), Qt::LocalTime);
        JXDebugSetClock([this] { return now; });
        capture->setFormatter(JXDebugSharedFormatter());
        JXDebugAddLogger(capture);
        JXDebugDisableExtendedLogging();
    }
    ~LogScope() {
        JXDebugResetForTesting();
        JXDebugSetUserDefaults(nullptr);
        JXDebugSetClock({});
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

    QString dataHome() const { return m_dir.filePath(QStringLiteral("data")); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Runs the set-up with the arguments, then keeps its console quiet (captured) and detaches
    // the system log so tests do not write to the machine's log.
    void setUp(const QStringList& arguments) {
        std::vector<QByteArray> storage;
        for (const QString& a : arguments)
            storage.push_back(a.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& a : storage)
            argv.push_back(a.constData());
        JXDebugSetup(int(argv.size()), argv.data());
        JXDebugRemoveLogger(JXDebugSystemLogger());
        if (const auto console = JXDebugConsoleLogger())
            console->setWriter(
                [this](const QByteArray& bytes) {
                    std::lock_guard lock(m_consoleMutex);
                    m_console += bytes;
                },
                true);
    }

    // What the set-up's console logger wrote (colour escapes included).
    QByteArray consoleOutput() const {
        std::lock_guard lock(m_consoleMutex);
        return m_console;
    }

    QDateTime now;
    std::unique_ptr<vorla::UserDefaults> defaults;
    std::shared_ptr<CaptureLogSink> capture = std::make_shared<CaptureLogSink>();

private:
    QTemporaryDir m_dir;
    mutable std::mutex m_consoleMutex;
    QByteArray m_console;
    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
};

} // namespace vorla::test
