#pragma once
// URL extensions: standard folders as URLs, free names for new files, temporary files, trailing
// slashes, resource values of local files, recursive enumeration, and the cloud and backup
// attributes that other systems keep on files.
//
// URLs are QUrl values; file URLs name local paths. Folder URLs end in "/". Resource values
// describe the item at the URL itself: a symbolic link is not followed.

#include "JXFileError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

// Values of an item that can be read through jx_resourceValue.
enum class JXURLResourceKey {
    Name,                    // QString: the last path component
    IsDirectory,             // bool
    IsRegularFile,           // bool
    IsSymbolicLink,          // bool
    FileSize,                // quint64; regular files only
    ContentModificationDate, // QDateTime
    TypeIdentifier,          // QString: "public.folder", "public.symlink", the type of the file's
                             // extension, else "public.data" for files and "public.item" for others
};

// Standard folders; an empty URL when the system gives none.
// The process's private temporary folder (mode 0700, made once per process).
QUrl jx_temporaryDirectoryURL();
// The user's and the machine's applications folders (desktop entry folders).
QUrl jx_userApplicationsDirectoryURL();
QUrl jx_applicationsDirectoryURL();
QUrl jx_documentsDirectoryURL();
// "Inbox" inside the documents folder.
QUrl jx_documentsInboxDirectoryURL();
QUrl jx_applicationSupportDirectoryURL();
// The user's caches folder with symbolic links resolved; computed once per process.
QUrl jx_cachesDirectoryURL();

// A file URL naming nothing yet. *suffixAdded (when given) starts false. A URL that is not a
// local file URL is returned unchanged. For a directory the whole path is the base, otherwise the
// path without its extension; while something (also a dangling symbolic link) exists under the
// candidate, *suffixAdded becomes true and the candidate is "<base> <n>.<extension>" (or
// "<base> <n>") for n = 2, 3, ... So the first alternative of photo.jpg is "photo 2.jpg".
QUrl jx_nonExistingURLForFileURL(const QUrl& url, bool isDirectory, bool* suffixAdded = nullptr);

// A new empty file in the temporary folder, created exclusively (mode 0600), named
// "<prefix><random>.<extension>" (no prefix when empty, no ".<extension>" when empty). Up to 32
// attempts use four characters of a new unique identifier as the random part, then the whole
// identifier. Empty URL, with a logged error, when the names hold "/" or a NUL character or no
// file could be created.
QUrl jx_temporaryFileURLWithPrefix(const QString& prefix, const QString& extension);
// name inside the temporary folder (nothing is created). Empty URL, with a logged error, for a
// name that would leave the folder: empty, ".", "..", or holding "/" or a NUL character.
QUrl jx_temporaryFileURLWithName(const QString& name);

// The URLs sorted ascending by the key's value read from each; a URL whose value cannot be read
// counts as the current date. Values of different types are ordered by type, so the order is
// always well defined.
QList<QUrl> jx_sortedURLsFromURLs(const QList<QUrl>& urls, JXURLResourceKey key);

// The resource value of the item at a file URL; invalid (and *error set) when the URL is no
// local file URL or nothing exists there, or the value does not apply (FileSize of a folder).
QVariant jx_resourceValue(const QUrl& self, JXURLResourceKey key, JXFileError* error = nullptr);

// The absolute string with every trailing "/" removed, made into a URL again; the root folder of
// a file URL keeps its "/".
QUrl jx_URLByDeletingTrailingSlash(const QUrl& self);

// The type identifier of the item; a null string on failure (error filled).
QString jx_getUTI(const QUrl& self, JXFileError* error = nullptr);

// Calls block for every item below the folder (the whole subtree, hidden items included,
// symbolic links not followed, unreadable folders skipped); setting *stop ends the enumeration.
void jx_enumerateDirectoryContentsRecursively(const QUrl& self,
                                              const std::function<void(const QUrl& url, bool* stop)>& block);

// Each out value is written only when given. exists: true when the URL is a local file URL and
// something exists at its path. The cloud values (isUbiquitous, isDownloaded, isUploaded,
// isInConflict) are left untouched: this system keeps no files in cloud storage. fileSize: the
// size of a regular file, whether or not exists is asked.
void jx_getAttributesIsUbiquitous(const QUrl& self, bool* isUbiquitous, bool* exists, bool* isDownloaded,
                                  bool* isUploaded, bool* isInConflict, quint64* fileSize);

// Whether the item is a symbolic link; false when it cannot be read.
bool jx_isSymlink(const QUrl& self);

// The backup exclusion attribute does not exist on this system: jx_isExcludedFromBackup answers
// false, and setting it answers false with an error of the general domain, code 3328
// (FeatureUnsupportedError), "The API is not supported on this version of OSX.".
bool jx_isExcludedFromBackup(const QUrl& self);
bool jx_setExcludedFromBackup(const QUrl& self, bool excluded, JXFileError* error = nullptr);
bool jx_excludeFromBackup(const QUrl& self, JXFileError* error = nullptr);

// Writes data to the file URL through a temporary file in the same folder that is renamed into
// place when complete: a failed write leaves the old file untouched and answers false.
bool jx_writeDataAtomically(const QUrl& self, const QByteArray& data, JXFileError* error = nullptr);
