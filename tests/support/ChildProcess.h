#pragma once
// A program run as a child process in a home of its own (HOME, XDG data and config folders and
// the user defaults file inside it) on the offscreen platform, with what it leaves behind: its
// log files and crash logs under <home>/data/<executable>/Log. Suites run the application
// itself, or their own test executable with a filter and a mode in the environment.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vorla::test {

// The crash logs ("crash-*.log") in folder.
inline QStringList crashLogs(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("crash-*.log")}, QDir::Files);
}

class ChildProgram {
public:
    ChildProgram(const QString& program, const QString& home) : m_program(program), m_home(home) {
        QDir(home).mkpath(QStringLiteral("data"));
        QDir(home).mkpath(QStringLiteral("config"));
        QDir(home).mkpath(QStringLiteral("Pictures"));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        m_environment.insert(QStringLiteral("VORLA_DEFAULTS_FILE"), home + QStringLiteral("/defaults.ini"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ChildProgram() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Set before start().
    QProcessEnvironment& environment() { return m_environment; }

    bool start(const QStringList& arguments) {
        m_process.setProcessEnvironment(m_environment);
        m_process.start(m_program, arguments);
        return m_process.waitForStarted();
    }
    QProcess& process() { return m_process; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Waits for the end; false when it has not ended within ms.
    bool waitForFinished(int ms) { return m_process.waitForFinished(ms); }
    // Asks it to end, then kills it when it has not ended within 10 s.
    void stop() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Ended normally (not by a signal) with status.
    bool exitedWith(int status) const {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == status;
    }
    // Standard output and error so far.
    QString output() {
        m_output += QString::fromLocal8Bit(m_process.readAll());
        return m_output;
    }

    // Where the program logs: named after its executable.
    QString logFolder() const {
        return m_home + QStringLiteral("/data/") + QFileInfo(m_program).fileName() + QStringLiteral("/Log");
    }
    QStringList crashLogs() const { return vorla::test::crashLogs(logFolder()); }
    // The text of its log files (crash logs left out).
    QString logText() const {
        QString text;
        for (const QString& name : QDir(logFolder()).entryList({QStringLiteral("*.log")}, QDir::Files)) {
            if (name.startsWith(QLatin1String("crash-"))) continue;
            QFile file(QDir(logFolder()).filePath(name));
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    // The text of its crash logs.
    QString crashLogText() const {
        QString text;
        for (const QString& name : crashLogs()) {
            QFile file(QDir(logFolder()).filePath(name));
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

private:
    QString m_program;
    QString m_home;
    QProcessEnvironment m_environment;
    QProcess m_process;
    QString m_output;
};

} // namespace vorla::test
