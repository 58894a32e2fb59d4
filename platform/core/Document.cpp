#include "platform/core/Document.h"

#include "platform/core/Clock.h"
#include "platform/core/ErrorText.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/FileWrapper.h"
#include "platform/core/SystemLog.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/core/UndoManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorla {

namespace {

std::mutex g_mutex; // guards the two below
std::set<int> g_untitledNumbers;
Document::CloseQuestion g_closeQuestion;

using errortext::errnoText;
using errortext::native;
using errortext::setError;

// The local path of url without a trailing slash; empty for anything but a local file.
QString localPath(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    QString path = QDir::cleanPath(url.toLocalFile());
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Takes an exclusive lock (flock) on the file at lockPath, making it (mode 0600) when missing;
// the held descriptor, or -1 when another holds the lock or the file cannot be made (*busy tells
// which).
int takeExclusiveLock(const QString& lockPath, bool* busy) {
    *busy = false;
    const int fd = ::open(native(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

// A private folder of the program's data folder: made (mode 0700, its mode corrected when it
// exists) with create; empty when it cannot be made or is not a folder of this user.
QString privateDataFolder(const QString& name, bool create) {
    QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (executable.isEmpty()) executable = QCoreApplication::applicationName();
    if (executable.isEmpty()) executable = QStringLiteral("vorla");
    const QString base = files::standardFolder(files::StandardFolder::ApplicationSupport);
    if (base.isEmpty()) return {};
    const QString folder = QDir::cleanPath(base + QLatin1Char('/') + executable + QLatin1Char('/') + name);
    if (!create) return folder;
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())) return {};
    if (::mkdir(native(folder).constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // A link or a file in its place is not ours to write into.
    if (::lstat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 0777) != 0700 && ::chmod(native(folder).constData(), 0700) != 0) return {};
    return folder;
}

// Copies the regular file source to destination (which must not exist) with mode, flushed to disk.
bool copyRegularFile(const QString& source, const QString& destination, mode_t mode, QString* error) {
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(source, errnoText(errno)));
        return false;
    }
    const int out = ::open(native(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(destination, errnoText(errno)));
        ::close(in);
        return false;
    }
    bool ok = true;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!files::writeAllToDescriptor(out, QByteArray::fromRawData(buffer.constData(), qsizetype(got)))) {
            ok = false;
            break;
        }
    }
    if (ok && ::fsync(out) != 0) ok = false;
    const int code = errno;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
        setError(error, QStringLiteral("cannot copy %1 to %2: %3").arg(source, destination, errnoText(code)));
        ::unlink(native(destination).constData());
    }
    return ok;
}

// Makes destination (which must not exist) a copy of the tree at source: folders are made anew,
// regular files are hard links to the source's where the file system allows and copies otherwise;
// symbolic links and special files are left out, as the package reader leaves them out.
bool cloneTree(const QString& source, const QString& destination, QString* error) {
    struct stat st {};
    if (::lstat(native(source).constData(), &st) != 0) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(source, errnoText(errno)));
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        if (::link(native(source).constData(), native(destination).constData()) == 0) return true;
        return copyRegularFile(source, destination, st.st_mode & 0777, error);
    }
    if (!S_ISDIR(st.st_mode)) return true;
    if (::mkdir(native(destination).constData(), 0700) != 0) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(destination, errnoText(errno)));
        return false;
    }
    const QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        if (!cloneTree(source + QLatin1Char('/') + name, destination + QLatin1Char('/') + name, error)) return false;
    // The folder's own permissions, but always writable by its owner, so that it can be removed.
    ::chmod(native(destination).constData(), (st.st_mode & 07777) | S_IRWXU);
    files::syncFolder(destination);
    return true;
}

// ---- The record of a kept saved version (see the header comment)

QString savedVersionRecordPath(const QString& copyPath) {
    const QFileInfo info(QDir::cleanPath(copyPath));
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".record");
}

// What is at path now (not followed), as the record keeps it; false when nothing is there (*code:
// errno).
bool fileIdentity(const QString& path, quint64* device, quint64* inode, int* code = nullptr) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        if (code) *code = errno;
        return false;
    }
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

