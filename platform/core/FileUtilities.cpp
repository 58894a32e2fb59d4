#include "platform/core/FileUtilities.h"

#include "platform/core/ErrorText.h"
#include "platform/core/OutputFileSet.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorla::files {

namespace {

using errortext::errnoText;
using errortext::setError;

// A folder is usable for private files when it is a real directory (not a link) we own, writable by us.
bool usableBase(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

// The folders a private folder is made in, in order of preference, without trailing slashes.
QStringList temporaryBases() {
    QStringList bases;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) bases << runtime;
    bases << QDir::tempPath() << QStringLiteral("/tmp");
    for (QString& base : bases)
        while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
            base.chop(1);
    bases.removeDuplicates();
    return bases;
}

const QString kPrivatePrefix = QStringLiteral("vorla-");

QString makePrivateDirectory() {
    for (const QString& base : temporaryBases()) {
        if (!usableBase(base)) continue;
        QByteArray templ = QFile::encodeName(base + QLatin1Char('/') + kPrivatePrefix + QStringLiteral("XXXXXX"));
        // mkdtemp creates the folder with mode 0700 whatever the umask allows more of.
        if (char* made = ::mkdtemp(templ.data())) {
            ::chmod(made, 0700);
            return QFile::decodeName(made);
        }
    }
    return {};
}

} // namespace

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool writeAllToDescriptor(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

namespace {

std::mutex& privateDirectoryMutex() {
    static std::mutex mutex;
    return mutex;
}

QString& privateDirectoryPath() {
    static QString path;
    return path;
}

} // namespace

// ---- Records of the writes in progress

namespace {

std::mutex& writeRecordMutex() {
    static std::mutex mutex;
    return mutex;
}

QString& writeRecordFolderPath() {
    static QString path;
    return path;
}

const QString kRecordPrefix = QStringLiteral("write-");

// The record folder, made (mode 0700) when missing; false when it is not a real folder of this user.
bool makeRecordFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    if (!QDir().mkpath(folder)) return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return (st.st_mode & 0777) == 0700 || ::chmod(native.constData(), 0700) == 0;
}

} // namespace

