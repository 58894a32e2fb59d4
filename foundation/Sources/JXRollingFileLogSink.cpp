/*
 * Decides which file each message goes into. write() checks the current file's size and age and
 * calls openNewFile() when a new file is due. openNewFile() picks a name by scanning the folder,
 * claims it, and then prunes old files. keyForFile() reads file names back into sort keys, both
 * for numbering new files and for ordering the files to delete. The clock can be injected, so
 * names and ages can be tested without waiting.
 */
#include "JXRollingFileLogSink.h"

#include "JXDebug.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

// The same format builds names and parses them back. Its fixed-width, zero-padded fields make text
// order match time order.
const QString kDateFormat = QStringLiteral("yyyy'-'MM'-'dd' 'HH'-'mm");
constexpr int kDateLength = 16; // "2024-01-31 23-59"

// Sort key of one of our file names: the creation minute and the attempt number; nothing for
// a file that is not a log file of the process.
struct FileKey {
    QString date;
    qint64 attempt = 1;
    QString path;
};

// "<process> <date> 3.log" loses its prefix and ".log", leaving the date and " 3", which gives
// attempt 3. A bare date means attempt 1.
std::optional<FileKey> keyForFile(const QString& processName, const QFileInfo& info) {
    QString name = info.fileName();
    const QString prefix = processName + QLatin1Char(' ');
    if (!name.startsWith(prefix) || !name.endsWith(QLatin1String(".log"))) return std::nullopt;
    name = name.mid(prefix.size(), name.size() - prefix.size() - 4);
    if (name.size() < kDateLength) return std::nullopt;
    FileKey key;
    key.date = name.left(kDateLength);
    if (!QDateTime::fromString(key.date, kDateFormat).isValid()) return std::nullopt;
    const QString rest = name.mid(kDateLength);
    if (!rest.isEmpty()) {
        if (!rest.startsWith(QLatin1Char(' '))) return std::nullopt;
        bool ok = false;
        key.attempt = rest.mid(1).toLongLong(&ok);
        // Attempt 1 is never written out, so an explicit " 1" is rejected, and so is anything that
        // is not a number from 2 to 1000000000.
        if (!ok || key.attempt < 2 || key.attempt > 1000000000) return std::nullopt;
    }
    key.path = info.absoluteFilePath();
    return key;
}

} // namespace

JXRollingFileLogSink::JXRollingFileLogSink(const QString& logsDirectory, std::function<QDateTime()> clock,
                                           const QString& processName)
    : m_directory(logsDirectory), m_processName(processName), m_clock(std::move(clock)) {
    // With no process name given, the executable's name is used.
    if (m_processName.isEmpty()) m_processName = JXDebugProcessName();
}

JXRollingFileLogSink::~JXRollingFileLogSink() = default;

QDateTime JXRollingFileLogSink::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString JXRollingFileLogSink::fileName(const QString& processName, const QDateTime& created, qint64 attempt) {
    // Names use UTC, so they do not depend on the machine's time zone.
    const QString date = created.toTimeZone(QTimeZone::utc()).toString(kDateFormat);
    if (attempt <= 1) return QStringLiteral("%1 %2.log").arg(processName, date);
    return QStringLiteral("%1 %2 %3.log").arg(processName, date).arg(attempt);
}

QString JXRollingFileLogSink::currentLogFilePath() const {
    return m_file ? m_file->fileName() : QString();
}

QStringList JXRollingFileLogSink::sortedLogFilePaths() const {
    std::vector<FileKey> keys;
    const QFileInfoList infos = QDir(m_directory).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& info : infos)
        if (std::optional<FileKey> key = keyForFile(m_processName, info)) keys.push_back(std::move(*key));
    std::sort(keys.begin(), keys.end(), [](const FileKey& a, const FileKey& b) {
        // Attempts are compared as numbers, so attempt 10 sorts after attempt 2.
        return a.date != b.date ? a.date < b.date : a.attempt < b.attempt;
    });
    QStringList paths;
    for (const FileKey& key : keys)
        paths << key.path;
    return paths;
}

bool JXRollingFileLogSink::openNewFile() {
    // The current file is closed first. If no new file opens, write() drops the message and tries
    // again on the next one.
    m_file.reset();
    if (m_directory.isEmpty()) return false;
    QDir().mkpath(m_directory);
    const QDateTime created = now();
    // Attempt numbers only grow within a minute, even when older files of that minute have
    // been deleted, so that the names keep telling the files' order.
    const QString date = created.toTimeZone(QTimeZone::utc()).toString(kDateFormat);
    // If files of this minute with attempts 2 and 5 exist, numbering starts at 6.
    qint64 firstAttempt = 1;
    for (const QFileInfo& info : QDir(m_directory).entryInfoList(QDir::Files | QDir::Hidden))
        if (const std::optional<FileKey> key = keyForFile(m_processName, info); key && key->date == date)
            firstAttempt = std::max(firstAttempt, key->attempt + 1);
    // The name is claimed by creating the file exclusively, so two processes never share one.
    for (qint64 attempt = firstAttempt; attempt < firstAttempt + 10000; ++attempt) {
        auto file =
            std::make_unique<QFile>(QDir(m_directory).filePath(fileName(m_processName, created, attempt)));
        if (file->exists()) continue;
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_file = std::move(file);
            m_fileCreated = created;
            // Pruning runs after the new file exists, so the new file counts as the current one.
            deleteOldFiles();
            return true;
        }
        // An open error on a file that now exists means another process claimed the name, so the
        // next number is tried; any other failure gives up.
        if (file->error() != QFileDevice::OpenError || !file->exists()) return false;
    }
    return false;
}

void JXRollingFileLogSink::deleteOldFiles() {
    // A count of zero or less keeps every file.
    if (m_maximumNumberOfLogFiles <= 0) return;
    QStringList paths = sortedLogFilePaths();
    const QString current = m_file ? QFileInfo(m_file->fileName()).absoluteFilePath() : QString();
    paths.removeAll(current);
    // The current file counts as one of the kept files.
    const qsizetype keepOthers = qMax<qsizetype>(0, m_maximumNumberOfLogFiles - (current.isEmpty() ? 0 : 1));
    // With a maximum of 3, an open current file and four others, two others are kept and the two
    // oldest are removed.
    for (qsizetype i = 0; i + keepOthers < paths.size(); ++i)
        QFile::remove(paths.at(i));
}

void JXRollingFileLogSink::write(const JXLogRecord&, const QString& text) {
    // Size is checked before writing, so a file can end above the limit by the size of its last
    // message.
    const bool tooBig = m_file && m_maximumFileSize > 0 && m_file->size() >= m_maximumFileSize;
    // By default the period is 604800 seconds, which is seven days.
    const bool tooOld = m_file && m_rollingFrequency > 0 && m_fileCreated.secsTo(now()) >= m_rollingFrequency;
    if (!m_file || tooBig || tooOld) {
        if (!openNewFile()) return;
    }
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    m_file->write(bytes);
    // Every message is flushed at once.
    m_file->flush();
}

void JXRollingFileLogSink::flush() {
    if (m_file) m_file->flush();
}
