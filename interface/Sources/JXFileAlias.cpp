/*
 * Records a file by absolute path, optional relative path and its stat device and inode numbers,
 * then finds it again later. aliasWithPath captures the identity with stat. resolvedPath first
 * tries the candidate paths by identity, then scans their folders and the base folder one level
 * deep, then falls back to any candidate that still exists. The keyed archive validates both paths
 * when reading, and a once_flag makes registration repeatable.
 */
#include "JXFileAlias.h"

#include "NSString+QuorBase.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include <mutex>

namespace {

const QString kPathKey = QStringLiteral("JXFileAlias_path");
const QString kRelativePathKey = QStringLiteral("JXFileAlias_relativePath");
const QString kDeviceKey = QStringLiteral("JXFileAlias_device");
const QString kInodeKey = QStringLiteral("JXFileAlias_inode");

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
};

// stat follows symbolic links, so the identity recorded is that of the target. The answer is
// false, with *identity left untouched, for an empty path or a failed stat.
bool identityOf(const QString& path, Identity* identity) {
    if (path.isEmpty()) return false;
    struct stat info {};
    // encodeName converts the path to the local file-system encoding that stat expects.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
    identity->device = quint64(info.st_dev);
    identity->inode = quint64(info.st_ino);
    return true;
}

bool exists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString joined(const QString& folder, const QString& relative) {
    if (folder.isEmpty() || relative.isEmpty()) return QString();
    // Avoids a doubled slash: both "/docs/" and "/docs" joined with "f.txt" give "/docs/f.txt". An
    // empty side gives a null QString, which resolvedPath skips as a candidate.
    return folder.endsWith(QLatin1Char('/')) ? folder + relative : folder + QLatin1Char('/') + relative;
}

[[maybe_unused]] const bool registeredFileAlias = [] {
    JXFileAlias::registerArchiveClass();
    return true;
}();

} // namespace

std::shared_ptr<JXFileAlias> JXFileAlias::aliasWithPath(const QString& path, const QString& baseFolder) {
    if (path.isEmpty()) return nullptr;
    // absoluteFilePath resolves a relative path against the current working folder; it does not
    // resolve symbolic links.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    Identity identity;
    if (!identityOf(absolute, &identity)) return nullptr;
    auto alias = std::make_shared<JXFileAlias>();
    alias->m_path = absolute;
    if (!baseFolder.isEmpty()) alias->m_relativePath = jx_relativePathFrom(absolute, baseFolder);
    alias->m_device = identity.device;
    alias->m_inode = identity.inode;
    return alias;
}

bool JXFileAlias::hasIdentityOf(const QString& path) const {
    Identity identity;
    // An inode of 0 counts as no identity, so such an alias matches nothing here and only the
    // final existence check can find it.
    return hasIdentity() && identityOf(path, &identity) && identity.device == m_device &&
           identity.inode == m_inode;
}

QString JXFileAlias::resolvedPath(const QString& baseFolder) const {
    QStringList candidates;
    if (!m_path.isEmpty()) candidates << m_path;
    const QString relative = joined(baseFolder, m_relativePath);
    if (!relative.isEmpty()) candidates << relative;

    for (const QString& candidate : std::as_const(candidates))
        if (hasIdentityOf(candidate)) return candidate;

    if (hasIdentity()) {
        QStringList folders;
        for (const QString& candidate : std::as_const(candidates))
            folders << QFileInfo(candidate).absolutePath();
        if (!baseFolder.isEmpty()) folders << QFileInfo(baseFolder).absoluteFilePath();
        folders.removeDuplicates();
        for (const QString& folder : std::as_const(folders)) {
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            // Without the Subdirectories flag the iterator stays at one level. Each folder stops
            // after 10000 entries, so a match past that point in a folder is not found.
            for (int n = 0; n < maximumEntriesSearched && it.hasNext(); ++n) {
                const QString entry = it.next();
                if (hasIdentityOf(entry)) return entry;
            }
        }
    }

    for (const QString& candidate : std::as_const(candidates))
        if (exists(candidate)) return candidate;
    return QString();
}

QString JXFileAlias::archiveClassName() const {
    return QStringLiteral("JXFileAlias");
}

void JXFileAlias::encode(vorla::KeyedArchiver& archiver) const {
    archiver.encodeString(m_path, kPathKey);
    if (!m_relativePath.isEmpty()) archiver.encodeString(m_relativePath, kRelativePathKey);
    // The casts here and in decode go through the same 64-bit pattern, so values above the signed
    // maximum come back unchanged.
    archiver.encodeInt64(qint64(m_device), kDeviceKey);
    archiver.encodeInt64(qint64(m_inode), kInodeKey);
}

void JXFileAlias::decode(vorla::KeyedUnarchiver& unarchiver) {
    const QString path = unarchiver.decodeString(kPathKey);
    const QString relative = unarchiver.decodeString(kRelativePathKey);
    // Both paths are checked before any field is assigned.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        vorla::KeyedUnarchiver::fail(QStringLiteral("file alias without an absolute path"));
    if (!relative.isEmpty() && QDir::isAbsolutePath(relative))
        vorla::KeyedUnarchiver::fail(QStringLiteral("file alias with an absolute relative path"));
    m_path = path;
    m_relativePath = relative;
    m_device = quint64(unarchiver.decodeInt64(kDeviceKey));
    m_inode = quint64(unarchiver.decodeInt64(kInodeKey));
}

void JXFileAlias::registerArchiveClass() {
    static std::once_flag once;
    // call_once makes repeated calls harmless, so the static initializer and any other caller can
    // both register the class.
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("JXFileAlias"),
                                              [] { return std::make_shared<JXFileAlias>(); });
    });
}
