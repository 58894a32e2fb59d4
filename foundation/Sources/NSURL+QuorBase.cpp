/*
 * Maps standard folders, free and temporary file names, trailing slashes and resource values onto
 * local paths held in QUrl values. The anonymous helpers turn a path into a folder URL ending in
 * "/", and a file URL back into a path without trailing slashes; most per-item functions start
 * from that path. jx_resourceValue reads an item's metadata with lstat, and the sort, type
 * identifier, symlink and size queries all go through it. The caches folder is computed once and
 * kept in a function-local static. Backup exclusion is answered without touching the file system.
 */
#include "NSURL+QuorBase.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/TypeIdentifiers.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Message of the unsupported-feature error returned by jx_setExcludedFromBackup.
const QString kUnsupportedDescription = QStringLiteral("The API is not supported on this version of OSX.");

// Writes only when the caller passed an error slot, so every error path here accepts a null
// out-pointer.
void setError(JXFileError* error, const JXFileError& value) {
    if (error) *error = value;
}

QUrl directoryURL(QString path) {
    if (path.isEmpty()) return {};
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return QUrl::fromLocalFile(path);
}

// The local path of a file URL without trailing slashes (the root stays "/"); empty for other URLs.
QString localPath(const QUrl& url) {
    // Non-file URLs give an empty path, and each caller treats that as failure. For example,
    // "/a/b//" becomes "/a/b" while "/" stays "/".
    if (!url.isLocalFile()) return {};
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Whether something, a dangling symbolic link included, is at the path.
bool itemExists(const QString& path) {
    // Unlike QFileInfo::exists, lstat does not follow a final symbolic link, so a name taken by a
    // dangling link is never reported as free.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A "/" would place the name in another folder and a NUL would cut the encoded path short; these
// are the only two characters refused.
bool unsafeNamePart(const QString& part) {
    return part.contains(QLatin1Char('/')) || part.contains(QChar(0));
}

} // namespace

QUrl jx_temporaryDirectoryURL() {
    return directoryURL(vorla::files::privateTemporaryDirectory());
}

QUrl jx_userApplicationsDirectoryURL() {
    return directoryURL(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
}

QUrl jx_applicationsDirectoryURL() {
    // The machine's folders follow the user's own in the list of locations.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    for (const QString& path : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        if (path != user) return directoryURL(path);
    return {};
}

QUrl jx_documentsDirectoryURL() {
    return directoryURL(vorla::files::standardFolder(vorla::files::StandardFolder::Documents));
}

QUrl jx_documentsInboxDirectoryURL() {
    const QString documents = vorla::files::standardFolder(vorla::files::StandardFolder::Documents);
    // Inbox has no standard location of its own, so without a documents folder there is none
    // either.
    if (documents.isEmpty()) return {};
    return directoryURL(QDir(documents).filePath(QStringLiteral("Inbox")));
}

QUrl jx_applicationSupportDirectoryURL() {
    return directoryURL(vorla::files::standardFolder(vorla::files::StandardFolder::ApplicationSupport));
}

QUrl jx_cachesDirectoryURL() {
    // Computed on the first call only; later changes to the folder or its links are not seen by
    // this process.
    static const QUrl caches = [] {
        const QString path = vorla::files::standardFolder(vorla::files::StandardFolder::Caches);
        if (path.isEmpty()) return QUrl();
        // Links are resolved in the part of the path that exists.
        QString existing = QDir::cleanPath(path);
        QString rest;
        // Walks upward, moving each missing last component into rest. For /home/u/.cache/app where
        // only /home/u exists, rest becomes ".cache/app" and existing becomes "/home/u". The size
        // check stops the walk at "/".
        while (!QFileInfo::exists(existing) && existing.size() > 1) {
            const QFileInfo info(existing);
            rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
            existing = info.path();
        }
        // canonicalFilePath is empty on failure, in which case the unresolved existing part is
        // kept; the missing tail is then appended to whichever path results.
        QString resolved = QFileInfo(existing).canonicalFilePath();
        if (resolved.isEmpty()) resolved = existing;
        return directoryURL(rest.isEmpty() ? resolved : QDir(resolved).filePath(rest));
    }();
    return caches;
}

QUrl jx_nonExistingURLForFileURL(const QUrl& url, bool isDirectory, bool* suffixAdded) {
    if (suffixAdded) *suffixAdded = false;
    const QString path = localPath(url);
    if (path.isEmpty()) return url;
    QString base = path;
    QString extension;
    if (!isDirectory) {
        // Only a dot after the last slash counts. For /a.b/c the dot lies inside a folder name,
        // dot < slash, and there is no extension.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        // A leading dot names a hidden file, not an extension.
        if (dot > slash + 1 && dot < path.size() - 1) {
            // For /x/photo.jpg the base is /x/photo and the extension is jpg. For /x/.profile or
            // /x/name. the whole path stays the base.
            base = path.left(dot);
            extension = path.mid(dot + 1);
        }
    }
    QString candidate = path;
    // The counter is raised before each use, so the first alternative is numbered 2.
    qint64 counter = 1;
    // Each candidate is tested with lstat, so a dangling link also counts as taken. The sequence
    // runs "photo.jpg", "photo 2.jpg", "photo 3.jpg", and so on until one is free.
    while (itemExists(candidate)) {
        if (suffixAdded) *suffixAdded = true;
        ++counter;
        candidate = extension.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(counter)
                                        : QStringLiteral("%1 %2.%3").arg(base).arg(counter).arg(extension);
    }
    // A folder candidate gets its trailing slash back, because localPath removed it.
    return isDirectory ? directoryURL(candidate) : QUrl::fromLocalFile(candidate);
}

QUrl jx_temporaryFileURLWithPrefix(const QString& prefix, const QString& extension) {
    if (unsafeNamePart(prefix) || unsafeNamePart(extension)) {
        JXLogError("refused temporary file name parts \"{}\" and \"{}\"", prefix, extension);
        return {};
    }
    const QString folder = vorla::files::privateTemporaryDirectory();
    if (folder.isEmpty()) {
        JXLogError("no private temporary folder");
        return {};
    }
    // An empty extension means no dot at all, so the name is just the prefix plus the random part.
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // Each name is claimed by creating the file exclusively, so nobody else can take it between
    // the choice and the use.
    for (int attempt = 0; attempt <= 32; ++attempt) {
        const QString uuid = jx_stringWithNewUUID();
        // Attempts 0 to 31 use the first four characters of a fresh identifier, and attempt 32
        // uses the whole identifier, so 33 names are tried in all.
        const QString random = attempt < 32 ? uuid.left(4) : uuid;
        const QString path = folder + QLatin1Char('/') + prefix + random + suffix;
        // O_EXCL makes creation fail with EEXIST when the name is taken, and O_NOFOLLOW does not
        // follow a link at the name. Mode 0600 limits the file to its owner. The descriptor is
        // closed at once because only the name is returned.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return QUrl::fromLocalFile(path);
        }
        // Only a taken name leads to another try; any other failure, such as missing permission,
        // ends the search at once.
        if (errno != EEXIST) {
            JXLogError("cannot create temporary file {}: {}", path,
                       JXFileError::fromErrno(errno, {}).localizedDescription());
            return {};
        }
    }
    JXLogError("no free temporary file name with prefix \"{}\"", prefix);
    return {};
}

QUrl jx_temporaryFileURLWithName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || unsafeNamePart(name)) {
        JXLogError("refused temporary file name \"{}\"", name);
        return {};
    }
    const QString folder = vorla::files::privateTemporaryDirectory();
    if (folder.isEmpty()) {
        JXLogError("no private temporary folder");
        return {};
    }
    // Nothing is created or checked for existence here; the name is only joined to the folder.
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + name);
}