// Made under a hidden name, locked, then given its own name, so that under that name it is locked by
// its writer for as long as the writer runs.
WriteRecord::WriteRecord(const QString& target) : m_target(target) {
    const QString folder = writeRecordFolder();
    if (folder.isEmpty() || !makeRecordFolder(folder)) return;
    QByteArray hidden = QFile::encodeName(folder + QStringLiteral("/.") + kRecordPrefix + QStringLiteral("XXXXXX"));
    const int fd = ::mkostemp(hidden.data(), O_CLOEXEC);
    if (fd < 0) return;
    const QString named = folder + QLatin1Char('/') + QFileInfo(QFile::decodeName(hidden)).fileName().mid(1);
    // A clean-up that took the lock of the hidden record first has removed it: the rename then fails
    // and the write goes unrecorded.
    if (::flock(fd, LOCK_EX) != 0 || ::rename(hidden.constData(), QFile::encodeName(named).constData()) != 0) {
        ::unlink(hidden.constData());
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_path = named;
}

WriteRecord::~WriteRecord() {
    if (m_fd < 0) return;
    // Removed while still locked: a clean-up waiting for the lock finds the record gone.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

void WriteRecord::setTemporary(const QString& temporary) {
    if (m_fd < 0) return;
    const QJsonObject record{{QStringLiteral("target"), m_target},
                             {QStringLiteral("temporary"), temporary},
                             {QStringLiteral("pid"), qint64(::getpid())}};
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) return;
    writeAllToDescriptor(m_fd, bytes);
}

void setWriteRecordFolder(const QString& folder) {
    std::lock_guard lock(writeRecordMutex());
    writeRecordFolderPath() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString writeRecordFolder() {
    std::lock_guard lock(writeRecordMutex());
    return writeRecordFolderPath();
}

QString privateTemporaryDirectory() {
    std::lock_guard lock(privateDirectoryMutex());
    QString& path = privateDirectoryPath();
    // Made again when someone removed it while the process runs (for example a session clean-up).
    if (path.isEmpty() || !QFileInfo(path).isDir()) path = makePrivateDirectory();
    return path;
}

void removePrivateTemporaryDirectoryIfEmpty() {
    std::lock_guard lock(privateDirectoryMutex());
    QString& path = privateDirectoryPath();
    if (path.isEmpty()) return;
    // rmdir removes only an empty folder: anything still inside (a file handed to another program)
    // keeps it.
    if (::rmdir(QFile::encodeName(path).constData()) == 0) path.clear();
}

int removeStalePrivateTemporaryDirectories(qint64 minimumAgeSeconds) {
    QString own;
    {
        std::lock_guard lock(privateDirectoryMutex());
        own = privateDirectoryPath();
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int removed = 0;
    for (const QString& base : temporaryBases()) {
        DIR* dir = ::opendir(QFile::encodeName(base).constData());
        if (!dir) continue;
        QStringList stale;
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            // Only names mkdtemp made from our template: the prefix and six more characters.
            if (!name.startsWith(kPrivatePrefix) || name.size() != kPrivatePrefix.size() + 6) continue;
            const QString path = base + QLatin1Char('/') + name;
            if (path == own) continue;
            struct stat st {};
            // A real folder (never a link) of this user, untouched for long enough.
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                st.st_uid != ::getuid() || now - qint64(st.st_mtime) < minimumAgeSeconds)
                continue;
            stale << path;
        }
        ::closedir(dir);
        for (const QString& path : stale) {
            removeTree(path);
            if (!QFileInfo::exists(path)) ++removed;
        }
    }
    return removed;
}

QString createExclusiveTemporaryFile(const QString& prefix, const QString& suffix, const QString& directory) {
    // The name parts must not move the file out of its folder.
    if (prefix.contains(QLatin1Char('/')) || suffix.contains(QLatin1Char('/')) ||
        prefix == QLatin1String("..") || prefix.contains(QChar(0)) || suffix.contains(QChar(0)))
        return {};
    QString folder = directory.isEmpty() ? privateTemporaryDirectory() : directory;
    if (folder.isEmpty()) return {};
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QByteArray suffixBytes = QFile::encodeName(suffix);
    QByteArray templ =
        QFile::encodeName(folder + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX") + suffix);
    const int fd = ::mkstemps(templ.data(), int(suffixBytes.size()));
    if (fd < 0) return {};
    ::close(fd);
    return QFile::decodeName(templ);
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
    return writeFileAtomically(
        path,
        [&](int fd, QString* why) {
            if (writeAllToDescriptor(fd, data)) return true;
            if (why) *why = QStringLiteral("cannot write %1: %2").arg(path, errnoText(errno));
            return false;
        },
        error);
}

bool writeFileAtomically(const QString& path, const DescriptorWriter& writer, QString* error) {
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no file path given"));
        return false;
    }
    if (!writer) {
        setError(error, QStringLiteral("nothing to write to %1").arg(path));
        return false;
    }
    const QFileInfo target(path);
    if (target.isDir()) {
        setError(error, QStringLiteral("%1 is a folder").arg(path));
        return false;
    }
    const QString folder = target.absolutePath();
    // The temporary file lives in the target folder so the rename stays on one file system. Its name is
    // short, so that any name that fits the file system has a temporary name that fits as well, and it
    // is registered so that a signal ending the process removes it, and recorded so that the next start
    // removes it after a kill.
    WriteRecord record(target.absoluteFilePath());
    const QString temporary = createRegisteredTemporaryFile(folder);
    if (temporary.isEmpty()) {
        setError(error,
                 QStringLiteral("cannot create a temporary file in %1: %2").arg(folder, errnoText(errno)));
        return false;
    }
    record.setTemporary(temporary);
    const QByteArray tempName = QFile::encodeName(temporary);
    struct Unregister {
        QString path;
        ~Unregister() { unregisterTemporaryFile(path); }
    } unregister{temporary};
    auto failWith = [&](const QString& what, int code) {
        ::unlink(tempName.constData());
        setError(error, QStringLiteral("%1 %2: %3").arg(what, path, errnoText(code)));
        return false;
    };
    const int fd = ::open(tempName.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return failWith(QStringLiteral("cannot open a temporary file for"), errno);
    // Keep the permissions of the file being replaced; new files get the usual 0666 less umask.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        ::fchmod(fd, 0666 & ~mode_t(fileCreationMask()));
    }
    QString why;
    bool written = false;
    try {
        written = writer(fd, &why);
    } catch (...) {
        ::close(fd);
        ::unlink(tempName.constData());
        throw;
    }
    if (!written) {
        ::close(fd);
        ::unlink(tempName.constData());
        setError(error, why.isEmpty() ? QStringLiteral("cannot write %1").arg(path) : why);
        return false;
    }
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return failWith(QStringLiteral("cannot flush"), code);
    }
    if (::close(fd) != 0) return failWith(QStringLiteral("cannot close"), errno);
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        return failWith(QStringLiteral("cannot replace"), errno);
    // Make the rename itself durable.
    syncFolder(folder);
    return true;
}

