/*
 * Builds, reads and writes a tree of regular files and folders. A file node holds either bytes in
 * memory or a source path, and the source is opened only when regularFileContents, regularFileSize
 * or writeNode needs it. readFromPath walks a folder recursively and keeps only regular files and
 * folders. writeToPath refuses a path that already exists, then writeNode creates each folder
 * before its children and each file exclusively, syncing both. If any step fails, the partly
 * written tree is passed to files::removeTree.
 */
#include "platform/core/FileWrapper.h"

#include "platform/core/ErrorText.h"
#include "platform/core/FileUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorla {

namespace {

using errortext::errnoText;
using errortext::native;
using errortext::setError;

// Copies every byte of the open descriptor `from` into `to`.
bool copyDescriptor(int from, int to) {
    // A 64 KiB stack buffer, so a large source is copied in pieces rather than loaded whole.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            // A read interrupted by a signal is retried. Any other error leaves errno set for the
            // caller's message.
            if (errno == EINTR) continue;
            return false;
        }
        // fromRawData wraps the buffer without copying it; the buffer is only overwritten by the
        // next read, after this write has returned.
        if (!files::writeAllToDescriptor(to, QByteArray::fromRawData(buffer, qsizetype(got)))) return false;
    }
}

} // namespace

std::shared_ptr<FileWrapper> FileWrapper::regularFile(QByteArray contents, const QString& preferredFilename) {
    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::RegularFile));
    wrapper->m_contents = std::move(contents);
    wrapper->m_contentsInMemory = true;
    wrapper->m_preferredFilename = preferredFilename;
    return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::regularFileWithContentsOfPath(const QString& sourcePath,
                                                                        const QString& preferredFilename) {
    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::RegularFile));
    wrapper->m_sourcePath = sourcePath;
    // An empty preferred name falls back to the source's last component, e.g. "/a/b/photo.jpg"
    // gives "photo.jpg".
    wrapper->m_preferredFilename = preferredFilename.isEmpty() ? QFileInfo(sourcePath).fileName() : preferredFilename;
    return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::directory(Children children, const QString& preferredFilename) {
    // The whole map is checked first, so one bad name or null child yields nullptr rather than a
    // partly built directory.
    for (const auto& [name, child] : children)
        if (!isValidChildName(name) || !child) return nullptr;
    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::Directory));
    wrapper->m_children = std::move(children);
    wrapper->m_preferredFilename = preferredFilename;
    return wrapper;
}

std::shared_ptr<FileWrapper> FileWrapper::readFromPath(const QString& path, QString* error) {
    struct stat st {};
    // stat follows links, so a link given as the path itself is read as its target; only entries
    // below it are screened with lstat. An empty path is reported as ENOENT because stat was not
    // called and errno would be stale.
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, errnoText(path.isEmpty() ? ENOENT : errno)));
        return nullptr;
    }
    // cleanPath drops trailing and doubled separators, e.g. "docs//pkg/" becomes "docs/pkg", so
    // the name below is "pkg" and not empty.
    QString cleaned = QDir::cleanPath(path);
    const QString name = QFileInfo(cleaned).fileName();
    if (S_ISREG(st.st_mode)) {
        auto wrapper = regularFileWithContentsOfPath(cleaned, name);
        return wrapper;
    }
    if (!S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("cannot read %1: neither a file nor a folder").arg(path));
        return nullptr;
    }
    DIR* dir = ::opendir(native(cleaned).constData());
    if (!dir) {
        setError(error, QStringLiteral("cannot list %1: %2").arg(path, errnoText(errno)));
        return nullptr;
    }
    // Names are collected and the handle closed before recursing, so only one DIR handle is open
    // at any depth.
    QStringList names;
    while (dirent* entry = ::readdir(dir)) {
        const QString child = QFile::decodeName(entry->d_name);
        // readdir lists "." and ".." too; following them would recurse into this folder or its
        // parent.
        if (child != QLatin1String(".") && child != QLatin1String("..")) names << child;
    }
    ::closedir(dir);

    std::shared_ptr<FileWrapper> wrapper(new FileWrapper(Kind::Directory));
    wrapper->m_preferredFilename = name;
    wrapper->m_sourcePath = cleaned;
    for (const QString& child : names) {
        if (!isValidChildName(child)) continue;
        const QString childPath = cleaned + QLatin1Char('/') + child;
        struct stat cst {};
        // Links and special files are left out: a package never leads the reader elsewhere.
        if (::lstat(native(childPath).constData(), &cst) != 0) continue;
        // lstat does not follow links, so a symbolic link is dropped here even when it points to a
        // file.
        if (!S_ISREG(cst.st_mode) && !S_ISDIR(cst.st_mode)) continue;
        // One unreadable descendant fails the whole read, and its message is passed up.
        auto node = readFromPath(childPath, error);
        if (!node) return nullptr;
        wrapper->m_children.emplace(child, std::move(node));
    }
    return wrapper;
}