QVariant jx_resourceValue(const QUrl& self, JXURLResourceKey key, JXFileError* error) {
    const QString path = localPath(self);
    if (path.isEmpty()) {
        setError(error, JXFileError(JXFileError::GeneralDomain, JXFileError::FileURLRequiredError,
                                    QStringLiteral("%1 is not a file URL").arg(self.toString())));
        return {};
    }
    // lstat rather than stat, so values describe a symbolic link itself and not its target. A
    // missing item fails here, and its errno becomes the error.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        setError(error, JXFileError::fromErrno(errno, path));
        return {};
    }
    switch (key) {
    case JXURLResourceKey::Name:
        return QFileInfo(path).fileName();
    case JXURLResourceKey::IsDirectory:
        return bool(S_ISDIR(st.st_mode));
    case JXURLResourceKey::IsRegularFile:
        return bool(S_ISREG(st.st_mode));
    case JXURLResourceKey::IsSymbolicLink:
        return bool(S_ISLNK(st.st_mode));
    case JXURLResourceKey::FileSize:
        // Any non-regular item (a folder, link or device) is refused with EISDIR's error.
        if (!S_ISREG(st.st_mode)) {
            setError(error, JXFileError::fromErrno(EISDIR, path));
            return {};
        }
        return quint64(st.st_size);
    case JXURLResourceKey::ContentModificationDate:
        // Whole seconds and nanoseconds become milliseconds, and the sub-millisecond rest is
        // dropped. For example, 1000 s and 999999999 ns give 1000999 ms.
        return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                              st.st_mtim.tv_nsec / 1000000);
    case JXURLResourceKey::TypeIdentifier: {
        // Folders, links and other special items are named without looking at their content. Only
        // regular files go to the identifier lookup, with public.data as the fallback.
        if (S_ISDIR(st.st_mode)) return QStringLiteral("public.folder");
        if (S_ISLNK(st.st_mode)) return QStringLiteral("public.symlink");
        if (!S_ISREG(st.st_mode)) return QStringLiteral("public.item");
        const QString identifier = vorla::uti::identifierForFile(path);
        return identifier.isEmpty() ? QStringLiteral("public.data") : identifier;
    }
    }
    // Reached only for a key value outside the enum.
    return {};
}

