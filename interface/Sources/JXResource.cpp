/*
 * Resolves, copies and archives one resource reference. absoluteInternalFilename checks the names
 * with isValidInternalFilename and isValidInternalSubpath, then the real path with
 * staysInsidePackage. absoluteExternalFilename tries the outside references, and absoluteFilename
 * picks between the two by storage type and falls back to the source file. The document path must
 * be set before anything relative to the package resolves, since decoding never restores it.
 */
#include "JXResource.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

const QString kSourceFilenameKey = QStringLiteral("JX_sourceFilename");
const QString kStorageTypeKey = QStringLiteral("JX_storageType");
const QString kInternalFilenameKey = QStringLiteral("JX_internalFilename");
const QString kInternalSubpathKey = QStringLiteral("JX_internalSubpath");
const QString kExternalAbsoluteFilenameKey = QStringLiteral("JX_externalAbsoluteFilename");
const QString kExternalRelativeFilenameKey = QStringLiteral("JX_externalRelativeFilename");
const QString kExternalAliasKey = QStringLiteral("JX_externalAlias");

// Runs registerArchiveClass when this file's globals are initialized, so the class name is known
// before any archive is read.
[[maybe_unused]] const bool registeredResource = (JXResource::registerArchiveClass(), true);

bool resourceFileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString orNull(const QString& path) {
    // Used only in log messages, so a null path shows as "(null)" instead of nothing.
    return path.isNull() ? QStringLiteral("(null)") : path;
}

void encodeIfSet(vorla::KeyedArchiver& archiver, const QString& value, const QString& key) {
    if (!value.isNull()) archiver.encodeString(value, key);
}

// A missing or empty text reads as null.
QString decodeText(vorla::KeyedUnarchiver& unarchiver, const QString& key) {
    const QString value = unarchiver.decodeString(key);
    // Together with encodeIfSet this means an empty text written to an archive comes back null,
    // while a null one was never written.
    return value.isEmpty() ? QString() : value;
}

bool isInside(const QString& canonicalPath, const QString& canonicalFolder) {
    // Compares by prefix with a trailing slash so that a sibling sharing a prefix is outside: for
    // the folder /a/doc.pkg, the path /a/doc.pkg2/x fails while /a/doc.pkg/x passes.
    return canonicalPath == canonicalFolder ||
           canonicalPath.startsWith(canonicalFolder.endsWith(QLatin1Char('/'))
                                        ? canonicalFolder
                                        : canonicalFolder + QLatin1Char('/'));
}

} // namespace

std::shared_ptr<JXResource> JXResource::resource() {
    return std::make_shared<JXResource>();
}

bool JXResource::isValidInternalFilename(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool JXResource::isValidInternalSubpath(const QString& subpath) {
    if (subpath.isNull()) return true;
    if (subpath.isEmpty() || subpath.startsWith(QLatin1Char('/')) || subpath.contains(QChar(0))) return false;
    const QStringList components = subpath.split(QLatin1Char('/'));
    // Empty components from doubled slashes and "." components are accepted; only ".." climbs out,
    // so it alone is refused: "images/../../x" fails on its second component.
    for (const QString& component : components)
        if (component == QLatin1String("..")) return false;
    return true;
}

// Symbolic links inside the package must not lead out of it: the deepest existing part of the
// path must resolve inside the package's own real path.
bool JXResource::staysInsidePackage(const QString& path) const {
    const QString package = QFileInfo(m_documentPath).canonicalFilePath();
    if (package.isEmpty()) return true; // no package on disk: nothing there can lead out
    QFileInfo info(path);
    // Walks up to the deepest existing part, so a file not yet written is judged by its folder:
    // for <package>/./sub/new.png without new.png, sub is checked. A dangling link stops the walk
    // because it is a link although it does not exist.
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath()) return true;
        info = QFileInfo(parent);
    }
    const QString real = info.canonicalFilePath();
    if (real.isEmpty()) return false; // a dangling link
    return isInside(real, package);
}

QString JXResource::absoluteInternalFilename() const {
    if (m_storageType != Internal || m_documentPath.isEmpty() || m_internalFilename.isEmpty())
        return QString();
    // The names are checked on every resolution, since the setters and decode accept any text.
    if (!isValidInternalFilename(m_internalFilename) || !isValidInternalSubpath(m_internalSubpath)) {
        JXLogError("refused internal resource name outside the document package: \"{}\" in \"{}\"",
                   m_internalFilename, orNull(m_internalSubpath));
        return QString();
    }
    // A null subpath yields a "." component, as in /d/A.pkg/./img.png for the file img.png.
    const QString folder = m_internalSubpath.isNull() ? QStringLiteral(".") : m_internalSubpath;
    const QString path = m_documentPath + QLatin1Char('/') + folder + QLatin1Char('/') + m_internalFilename;
    if (!staysInsidePackage(path)) {
        JXLogError("refused internal resource that leads out of the document package: {}", path);
        return QString();
    }
    return path;
}

bool JXResource::absoluteInternalFileExists() const {
    return resourceFileExists(absoluteInternalFilename());
}