bool FileWrapper::isValidChildName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QByteArray FileWrapper::regularFileContents(QString* error) const {
    if (!isRegularFile()) {
        setError(error, QStringLiteral("%1 is a folder, not a file").arg(m_preferredFilename));
        return {};
    }
    // A lazy file is read anew on each call, so later changes to the source show up.
    if (m_contentsInMemory) return m_contents;
    QFile file(m_sourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(m_sourcePath, file.errorString()));
        return {};
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(m_sourcePath, file.errorString()));
        return {};
    }
    return data;
}

qint64 FileWrapper::regularFileSize() const {
    if (!isRegularFile()) return -1;
    if (m_contentsInMemory) return m_contents.size();
    const QFileInfo info(m_sourcePath);
    // A missing source gives -1, not 0, so an empty file and a lost one stay distinct.
    return info.exists() ? info.size() : -1;
}

std::shared_ptr<FileWrapper> FileWrapper::fileWrapper(const QString& name) const {
    const auto it = m_children.find(name);
    return it == m_children.end() ? nullptr : it->second;
}

QStringList FileWrapper::childNames() const {
    QStringList names;
    for (const auto& entry : m_children) names << entry.first;
    return names;
}

bool FileWrapper::addFileWrapper(const QString& name, std::shared_ptr<FileWrapper> child) {
    if (m_children.count(name)) return false;
    return setFileWrapper(name, std::move(child));
}

bool FileWrapper::setFileWrapper(const QString& name, std::shared_ptr<FileWrapper> child) {
    // Only direct self-insertion is refused; the same wrapper may still sit in several
    // directories.
    if (!isDirectory() || !child || !isValidChildName(name) || child.get() == this) return false;
    m_children[name] = std::move(child);
    return true;
}

bool FileWrapper::addRegularFile(const QString& name, const QByteArray& contents) {
    return addFileWrapper(name, regularFile(contents, name));
}

void FileWrapper::removeFileWrapper(const QString& name) { m_children.erase(name); }

bool FileWrapper::writeToPath(const QString& path, QString* error) const {
    struct stat st {};
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no path to write to"));
        return false;
    }
    // lstat, so even a dangling symbolic link at the path counts as existing.
    if (::lstat(native(path).constData(), &st) == 0) {
        setError(error, QStringLiteral("cannot write %1: it exists").arg(path));
        return false;
    }
    if (writeNode(path, error)) return true;
    // The path did not exist beforehand, so this removes only what writeNode created.
    files::removeTree(path);
    return false;
}

bool FileWrapper::writeNode(const QString& path, QString* error) const {
    if (isDirectory()) {
        if (::mkdir(native(path).constData(), 0777) != 0) {
            setError(error, QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno)));
            return false;
        }
        // Children are written in map key order, and the first failure stops the walk and supplies
        // the reported message.
        for (const auto& [name, child] : m_children)
            if (!child->writeNode(path + QLatin1Char('/') + name, error)) return false;
        // The folder's entries reach the disk with it.
        files::syncFolder(path);
        return true;
    }

    // O_EXCL fails if the name already exists, even as a link, so nothing outside the new tree is
    // written through.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno)));
        return false;
    }
    bool ok = true;
    // Each message is built right after the failing call, while errno still describes it, and is
    // reported only after close has run.
    QString failure;
    if (m_contentsInMemory) {
        ok = files::writeAllToDescriptor(fd, m_contents);
        if (!ok) failure = QStringLiteral("cannot write %1: %2").arg(path, errnoText(errno));
    } else {
        const int source = ::open(native(m_sourcePath).constData(), O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            ok = false;
            failure = QStringLiteral("cannot read %1: %2").arg(m_sourcePath, errnoText(errno));
        } else {
            ok = copyDescriptor(source, fd);
            if (!ok) failure = QStringLiteral("cannot copy %1 to %2: %3").arg(m_sourcePath, path, errnoText(errno));
            ::close(source);
        }
    }
    // When fsync succeeds, the bytes are on stable storage and not only in the page cache.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        failure = QStringLiteral("cannot write %1: %2").arg(path, errnoText(errno));
    }
    // close runs even after a failure so the descriptor is never leaked. Its error replaces the
    // message only when nothing failed earlier, which keeps the first cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = QStringLiteral("cannot write %1: %2").arg(path, errnoText(errno));
    }
    if (!ok) setError(error, failure);
    return ok;
}

} // namespace vorla