QList<QUrl> jx_sortedURLsFromURLs(const QList<QUrl>& urls, JXURLResourceKey key) {
    // Read once, so every unreadable URL gets the same value. For the date key, such URLs then
    // sort after items modified before now.
    const QVariant now = QDateTime::currentDateTime();
    QList<std::pair<QVariant, QUrl>> keyed;
    keyed.reserve(urls.size());
    for (const QUrl& url : urls) {
        QVariant value = jx_resourceValue(url, key);
        keyed.append({value.isValid() ? value : now, url});
    }
    // stable_sort keeps URLs with equal values in their input order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Values of one type compare by their own order; different types by type, which keeps
        // the comparison a strict weak order whatever the values are.
        if (a.first.metaType() != b.first.metaType())
            return a.first.metaType().id() < b.first.metaType().id();
        return QVariant::compare(a.first, b.first) == QPartialOrdering::Less;
    });
    QList<QUrl> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : keyed)
        sorted.append(entry.second);
    return sorted;
}

QUrl jx_URLByDeletingTrailingSlash(const QUrl& self) {
    QString text = self.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/'))) {
        const QString shorter = text.left(text.size() - 1);
        const QUrl candidate(shorter, QUrl::StrictMode);
        // Never cut into the scheme and authority, nor the root of a file URL.
        if (!candidate.isValid() || candidate.scheme() != self.scheme() || candidate.host() != self.host() ||
            (self.isLocalFile() && candidate.path().isEmpty()))
            break;
        text = shorter;
    }
    return QUrl(text, QUrl::StrictMode);
}

QString jx_getUTI(const QUrl& self, JXFileError* error) {
    const QVariant value = jx_resourceValue(self, JXURLResourceKey::TypeIdentifier, error);
    // An invalid variant gives a null QString, which is the failure value.
    return value.isValid() ? value.toString() : QString();
}

void jx_enumerateDirectoryContentsRecursively(const QUrl& self,
                                              const std::function<void(const QUrl& url, bool* stop)>& block) {
    const QString path = localPath(self);
    // Non-file URLs and an empty block do nothing.
    if (path.isEmpty() || !block) return;
    // Hidden includes dot files and System includes sockets and device entries. Links are reported
    // but not descended into, because FollowSymlinks is not given.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    bool stop = false;
    // stop is checked before each next item, so setting it ends the loop right after the current
    // call.
    while (!stop && it.hasNext()) {
        const QString item = it.next();
        block(QUrl::fromLocalFile(item), &stop);
    }
}

void jx_getAttributesIsUbiquitous(const QUrl& self, bool* isUbiquitous, bool* exists, bool* isDownloaded,
                                  bool* isUploaded, bool* isInConflict, quint64* fileSize) {
    // No cloud storage here: the is-ubiquitous value cannot be read, so the four cloud values
    // stay as the caller set them.
    Q_UNUSED(isUbiquitous);
    Q_UNUSED(isDownloaded);
    Q_UNUSED(isUploaded);
    Q_UNUSED(isInConflict);
    const QString path = localPath(self);
    // QFileInfo::exists follows links, so a dangling link reports false here.
    if (exists) *exists = !path.isEmpty() && QFileInfo::exists(path);
    if (fileSize) {
        // FileSize fails for non-regular items and missing paths, leaving *fileSize as the caller
        // set it.
        const QVariant size = jx_resourceValue(self, JXURLResourceKey::FileSize);
        if (size.isValid()) *fileSize = size.toULongLong();
    }
}

bool jx_isSymlink(const QUrl& self) {
    return jx_resourceValue(self, JXURLResourceKey::IsSymbolicLink).toBool();
}

bool jx_isExcludedFromBackup(const QUrl& self) {
    Q_UNUSED(self);
    return false;
}

bool jx_setExcludedFromBackup(const QUrl& self, bool excluded, JXFileError* error) {
    Q_UNUSED(self);
    Q_UNUSED(excluded);
    setError(error, JXFileError(JXFileError::GeneralDomain, JXFileError::FeatureUnsupportedError,
                                kUnsupportedDescription));
    return false;
}

bool jx_excludeFromBackup(const QUrl& self, JXFileError* error) {
    return jx_setExcludedFromBackup(self, true, error);
}

bool jx_writeDataAtomically(const QUrl& self, const QByteArray& data, JXFileError* error) {
    const QString path = localPath(self);
    if (path.isEmpty()) {
        setError(error, JXFileError(JXFileError::GeneralDomain, JXFileError::FileURLRequiredError,
                                    QStringLiteral("%1 is not a file URL").arg(self.toString())));
        return false;
    }
    QString reason;
    // The temporary file and rename are handled by writeFileAtomically; its reason text becomes
    // the error description.
    if (!vorla::files::writeFileAtomically(path, data, &reason)) {
        setError(error, JXFileError(JXFileError::GeneralDomain, JXFileError::FileWriteError, reason));
        return false;
    }
    return true;
}