// Writes the record of the copy kept for file, naming file as it is now.
void writeSavedVersionRecord(const QString& copyPath, const QString& file, bool pending) {
    quint64 device = 0;
    quint64 inode = 0;
    fileIdentity(file, &device, &inode);
    QJsonObject record;
    record.insert(QStringLiteral("file"), file);
    // As text: a JSON number would round an inode above 2^53.
    record.insert(QStringLiteral("device"), QString::number(device));
    record.insert(QStringLiteral("inode"), QString::number(inode));
    record.insert(QStringLiteral("pending"), pending);
    QString error;
    if (!files::writeFileAtomically(savedVersionRecordPath(copyPath), QJsonDocument(record).toJson(), &error))
        systemLog(QStringLiteral("cannot write the record of the saved version %1: %2").arg(copyPath, error));
}

// Whether path lies on a removable volume that is not mounted now: its folder is missing, and the
// nearest folder above it that exists is a usual mount root (/media, /run/media, /mnt) or a folder
// right inside one (a user's), itself no mount point.
bool onUnmountedVolume(const QString& path) {
    QString existing = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(existing)) return false;
    while (existing.size() > 1 && !QFileInfo::exists(existing)) existing = QFileInfo(existing).absolutePath();
    const QString above = QFileInfo(existing).absolutePath();
    bool underRoot = false;
    for (const char* root : {"/media", "/run/media", "/mnt"})
        if (existing == QLatin1String(root) || above == QLatin1String(root)) underRoot = true;
    if (!underRoot) return false;
    struct stat here {};
    struct stat parent {};
    if (::stat(native(existing).constData(), &here) != 0 || ::stat(native(above).constData(), &parent) != 0)
        return true;
    return here.st_dev == parent.st_dev; // a mount point there is a volume that is mounted
}

enum class KeptCopyState {
    Needed,           // the file is in the state its last autosave in place left
    Unknown,          // no usable record, or the file cannot be told about: left as it is
    FileGone,         // nothing is at the file's path
    FileWrittenSince, // another package is at the file's path
};

KeptCopyState keptCopyState(const QString& copyPath) {
    QFile file(savedVersionRecordPath(copyPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) return KeptCopyState::Unknown;
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    const QString path = record.value(QStringLiteral("file")).toString();
    // A record that does not name the file this copy is kept for is not trusted.
    if (path.isEmpty() || Document::savedVersionPathForFile(path) != QDir::cleanPath(copyPath))
        return KeptCopyState::Unknown;
    quint64 device = 0;
    quint64 inode = 0;
    int code = 0;
    if (!fileIdentity(path, &device, &inode, &code)) {
        if (code != ENOENT && code != ENOTDIR) return KeptCopyState::Unknown;
        return onUnmountedVolume(path) ? KeptCopyState::Unknown : KeptCopyState::FileGone;
    }
    // Undecided: an autosave was writing the file when the program ended.
    if (record.value(QStringLiteral("pending")).toBool()) return KeptCopyState::Needed;
    const bool same = record.value(QStringLiteral("device")).toString() == QString::number(device) &&
                      record.value(QStringLiteral("inode")).toString() == QString::number(inode);
    return same ? KeptCopyState::Needed : KeptCopyState::FileWrittenSince;
}

// Deletes a kept copy, its record and its lock file (whose lock the caller holds).
void removeKeptCopy(const QString& copyPath) {
    files::removeTree(copyPath);
    ::unlink(native(savedVersionRecordPath(copyPath)).constData());
    // Removed while still held: no other instance takes the lock of a copy that is going.
    ::unlink(native(Document::autosaveLockPath(copyPath)).constData());
}

QString untitledName(int number) {
    const QString base = QCoreApplication::translate("Document", "Untitled");
    return number <= 1 ? base : QStringLiteral("%1 %2").arg(base).arg(number);
}

} // namespace

Document::Document(QObject* parent)
    : QObject(parent), m_undoManager(std::make_unique<UndoManager>()), m_fileType(DefaultType) {
    connect(m_undoManager.get(), &UndoManager::changeDone, this, [this] { updateChangeCount(ChangeKind::Done); });
    connect(m_undoManager.get(), &UndoManager::didUndoChange, this,
            [this] { updateChangeCount(ChangeKind::Undone); });
    connect(m_undoManager.get(), &UndoManager::didRedoChange, this,
            [this] { updateChangeCount(ChangeKind::Redone); });
}

Document::~Document() {
    cancelAutosave();
    releaseUntitledNumber();
    // A copy left behind (the document was not closed) stays for the next launch to offer.
    releaseAutosaveLock(false);
    if (m_savedVersionLockFd >= 0) ::close(m_savedVersionLockFd);
}

