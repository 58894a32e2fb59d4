#pragma once
// A reference to a resource file of a document: stored inside the document package (internal,
// storage type 0) or left outside it (external, storage type 1, the kind a new reference has).
//
// An internal resource lives at <documentPath>/<internalSubpath or ".">/<internalFilename>. Its
// names come from documents, so they are confined to the package: the file name must be one
// path component (not empty, ".", ".." and without "/"), the subpath relative without ".."
// components, and the file (or its folder, before it exists) must not lead out of the package
// through a symbolic link. A resource whose names break these rules does not resolve and is
// never written. External resources keep their outside paths by design: they are found through
// a file alias (JXFileAlias, which follows the file by its identity), the absolute path, then the
// path relative to the document package, as last anchored by updateExternalReferences.
//
// Archived under the class name "JXResource" with the keys "JX_sourceFilename",
// "JX_storageType", "JX_internalFilename", "JX_internalSubpath", "JX_externalAbsoluteFilename",
// "JX_externalRelativeFilename" (texts, absent when null) and "JX_externalAlias" (a JXFileAlias
// object); the document path is not archived. Reading refuses a storage type other than 0 and 1
// and values of the wrong type (the unarchiver's exception). One thread at a time.

#include "JXFileAlias.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class JXResource : public vorla::Archivable {
public:
    enum StorageType : qint32 { Internal = 0, External = 1 };

    // An external resource without paths.
    JXResource() = default;
    static std::shared_ptr<JXResource> resource();

    qint32 storageType() const { return m_storageType; }
    void setStorageType(qint32 storageType) { m_storageType = storageType; }
    // Absolute path of the file the resource came from.
    QString sourceFilename() const { return m_sourceFilename; }
    void setSourceFilename(const QString& path) { m_sourceFilename = path; }
    // Path of the document package (not archived).
    QString documentPath() const { return m_documentPath; }
    void setDocumentPath(const QString& path) { m_documentPath = path; }
    // File name inside the package.
    QString internalFilename() const { return m_internalFilename; }
    void setInternalFilename(const QString& name) { m_internalFilename = name; }
    // Folder inside the package; null means the package folder itself.
    QString internalSubpath() const { return m_internalSubpath; }
    void setInternalSubpath(const QString& subpath) { m_internalSubpath = subpath; }

    // The outside references as last anchored.
    QString externalAbsoluteFilename() const { return m_externalAbsoluteFilename; }
    QString externalRelativeFilename() const { return m_externalRelativeFilename; }
    std::shared_ptr<JXFileAlias> externalAlias() const { return m_externalAlias; }

    // <documentPath>/<internalSubpath or ".">/<internalFilename> for an internal resource with a
    // document path and an internal file name whose names stay inside the package; otherwise
    // null (names that would leave the package are logged as errors).
    QString absoluteInternalFilename() const;
    bool absoluteInternalFileExists() const;
    // The first existing of: the alias's current path, the absolute filename, the relative
    // filename joined to the document path. Null when none exists.
    QString absoluteExternalFilename() const;
    // External: absoluteExternalFilename. Internal: absoluteInternalFilename when the file
    // exists, else the error "Can't find resource at path: <path>" is logged. Still nothing and
    // a source file name set: the source file when it exists, else the error "Can't find
    // resource at path (2): <path>" is logged and the answer is null.
    QString absoluteFilename() const;

    // Copies the source file into the package at absoluteInternalFilename. Raises the exception
    // named "External resource cannot be copied into doc wrapper" for an external resource and
    // "Unknown document path" without a document path or internal file name (empty reasons).
    // Answers whether the copy was made: false when the source or the target is missing, when
    // they are the same, or when the copy fails (an existing target is not replaced).
    bool writeInternalResourceFileToDocument();
    // Re-anchors the outside references on the source file: the relative filename (when there is
    // a document path), the absolute filename and a new alias.
    void updateExternalReferences();
    // When absoluteFilename resolves, it becomes the source file name and the answer is true.
    bool reanchorSource();

    // The rules internal names must follow.
    static bool isValidInternalFilename(const QString& name);
    static bool isValidInternalSubpath(const QString& subpath); // null is valid (the package folder)

    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    // Makes the classes known to KeyedUnarchiver (done when the library loads; may be repeated).
    static void registerArchiveClass();

private:
    bool staysInsidePackage(const QString& path) const;

    qint32 m_storageType = External;
    QString m_sourceFilename;
    QString m_documentPath;
    QString m_internalFilename;
    QString m_internalSubpath;
    QString m_externalAbsoluteFilename;
    QString m_externalRelativeFilename;
    std::shared_ptr<JXFileAlias> m_externalAlias;
};
