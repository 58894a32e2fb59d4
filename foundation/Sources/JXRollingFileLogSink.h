#pragma once
// The rolling-file logger: writes each formatted message and a newline to a log file in one
// folder. A file is named "<process> <yyyy-MM-dd HH-mm>.log" after its creation time in UTC,
// or "<process> <yyyy-MM-dd HH-mm> <n>.log" (n = 2, 3, ...) when that name is taken; within
// one minute the numbers only grow, so the names sort in the files' order. A new
// file is begun once the current one has reached the maximum size or is older than the
// rolling period; only the newest files up to the maximum count are kept, older log files of
// the process are deleted. Each launch begins a new file.

#include "JXLogSink.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class JXRollingFileLogSink : public JXLogSink {
public:
    // clock: "now" for names and ages (empty: the system clock); processName empty: the
    // executable's file name.
    explicit JXRollingFileLogSink(const QString& logsDirectory, std::function<QDateTime()> clock = {},
                                  const QString& processName = {});
    ~JXRollingFileLogSink() override;

    QString logsDirectory() const { return m_directory; }
    QString processName() const { return m_processName; }

    void setMaximumFileSize(qint64 bytes) { m_maximumFileSize = bytes; }
    qint64 maximumFileSize() const { return m_maximumFileSize; }
    void setMaximumNumberOfLogFiles(int count) { m_maximumNumberOfLogFiles = count; }
    int maximumNumberOfLogFiles() const { return m_maximumNumberOfLogFiles; }
    void setRollingFrequency(qint64 seconds) { m_rollingFrequency = seconds; }
    qint64 rollingFrequency() const { return m_rollingFrequency; }

    // The file being written; empty before the first message.
    QString currentLogFilePath() const;
    // The log files of this process in the folder, oldest first.
    QStringList sortedLogFilePaths() const;

    // The name of a new file created at the given time, for attempt 1, 2, ...
    static QString fileName(const QString& processName, const QDateTime& created, qint64 attempt);

    void flush() override;

protected:
    void write(const JXLogRecord& record, const QString& text) override;

private:
    QDateTime now() const;
    bool openNewFile();
    void deleteOldFiles();

    QString m_directory;
    QString m_processName;
    std::function<QDateTime()> m_clock;
    qint64 m_maximumFileSize = 0x100000;
    int m_maximumNumberOfLogFiles = 3;
    qint64 m_rollingFrequency = 604800;
    std::unique_ptr<QFile> m_file;
    QDateTime m_fileCreated;
};