// ---- Change count

void Document::updateChangeCount(ChangeKind change) {
    const bool wasEdited = isDocumentEdited();
    switch (change) {
    case ChangeKind::Done:
    case ChangeKind::Redone: ++m_changeCount; break;
    case ChangeKind::Undone: --m_changeCount; break;
    case ChangeKind::Cleared: m_changeCount = 0; break;
    }
    if (change == ChangeKind::Cleared) {
        m_unautosavedChanges = false;
        cancelAutosave();
    } else {
        m_unautosavedChanges = true;
        scheduleAutosave();
    }
    if (wasEdited != isDocumentEdited()) emit documentEditedChanged(isDocumentEdited());
}

// ---- File, type and name

void Document::setFileURL(const QUrl& url) {
    if (url == m_fileURL) return;
    const QString before = displayName();
    m_fileURL = url;
    if (!url.isEmpty()) releaseUntitledNumber();
    // A saved version belongs to its file: the one of the file left stays for that file.
    releaseSavedVersion(false);
    adoptSavedVersion();
    emit fileURLChanged();
    if (displayName() != before) emit displayNameChanged();
}

void Document::setFileType(const QString& type) {
    if (type == m_fileType) return;
    m_fileType = type;
    emit fileTypeChanged();
}

QString Document::displayName() const {
    if (!m_explicitDisplayName.isEmpty()) return m_explicitDisplayName;
    const QString path = localPath(m_fileURL);
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        const QString base = info.completeBaseName();
        return base.isEmpty() ? info.fileName() : base;
    }
    if (!m_fileURL.isEmpty()) return m_fileURL.fileName();
    if (m_untitledNumber == 0) {
        std::lock_guard lock(g_mutex);
        int number = 1;
        while (g_untitledNumbers.count(number)) ++number;
        g_untitledNumbers.insert(number);
        m_untitledNumber = number;
    }
    return untitledName(m_untitledNumber);
}

void Document::setDisplayName(const QString& name) {
    if (name == m_explicitDisplayName) return;
    const QString before = displayName();
    m_explicitDisplayName = name;
    if (displayName() != before) emit displayNameChanged();
}

void Document::releaseUntitledNumber() {
    if (m_untitledNumber == 0) return;
    std::lock_guard lock(g_mutex);
    g_untitledNumbers.erase(m_untitledNumber);
    m_untitledNumber = 0;
}

QString Document::fileNameExtensionForType(const QString& type) {
    if (type == DefaultType) return DefaultExtension;
    return uti::preferredExtension(type);
}

// ---- Reading

bool Document::readFromURL(const QUrl& url, const QString& type, QString* error) {
    const QString path = localPath(url);
    if (path.isEmpty()) {
        setError(error, QStringLiteral("cannot read %1: not a local file").arg(url.toDisplayString()));
        return false;
    }
    // A package an interrupted save left aside is put back before it is read.
    files::restorePackageLeftAside(path);
    const auto wrapper = FileWrapper::readFromPath(path, error);
    if (!wrapper) return false;
    return readFromFileWrapper(*wrapper, type, error);
}

bool Document::readFromFileWrapper(const FileWrapper&, const QString& type, QString* error) {
    setError(error, QStringLiteral("cannot read documents of type %1").arg(type));
    return false;
}

bool Document::loadFromURL(const QUrl& url, const QString& type, QString* error) {
    if (!readFromURL(url, type, error)) return false;
    setFileURL(url);
    setFileType(type);
    m_fileModificationDate = Clock::current().fileModificationDate(localPath(url));
    m_undoManager->removeAllActions();
    updateChangeCount(ChangeKind::Cleared);
    return true;
}

// ---- Writing

std::shared_ptr<FileWrapper> Document::fileWrapperOfType(const QString& type, QString* error) {
    setError(error, QStringLiteral("cannot write documents of type %1").arg(type));
    return nullptr;
}

bool Document::writeToURL(const QUrl& url, const QString& type, SaveOperation, const QUrl&, QString* error) {
    const QString path = localPath(url);
    if (path.isEmpty()) {
        setError(error, QStringLiteral("cannot write %1: not a local file").arg(url.toDisplayString()));
        return false;
    }
    const auto wrapper = fileWrapperOfType(type, error);
    if (!wrapper) return false;
    return wrapper->writeToPath(path, error);
}