namespace {

bool existsNoFollow(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isRealDirectory(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The staging folders of target left in its folder (".<name>.saving-XXXXXX", real folders only).
QStringList stagingFoldersOf(const QString& folder, const QString& name) {
    const QString prefix = QStringLiteral(".") + name + QStringLiteral(".saving-");
    QStringList found;
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (!entry.startsWith(prefix) || entry.size() != prefix.size() + 6) continue;
        const QString path = dir.filePath(entry);
        if (isRealDirectory(path)) found << path;
    }
    return found;
}

const QString kFreshEntry = QStringLiteral("new");
const QString kAsideEntry = QStringLiteral("old");
const QString kStagingMark = QStringLiteral(".saving-");

// The name of the target whose staging folder is called entry (".<name>.saving-XXXXXX"); empty for
// any other name.
QString stagingTargetName(const QString& entry) {
    const qsizetype tail = kStagingMark.size() + 6;
    if (!entry.startsWith(QLatin1Char('.')) || entry.size() <= tail + 1 ||
        entry.mid(entry.size() - tail, kStagingMark.size()) != kStagingMark)
        return {};
    return entry.mid(1, entry.size() - 1 - tail);
}

// The lock a writer holds on its staging folder while it writes (flock on the folder itself, taken
// right after making it). An open descriptor holding the lock closes it when it goes.
class StagingLock {
public:
    // Takes the lock: waiting for it (the writer's own) or not (anyone else's, false when held).
    StagingLock(const QString& staging, bool wait) {
        m_fd = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0) return;
        if (::flock(m_fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~StagingLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;
    StagingLock(StagingLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    StagingLock& operator=(StagingLock&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool isEmptyFolder(const QString& path) {
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A staging folder of target that no writer holds any more, removed; true when it went. It stays
// while its writer runs (the lock is held), while it holds the only copy of the package (moved aside,
// nothing at target) and, unless the writer is known to be gone, while it is empty (a writer takes
// the lock right after making it).
bool removeEndedStagingFolder(const QString& staging, const QString& target, bool writerGone) {
    const StagingLock lock(staging, false);
    if (!lock.held() || (!writerGone && isEmptyFolder(staging))) return false;
    if (isRealDirectory(staging + QLatin1Char('/') + kAsideEntry) && !existsNoFollow(target)) return false;
    removeTree(staging);
    return !existsNoFollow(staging);
}

// The staging folders in folder whose writes ended without finishing (killed): a package one of them
// moved aside goes back to its place, then they are removed. Answers how many went.
int removeEndedStagingFolders(const QString& folder) {
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList targets;
    for (const QString& entry : entries) {
        const QString name = stagingTargetName(entry);
        if (!name.isEmpty() && !targets.contains(name)) targets << name;
    }
    int removed = 0;
    for (const QString& name : targets) {
        const QString target = dir.filePath(name);
        restorePackageLeftAside(target);
        for (const QString& staging : stagingFoldersOf(folder, name))
            if (removeEndedStagingFolder(staging, target, false)) ++removed;
    }
    return removed;
}

} // namespace

bool restorePackageLeftAside(const QString& path) {
    if (path.isEmpty() || existsNoFollow(path)) return false;
    const QFileInfo target(path);
    // The newest staging folder holding a package moved aside wins (there is one unless several
    // writes were interrupted in a row). One whose writer still runs is that writer's to finish.
    QString best;
    StagingLock bestLock(QString(), false);
    qint64 bestTime = -1;
    for (const QString& staging : stagingFoldersOf(target.absolutePath(), target.fileName())) {
        const QString aside = staging + QLatin1Char('/') + kAsideEntry;
        if (!isRealDirectory(aside)) continue;
        const qint64 time = QFileInfo(staging).lastModified().toMSecsSinceEpoch();
        if (time <= bestTime) continue;
        StagingLock lock(staging, false);
        if (!lock.held()) continue;
        best = aside;
        bestTime = time;
        bestLock = std::move(lock);
    }
    if (best.isEmpty()) return false;
    if (::rename(QFile::encodeName(best).constData(), QFile::encodeName(path).constData()) != 0) return false;
    syncFolder(target.absolutePath());
    removeTree(QFileInfo(best).absolutePath());
    return true;
}

bool writePackageSafely(const QString& path, const std::function<bool(const QString&, QString*)>& writer,
                        QString* error, const PackageWriteOptions& options) {
    if (path.isEmpty() || path == QLatin1String("/") || !writer) {
        setError(error, QStringLiteral("cannot write %1: no package path").arg(path));
        return false;
    }
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QString name = target.fileName();
    const QByteArray nativePath = QFile::encodeName(path);
    auto step = [&](PackageWriteStep s) { return !options.stepHook || options.stepHook(s); };

    // What earlier writes into this folder left when they were killed: a package left aside comes
    // back, their staging folders go. Those of writes still running (another instance) stay.
    removeEndedStagingFolders(folder);

    // Recorded before the staging folder exists, so that the next start finds it after a kill.
    WriteRecord record(path);
    QByteArray templ = QFile::encodeName(folder + QStringLiteral("/.") + name + kStagingMark + QStringLiteral("XXXXXX"));
    char* made = ::mkdtemp(templ.data());
    if (!made) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, errnoText(errno)));
        return false;
    }
    const QString staging = QFile::decodeName(made);
    // Held until this write is done, however it ends: a folder held is a running write's.
    const StagingLock stagingLock(staging, true);
    record.setTemporary(staging);
    const QString fresh = staging + QLatin1Char('/') + kFreshEntry;
    QString why;
    bool written = false;
    try {
        written = writer(fresh, &why);
    } catch (...) {
        removeTree(staging);
        throw;
    }
    if (!written || !existsNoFollow(fresh)) {
        removeTree(staging);
        setError(error, why.isEmpty() ? QStringLiteral("cannot write %1").arg(path) : why);
        return false;
    }
    syncFolder(staging);
    if (!step(PackageWriteStep::Staged)) return false;

    const QByteArray nativeFresh = QFile::encodeName(fresh);
    if (!existsNoFollow(path)) {
        if (::rename(nativeFresh.constData(), nativePath.constData()) != 0) {
            setError(error, QStringLiteral("cannot write %1: %2").arg(path, errnoText(errno)));
            removeTree(staging);
            return false;
        }
        syncFolder(folder);
        if (!step(PackageWriteStep::MovedIn)) return false;
    } else {
        bool exchanged = false;
        if (!options.forceFallback) {
            if (::renameat2(AT_FDCWD, nativeFresh.constData(), AT_FDCWD, nativePath.constData(),
                            RENAME_EXCHANGE) == 0) {
                exchanged = true;
            } else if (errno != EINVAL && errno != ENOSYS) {
                setError(error, QStringLiteral("cannot replace %1: %2").arg(path, errnoText(errno)));
                removeTree(staging);
                return false;
            }
        }
        if (exchanged) {
            syncFolder(folder);
            if (!step(PackageWriteStep::Exchanged)) return false;
        } else {
            const QByteArray nativeAside = QFile::encodeName(staging + QLatin1Char('/') + kAsideEntry);
            if (::rename(nativePath.constData(), nativeAside.constData()) != 0) {
                setError(error, QStringLiteral("cannot replace %1: %2").arg(path, errnoText(errno)));
                removeTree(staging);
                return false;
            }
            syncFolder(staging);
            if (!step(PackageWriteStep::MovedAside)) return false;
            if (::rename(nativeFresh.constData(), nativePath.constData()) != 0) {
                const int code = errno;
                if (::rename(nativeAside.constData(), nativePath.constData()) != 0) {
                    // The old package stays in the staging folder, where the next open or save of
                    // this path puts it back; removing the folder would remove the only copy.
                    setError(error, QStringLiteral("cannot replace %1: %2; the previous version is kept in %3")
                                        .arg(path, errnoText(code), staging));
                    return false;
                }
                setError(error, QStringLiteral("cannot replace %1: %2").arg(path, errnoText(code)));
                removeTree(staging);
                return false;
            }
            syncFolder(folder);
            if (!step(PackageWriteStep::MovedIn)) return false;
        }
    }
    removeTree(staging);
    step(PackageWriteStep::Finished);
    return true;
}

int removeLeftoversOfEndedWrites() {
    const QString folder = writeRecordFolder();
    if (folder.isEmpty() || !isRealDirectory(folder)) return 0;
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // Hidden: made by a writer that was ended (or is) before it named it; no temporary yet.
        const bool hidden = name.startsWith(QLatin1Char('.'));
        if (!(hidden ? name.mid(1) : name).startsWith(kRecordPrefix)) continue;
        const QString recordPath = folder + QLatin1Char('/') + name;
        const int fd = ::open(QFile::encodeName(recordPath).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Locked: its write still runs. Unlinked meanwhile: its write has just ended.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        QByteArray bytes;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0 && bytes.size() < (1 << 16);) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            bytes.append(buffer, n);
        }
        const QJsonObject record = QJsonDocument::fromJson(bytes).object();
        const QString target = record.value(QStringLiteral("target")).toString();
        const QString temporary = record.value(QStringLiteral("temporary")).toString();
        const QFileInfo targetInfo(target);
        const QFileInfo temporaryInfo(temporary);
        struct stat tst {};
        // Only a temporary of the shape the writes make, beside its target, of this user.
        if (!target.isEmpty() && !temporary.isEmpty() && targetInfo.isAbsolute() &&
            temporaryInfo.absolutePath() == targetInfo.absolutePath() &&
            ::lstat(QFile::encodeName(temporary).constData(), &tst) == 0 && tst.st_uid == ::getuid()) {
            const QString entry = temporaryInfo.fileName();
            if (S_ISDIR(tst.st_mode) && stagingTargetName(entry) == targetInfo.fileName()) {
                restorePackageLeftAside(target);
                if (removeEndedStagingFolder(temporary, target, true)) ++removed;
            } else if (S_ISREG(tst.st_mode) && entry.startsWith(QLatin1String(".vorla-")) &&
                       entry.endsWith(QLatin1String(".tmp"))) {
                if (::unlink(QFile::encodeName(temporary).constData()) == 0) ++removed;
            }
        }
        ::unlink(QFile::encodeName(recordPath).constData());
        ::close(fd);
    }
    return removed;
}

void removeTree(const QString& path) {
    if (path.isEmpty()) return;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(native.constData());
        return;
    }
    if (DIR* dir = ::opendir(native.constData())) {
        QStringList names;
        while (dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
        }
        ::closedir(dir);
        for (const QString& name : names) removeTree(path + QLatin1Char('/') + name);
    }
    ::rmdir(native.constData());
}

QString standardFolder(StandardFolder which) {
    auto first = [](QStandardPaths::StandardLocation location) {
        return QStandardPaths::writableLocation(location);
    };
    switch (which) {
    case StandardFolder::Home:
        return first(QStandardPaths::HomeLocation);
    case StandardFolder::Desktop:
        return first(QStandardPaths::DesktopLocation);
    case StandardFolder::Documents:
        return first(QStandardPaths::DocumentsLocation);
    case StandardFolder::Pictures:
        return first(QStandardPaths::PicturesLocation);
    case StandardFolder::ApplicationSupport:
        return first(QStandardPaths::GenericDataLocation);
    case StandardFolder::Caches:
        return first(QStandardPaths::GenericCacheLocation);
    case StandardFolder::Temporary:
        return privateTemporaryDirectory();
    }
    return {};
}

} // namespace vorla::files

namespace vorla {

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Compares the natural order of a and b without the exact-text tie break: negative, 0 or positive.
int naturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the numbers by value without converting them (runs may be longer than any integer).
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            qsizetype si = i;
            qsizetype sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b[sj] == QLatin1Char('0'))
                ++sj;
            const qsizetype lengthA = ei - si;
            const qsizetype lengthB = ej - sj;
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            for (qsizetype k = 0; k < lengthA; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t ca = a[i].toCaseFolded().unicode();
        const char32_t cb = b[j].toCaseFolded().unicode();
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    const bool aLeft = i < a.size();
    const bool bLeft = j < b.size();
    if (aLeft == bLeft) return 0;
    return aLeft ? 1 : -1;
}

} // namespace

bool naturalLess(const QString& a, const QString& b) {
    const int order = naturalCompare(a, b);
    if (order != 0) return order < 0;
    return a < b;
}

QStringList naturallySorted(QStringList paths) {
    std::sort(paths.begin(), paths.end(), naturalLess);
    return paths;
}

} // namespace vorla