QString JXResource::absoluteExternalFilename() const {
    // The alias comes first, so a file moved since it was anchored is still found; an alias path
    // that does not exist falls through to the stored paths.
    if (m_externalAlias) {
        const QString path = m_externalAlias->resolvedPath(m_documentPath);
        if (resourceFileExists(path)) return path;
    }
    // A stored absolute filename that is actually relative is skipped here, leaving only the
    // relative filename to resolve.
    if (QDir::isAbsolutePath(m_externalAbsoluteFilename) && resourceFileExists(m_externalAbsoluteFilename))
        return m_externalAbsoluteFilename;
    if (!m_documentPath.isEmpty() && !m_externalRelativeFilename.isEmpty()) {
        const QString path = m_documentPath + QLatin1Char('/') + m_externalRelativeFilename;
        if (resourceFileExists(path)) return path;
    }
    return QString();
}

QString JXResource::absoluteFilename() const {
    QString result;
    // Any storage type other than Internal is handled as external, and a missing external file is
    // not logged here.
    if (m_storageType != Internal) {
        result = absoluteExternalFilename();
    } else {
        const QString internal = absoluteInternalFilename();
        if (resourceFileExists(internal))
            result = internal;
        else
            JXLogError("Can't find resource at path: {}", orNull(internal));
    }
    // The source file is a fallback only when nothing resolved; a resolved path is answered even
    // when a source file is set.
    if (result.isNull() && !m_sourceFilename.isEmpty()) {
        if (resourceFileExists(m_sourceFilename)) return m_sourceFilename;
        JXLogError("Can't find resource at path (2): {}", m_sourceFilename);
        return QString();
    }
    return result;
}

bool JXResource::writeInternalResourceFileToDocument() {
    if (m_storageType != Internal)
        throw vorla::Exception(QStringLiteral("External resource cannot be copied into doc wrapper"),
                               QString());
    if (m_documentPath.isEmpty() || m_internalFilename.isEmpty())
        throw vorla::Exception(QStringLiteral("Unknown document path"), QString());
    const QString target = absoluteInternalFilename();
    // Names that fail the package checks give an empty target, so the answer is false rather than
    // an exception; source and target are compared as texts, not as resolved files.
    if (m_sourceFilename.isEmpty() || target.isEmpty() || m_sourceFilename == target) return false;
    return QFile::copy(m_sourceFilename, target);
}

void JXResource::updateExternalReferences() {
    // Cleared first so that, without a document path, an outdated relative path is not kept.
    m_externalRelativeFilename = QString();
    if (!m_documentPath.isEmpty() && !m_sourceFilename.isEmpty())
        m_externalRelativeFilename = jx_relativePathFrom(m_sourceFilename, m_documentPath);
    m_externalAbsoluteFilename = m_sourceFilename;
    m_externalAlias = JXFileAlias::aliasWithPath(m_sourceFilename, m_documentPath);
}

bool JXResource::reanchorSource() {
    const QString path = absoluteFilename();
    // Nothing changes when nothing resolves; after success the source fallback of absoluteFilename
    // points at the file just found.
    if (path.isEmpty()) return false;
    m_sourceFilename = path;
    return true;
}

QString JXResource::archiveClassName() const {
    return QStringLiteral("JXResource");
}

void JXResource::encode(vorla::KeyedArchiver& archiver) const {
    encodeIfSet(archiver, m_sourceFilename, kSourceFilenameKey);
    archiver.encodeInt32(m_storageType, kStorageTypeKey);
    encodeIfSet(archiver, m_internalFilename, kInternalFilenameKey);
    encodeIfSet(archiver, m_internalSubpath, kInternalSubpathKey);
    encodeIfSet(archiver, m_externalAbsoluteFilename, kExternalAbsoluteFilenameKey);
    encodeIfSet(archiver, m_externalRelativeFilename, kExternalRelativeFilenameKey);
    archiver.encodeObject(m_externalAlias, kExternalAliasKey);
}

void JXResource::decode(vorla::KeyedUnarchiver& unarchiver) {
    const qint32 storageType = unarchiver.decodeInt32(kStorageTypeKey);
    // Checked before any field is assigned.
    if (storageType != Internal && storageType != External)
        vorla::KeyedUnarchiver::fail(
            QStringLiteral("resource storage type %1 is neither 0 nor 1").arg(storageType));
    m_storageType = storageType;
    m_sourceFilename = decodeText(unarchiver, kSourceFilenameKey);
    m_internalFilename = decodeText(unarchiver, kInternalFilenameKey);
    m_internalSubpath = decodeText(unarchiver, kInternalSubpathKey);
    m_externalAbsoluteFilename = decodeText(unarchiver, kExternalAbsoluteFilenameKey);
    m_externalRelativeFilename = decodeText(unarchiver, kExternalRelativeFilenameKey);
    // The allowed class list names only JXFileAlias.
    m_externalAlias =
        unarchiver.decodeObjectOfClass<JXFileAlias>(kExternalAliasKey, {QStringLiteral("JXFileAlias")});
}

void JXResource::registerArchiveClass() {
    static std::once_flag once;
    // JXFileAlias is registered first because a resource archives an alias inside it; call_once
    // turns later calls into no-ops.
    std::call_once(once, [] {
        JXFileAlias::registerArchiveClass();
        vorla::KeyedUnarchiver::registerClass(QStringLiteral("JXResource"),
                                              [] { return std::make_shared<JXResource>(); });
    });
}