bool Document::writeSafelyToURL(const QUrl& url, const QString& type, SaveOperation operation, QString* error) {
    const QString path = localPath(url);
    if (path.isEmpty() || path == QLatin1String("/")) {
        setError(error, QStringLiteral("cannot write %1: not a local file").arg(url.toDisplayString()));
        return false;
    }
    // The new contents are written into a private folder beside the target (same file system),
    // then swapped into place; the old file or package survives any failure.
    return files::writePackageSafely(
        path,
        [&](const QString& fresh, QString* why) {
            return writeToURL(QUrl::fromLocalFile(fresh), type, operation, m_fileURL, why);
        },
        error, m_packageWriteOptions);
}

bool Document::saveToURL(const QUrl& url, const QString& type, SaveOperation operation, QString* error) {
    QString message;
    const bool ok = localPath(url).isEmpty()
                        ? (message = QStringLiteral("cannot save to %1: not a local file").arg(url.toDisplayString()),
                           false)
                        : writeSafelyToURL(url, type, operation, &message);
    if (!ok) {
        if (message.isEmpty()) message = QStringLiteral("cannot save %1").arg(displayName());
        setError(error, message);
        emit saveFailed(operation, message);
        return false;
    }
    switch (operation) {
    case SaveOperation::Save:
    case SaveOperation::SaveAs:
    case SaveOperation::AutosaveInPlace:
        if (operation == SaveOperation::SaveAs) giveBackSavedVersionOfFileLeft(url);
        setFileURL(url);
        setFileType(type);
        m_fileModificationDate = Clock::current().fileModificationDate(localPath(url));
        updateChangeCount(ChangeKind::Cleared);
        // The document has a file of its own now: a copy kept for it elsewhere is stale.
        removeAutosavedCopy();
        // What the user saves explicitly is the saved version from now on.
        if (operation != SaveOperation::AutosaveInPlace) releaseSavedVersion(true);
        break;
    case SaveOperation::SaveTo: break;
    case SaveOperation::AutosaveElsewhere:
        setAutosavedContentsURL(url);
        m_unautosavedChanges = false;
        break;
    }
    emit saved(operation, url);
    return true;
}

bool Document::save(QString* error) {
    if (m_fileURL.isEmpty()) {
        setError(error, QStringLiteral("%1 has no file to save to").arg(displayName()));
        return false;
    }
    return saveToURL(m_fileURL, m_fileType, SaveOperation::Save, error);
}

bool Document::saveAs(const QUrl& url, QString* error) { return saveToURL(url, m_fileType, SaveOperation::SaveAs, error); }

bool Document::saveTo(const QUrl& url, QString* error) { return saveToURL(url, m_fileType, SaveOperation::SaveTo, error); }

// ---- Reverting

bool Document::revertToContentsOfURL(const QUrl& url, const QString& type, QString* error) {
    if (!readFromURL(url, type, error)) return false;
    m_fileModificationDate = Clock::current().fileModificationDate(localPath(url));
    m_undoManager->removeAllActions();
    updateChangeCount(ChangeKind::Cleared);
    return true;
}

bool Document::revertToSaved(QString* error) {
    if (m_fileURL.isEmpty()) {
        setError(error, QStringLiteral("%1 has no file to revert to").arg(displayName()));
        return false;
    }
    if (!hasSavedVersion()) return revertToContentsOfURL(m_fileURL, m_fileType, error);
    if (!putBackSavedVersion(error)) return false;
    // Read back from the file, so that the document refers to its file, not to the copy. Until
    // that worked the copy stays: it is what the file now holds.
    if (!revertToContentsOfURL(m_fileURL, m_fileType, error)) return false;
    releaseSavedVersion(true);
    return true;
}

// ---- The saved version

bool Document::putBackSavedVersion(QString* error) {
    const QString kept = m_savedVersionPath;
    struct stat st {};
    if (kept.isEmpty() || ::lstat(native(kept).constData(), &st) != 0) {
        setError(error, QStringLiteral("the saved version of %1 is gone (%2)").arg(displayName(), kept));
        return false;
    }
    // The saved version goes back whole, or not at all: the autosaved file survives a failure.
    QString why;
    if (files::writePackageSafely(
            localPath(m_fileURL),
            [&kept](const QString& fresh, QString* message) { return cloneTree(kept, fresh, message); }, &why,
            m_packageWriteOptions))
        return true;
    setError(error, why.isEmpty() ? QStringLiteral("cannot put back the saved version of %1").arg(displayName()) : why);
    return false;
}

void Document::giveBackSavedVersionOfFileLeft(const QUrl& url) {
    if (!hasSavedVersion()) return;
    const QString left = localPath(m_fileURL);
    const QString target = localPath(url);
    if (left.isEmpty() || target.isEmpty() || left == target) return;
    struct stat leftStat {};
    struct stat targetStat {};
    if (::stat(native(left).constData(), &leftStat) == 0) {
        // The same file under another name (a link on the way): it was saved explicitly.
        if (::stat(native(target).constData(), &targetStat) == 0 && leftStat.st_dev == targetStat.st_dev &&
            leftStat.st_ino == targetStat.st_ino)
            return;
        // The file left holds the autosaves since the user saved it, which are in the new file now:
        // it gets back the version the user saved and needs no kept copy any more.
        QString why;
        if (!putBackSavedVersion(&why)) {
            systemLog(QStringLiteral("cannot put back the saved version of %1 (%2); it stays kept").arg(left, why));
            return;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return; // cannot be told about: the copy stays for it
    }
    // Put back, or nothing is left there to keep it for.
    releaseSavedVersion(true);
}

QString Document::savedVersionDirectory(bool create) { return privateDataFolder(QStringLiteral("Versions"), create); }

QString Document::savedVersionPathForFile(const QString& filePath) {
    const QString folder = savedVersionDirectory();
    if (folder.isEmpty() || filePath.isEmpty()) return {};
    const QFileInfo info(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    const QByteArray digest =
        QCryptographicHash::hash(native(info.absoluteFilePath()), QCryptographicHash::Sha1).toHex().left(16);
    QString base = info.completeBaseName();
    if (base.isEmpty()) base = info.fileName();
    base.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (base.startsWith(QLatin1Char('.'))) base.prepend(QLatin1Char('_'));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::fromLatin1(digest) + suffix;
}

void Document::adoptSavedVersion() {
    if (hasSavedVersion()) return;
    const QString path = savedVersionPathForFile(localPath(m_fileURL));
    struct stat st {};
    if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0) return;
    bool busy = false;
    const int fd = takeExclusiveLock(autosaveLockPath(path), &busy);
    if (fd < 0) {
        systemLog(QStringLiteral("the saved version %1 is held by another instance").arg(path));
        return;
    }
    if (keptCopyState(path) == KeptCopyState::FileWrittenSince) {
        // The file was written since its last autosave: it is what was saved, the copy is out of date.
        systemLog(QStringLiteral("the saved version %1 is out of date: removed").arg(path));
        removeKeptCopy(path);
        ::close(fd);
        return;
    }
    m_savedVersionLockFd = fd;
    m_savedVersionPath = path;
    // The file as it is now is the autosaved state the copy goes with (also for a copy kept before
    // records were written, or one an ended autosave left undecided).
    recordSavedVersion(false);
    emit savedVersionChanged();
}

void Document::recordSavedVersion(bool pending) {
    if (hasSavedVersion()) writeSavedVersionRecord(m_savedVersionPath, localPath(m_fileURL), pending);
}

bool Document::keepSavedVersion(bool* made, QString* error) {
    *made = false;
    if (hasSavedVersion()) return true;
    const QString file = localPath(m_fileURL);
    struct stat st {};
    if (file.isEmpty() || ::lstat(native(file).constData(), &st) != 0) return true; // nothing saved to keep
    const QString folder = savedVersionDirectory(true);
    if (folder.isEmpty()) {
        setError(error, QStringLiteral("cannot make the folder %1").arg(savedVersionDirectory()));
        return false;
    }
    const QString target = savedVersionPathForFile(file);
    bool busy = false;
    const int fd = takeExclusiveLock(autosaveLockPath(target), &busy);
    if (fd < 0) {
        // Another running instance has the same file open and keeps its saved version.
        if (busy) return true;
        setError(error, QStringLiteral("cannot make the lock of %1: %2").arg(target, errnoText(errno)));
        return false;
    }
    struct stat existing {};
    if (::lstat(native(target).constData(), &existing) == 0 &&
        keptCopyState(target) == KeptCopyState::FileWrittenSince) {
        // A copy for an earlier state of the file, written since: the file is what the user saved.
        removeKeptCopy(target);
        ::close(fd);
        if (::lstat(native(target).constData(), &existing) == 0) {
            setError(error, QStringLiteral("cannot remove the out-of-date saved version %1").arg(target));
            return false;
        }
        return keepSavedVersion(made, error);
    }
    if (::lstat(native(target).constData(), &existing) != 0) {
        // Built in a staging folder beside it and renamed into place complete.
        QByteArray staging = native(folder + QStringLiteral("/.keeping-XXXXXX"));
        if (!::mkdtemp(staging.data())) {
            setError(error, QStringLiteral("cannot keep the saved version of %1: %2").arg(file, errnoText(errno)));
            ::unlink(native(autosaveLockPath(target)).constData());
            ::close(fd);
            return false;
        }
        const QString stagingPath = QFile::decodeName(staging);
        const QString fresh = stagingPath + QStringLiteral("/version");
        bool ok = cloneTree(file, fresh, error);
        if (ok && ::rename(native(fresh).constData(), native(target).constData()) != 0) {
            setError(error, QStringLiteral("cannot keep the saved version of %1: %2").arg(file, errnoText(errno)));
            ok = false;
        }
        files::removeTree(stagingPath);
        if (!ok) {
            ::unlink(native(autosaveLockPath(target)).constData());
            ::close(fd);
            return false;
        }
        files::syncFolder(folder);
        *made = true;
    }
    // A copy found there is the saved version no instance had taken up: it is kept as it is.
    m_savedVersionLockFd = fd;
    m_savedVersionPath = target;
    emit savedVersionChanged();
    return true;
}

void Document::releaseSavedVersion(bool remove) {
    if (!hasSavedVersion()) return;
    const QString path = m_savedVersionPath;
    if (remove) removeKeptCopy(path);
    if (m_savedVersionLockFd >= 0) ::close(m_savedVersionLockFd);
    m_savedVersionLockFd = -1;
    m_savedVersionPath.clear();
    emit savedVersionChanged();
}

int Document::removeUnneededSavedVersions() {
    const QString folder = savedVersionDirectory();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return 0;
    int removed = 0;
    // Hidden names are locks, records and copies being made.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString copy = folder + QLatin1Char('/') + name;
        // Without a record its file is not known: it stays until that file is opened again.
        if (!QFileInfo::exists(savedVersionRecordPath(copy))) continue;
        bool busy = false;
        const int fd = takeExclusiveLock(autosaveLockPath(copy), &busy);
        if (fd < 0) continue; // a running instance uses it
        const KeptCopyState state = keptCopyState(copy);
        if (state == KeptCopyState::FileGone || state == KeptCopyState::FileWrittenSince) {
            systemLog(QStringLiteral("removed the saved version %1: its file is %2")
                          .arg(copy, state == KeptCopyState::FileGone ? QStringLiteral("gone")
                                                                      : QStringLiteral("written since")));
            removeKeptCopy(copy);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

// ---- Autosave

bool Document::autosavesInPlace() const { return false; }

void Document::setAutosavingDelay(std::chrono::milliseconds delay) {
    m_ownAutosavingDelay = true;
    m_autosavingDelay = delay;
    if (delay.count() <= 0)
        cancelAutosave();
    else if (m_unautosavedChanges && !isAutosaveScheduled())
        scheduleAutosave(); // changes made before autosave was turned on
}

bool Document::isAutosaveScheduled() const { return m_autosaveCall && m_autosaveCall->isPending(); }

void Document::scheduleAutosave() {
    cancelAutosave();
    if (m_closed || m_autosavingDelay.count() <= 0) return;
    m_autosaveCall = Clock::current().callAfter(m_autosavingDelay, this, [this] {
        m_autosaveCall.reset();
        QString message;
        if (!autosave(&message)) {
            systemLog(QStringLiteral("autosave of %1 failed: %2").arg(displayName(), message));
            emit autosaveFailed(message);
        }
    });
}

void Document::cancelAutosave() {
    if (m_autosaveCall) m_autosaveCall->cancel();
    m_autosaveCall.reset();
}

bool Document::autosave(QString* error) {
    if (m_closed || !m_unautosavedChanges || !isDocumentEdited()) return true;
    cancelAutosave();
    if (!m_fileURL.isEmpty() && autosavesInPlace()) {
        bool made = false;
        QString why;
        if (keepSavedVersion(&made, &why)) {
            const QString file = localPath(m_fileURL);
            // Undecided while the file is written: an end of the program meanwhile leaves the copy.
            recordSavedVersion(true);
            const bool ok = saveToURL(m_fileURL, m_fileType, SaveOperation::AutosaveInPlace, error);
            if (!ok && made) {
                // The file still is the saved version: nothing to keep aside for it.
                releaseSavedVersion(true);
            } else if (hasSavedVersion()) {
                recordSavedVersion(false);
            } else if (ok) {
                // Another instance keeps the saved version of this file: its record follows this
                // autosave, so that the write is not taken for a save.
                const QString copy = savedVersionPathForFile(file);
                if (isAutosavedCopyHeld(copy) && QFileInfo::exists(savedVersionRecordPath(copy)))
                    writeSavedVersionRecord(copy, file, false);
            }
            return ok;
        }
        // Writing over the file now would lose the version the user saved: the changes go into a
        // copy in the autosave folder instead, as for a document that does not autosave in place.
        systemLog(QStringLiteral("cannot keep the saved version of %1 (%2); autosaving into a copy")
                      .arg(displayName(), why));
    }
    bool reserved = false;
    const QString target = untitledAutosaveTarget(error, &reserved);
    if (target.isEmpty()) return false;
    const bool ok = saveToURL(QUrl::fromLocalFile(target), m_fileType, SaveOperation::AutosaveElsewhere, error);
    if (!ok && reserved) {
        files::removeTree(target);
        if (localPath(m_autosavedContentsURL) != target) releaseAutosaveLock(true);
    }
    return ok;
}

QString Document::untitledAutosaveTarget(QString* error, bool* reserved) {
    *reserved = false;
    const QString folder = autosaveDirectory(true);
    if (folder.isEmpty()) {
        setError(error, QStringLiteral("cannot make the autosave folder %1").arg(autosaveDirectory()));
        return {};
    }
    const QString current = localPath(m_autosavedContentsURL);
    if (!current.isEmpty() && QFileInfo(current).absolutePath() == folder) return current;

    QString base = displayName();
    base.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (base.startsWith(QLatin1Char('.'))) base.prepend(QLatin1Char('_'));
    const QString extension = fileNameExtensionForType(m_fileType);
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    for (int n = 1; n < 10000; ++n) {
        const QString candidate =
            folder + QLatin1Char('/') + (n == 1 ? base : QStringLiteral("%1 %2").arg(base).arg(n)) + suffix;
        // mkdir claims the name (another process autosaving at the same moment takes the next);
        // the safe write then swaps the contents in.
        if (::mkdir(native(candidate).constData(), 0700) == 0) {
            *reserved = true;
            // Held from the claim on, so that no other instance takes the copy for a leftover.
            holdAutosaveLock(candidate);
            return candidate;
        }
        if (errno != EEXIST) {
            setError(error, QStringLiteral("cannot write %1: %2").arg(candidate, errnoText(errno)));
            return {};
        }
    }
    setError(error, QStringLiteral("no free name for an autosaved copy in %1").arg(folder));
    return {};
}

void Document::setAutosavedContentsURL(const QUrl& url) {
    if (url == m_autosavedContentsURL) return;
    m_autosavedContentsURL = url;
    const QString path = localPath(url);
    if (!path.isEmpty() && QFileInfo(path).absolutePath() == autosaveDirectory()) {
        if (!holdAutosaveLock(path))
            systemLog(QStringLiteral("the autosaved copy %1 is held by another instance").arg(path));
    } else {
        releaseAutosaveLock(false);
    }
    emit autosavedContentsURLChanged();
}

void Document::removeAutosavedCopy() {
    const QString path = localPath(m_autosavedContentsURL);
    if (m_autosavedContentsURL.isEmpty()) return;
    // Only a copy in the autosave folder is ours to delete, and never the document's own file.
    const bool ours = !path.isEmpty() && path != localPath(m_fileURL) &&
                      QFileInfo(path).absolutePath() == autosaveDirectory();
    if (ours) files::removeTree(path);
    releaseAutosaveLock(ours);
    setAutosavedContentsURL({});
}

QString Document::autosaveLockPath(const QString& copyPath) {
    const QFileInfo info(QDir::cleanPath(copyPath));
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

bool Document::isAutosavedCopyHeld(const QString& copyPath) {
    const int fd = ::open(native(autosaveLockPath(copyPath)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false; // no lock file: nobody claimed it since it was written
    // A lock of our own: a new open file, so a lock any document holds (in this process too) is seen.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool Document::holdAutosaveLock(const QString& path) {
    if (m_autosaveLockFd >= 0 && m_autosaveLockedCopy == path) return true;
    releaseAutosaveLock(false);
    const int fd = ::open(native(autosaveLockPath(path)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        systemLog(QStringLiteral("cannot make the lock of %1: %2").arg(path, errnoText(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_autosaveLockFd = fd;
    m_autosaveLockedCopy = path;
    return true;
}

void Document::releaseAutosaveLock(bool removeFile) {
    if (m_autosaveLockFd < 0) return;
    // Removed while still held: no other instance can take the lock of a copy that is going.
    if (removeFile) ::unlink(native(autosaveLockPath(m_autosaveLockedCopy)).constData());
    ::close(m_autosaveLockFd);
    m_autosaveLockFd = -1;
    m_autosaveLockedCopy.clear();
}

QString Document::autosaveDirectory(bool create) { return privateDataFolder(QStringLiteral("Autosave"), create); }

// ---- Closing

void Document::setCloseQuestion(CloseQuestion question) {
    std::lock_guard lock(g_mutex);
    g_closeQuestion = std::move(question);
}

Document::CloseQuestion Document::closeQuestion() {
    std::lock_guard lock(g_mutex);
    return g_closeQuestion;
}

void Document::canClose(std::function<void(bool shouldClose)> completion) {
    if (!completion) completion = [](bool) {};
    // Also unedited after an autosave in place: the file then differs from what the user saved.
    if (m_closed || !differsFromSavedVersion()) {
        completion(true);
        return;
    }
    const CloseQuestion question = closeQuestion();
    if (!question) {
        completion(false);
        return;
    }
    QPointer<Document> self(this);
    question(*this, [self, completion](CloseAnswer answer, const QUrl& saveURL) {
        if (!self) return completion(false);
        switch (answer) {
        case CloseAnswer::Cancel: return completion(false);
        case CloseAnswer::DontSave: return completion(self->discardChangesSinceSave());
        case CloseAnswer::Save: break;
        }
        const bool untitled = self->fileURL().isEmpty();
        if (untitled && saveURL.isEmpty()) return completion(false);
        QString message;
        const bool ok = untitled ? self->saveToURL(saveURL, self->fileType(), SaveOperation::SaveAs, &message)
                                 : self->saveToURL(self->fileURL(), self->fileType(), SaveOperation::Save, &message);
        if (!ok) systemLog(QStringLiteral("saving %1 before closing failed: %2").arg(self->displayName(), message));
        completion(ok);
    });
}

bool Document::discardChangesSinceSave() {
    // Nothing of the changes is in the file: they go with the document.
    if (!hasSavedVersion()) return true;
    // The autosaves since the last save are in the file: it gets back the version the user saved.
    QString message;
    if (!putBackSavedVersion(&message)) {
        systemLog(QStringLiteral("cannot give up the changes to %1: %2").arg(displayName(), message));
        emit discardingChangesFailed(message);
        return false;
    }
    cancelAutosave();
    releaseSavedVersion(true);
    return true;
}

void Document::close() {
    if (m_closed) return;
    m_closed = true;
    cancelAutosave();
    emit aboutToClose();
    removeAutosavedCopy();
    // The saved version stays for the file's next opening.
    releaseSavedVersion(false);
    emit closed();
}

// ---- Windows

void Document::makeWindowControllers() {}

void Document::showWindows() { emit showWindowsRequested(); }

void Document::synchronizeWindowTitleWithDocumentName() { emit windowTitleNeedsUpdate(); }

void Document::addWindowController(QObject* controller) {
    if (!controller || m_windowControllers.contains(controller)) return;
    m_windowControllers.append(controller);
    connect(controller, &QObject::destroyed, this, [this](QObject* gone) { m_windowControllers.removeAll(gone); });
}

void Document::removeWindowController(QObject* controller) {
    if (!controller || !m_windowControllers.removeAll(controller)) return;
    disconnect(controller, &QObject::destroyed, this, nullptr);
}

QList<QObject*> Document::windowControllers() const { return m_windowControllers; }

} // namespace vorla
