#pragma once
// File system services: a private temporary folder, exclusive temporary files, atomic
// writes and the standard folders of the user's session.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace vorla::files {

// Once per process: mkdtemp under $XDG_RUNTIME_DIR (else QDir::tempPath()), mode 0700; path without
// trailing slash. Empty when no folder could be made.
QString privateTemporaryDirectory();
// Removes this process's private folder when it exists and is empty (a later
// privateTemporaryDirectory() makes a new one).
void removePrivateTemporaryDirectoryIfEmpty();
// Removes, whole, the private folders ("vorla-" and six characters) that earlier runs left in the
// temporary folders: real folders (not links) of this user, not this process's own, whose entries
// have not changed for at least minimumAgeSeconds. Answers how many were removed.
int removeStalePrivateTemporaryDirectories(qint64 minimumAgeSeconds);
// O_EXCL create (mkstemps), descriptor closed; empty on failure; directory defaults to the private folder.
// The prefix and suffix must not contain '/'.
QString createExclusiveTemporaryFile(const QString& prefix, const QString& suffix,
                                     const QString& directory = {});
// Writes every byte to an open descriptor, retrying short and interrupted writes.
bool writeAllToDescriptor(int fd, const QByteArray& data);
// Flushes a folder's entries (new names, renames) to disk. Best effort: a folder that cannot be
// opened is passed over.
void syncFolder(const QString& folder);

// Temp file in the target folder, fsync, rename; old file untouched on failure.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Writes a file's content through a descriptor. It answers false (and sets *error) when it could not
// write everything; it must neither close the descriptor nor keep it.
using DescriptorWriter = std::function<bool(int fd, QString* error)>;
// The same atomic write with the content produced by `writer` straight into the temporary file (no
// copy of the whole file in memory): the temporary file gets the permissions of the file it replaces
// (or 0666 less the umask), is flushed to disk and renamed over the target only when the writer
// succeeded. When the writer fails, the temporary file is removed, the old file is untouched and
// *error is the writer's message ("cannot write <path>" when it gave none). An exception thrown by the
// writer is passed on, after the same clean-up.
bool writeFileAtomically(const QString& path, const DescriptorWriter& writer, QString* error = nullptr);

// ---- Safe replacement of a package (a folder written whole) ----
// The steps of writePackageSafely, in order, as its step hook sees them.
enum class PackageWriteStep {
    Staged,     // the new package is complete (every file flushed) in the staging folder beside the target
    Exchanged,  // the new package and the old one have been exchanged in one atomic rename
    MovedAside, // fallback: the old package has been renamed into the staging folder
    MovedIn,    // fallback: the new package has been renamed to the target
    Finished    // the staging folder (with the old package) is removed
};
struct PackageWriteOptions {
    // Use the fallback (rename the old aside, the new in) even where the file system exchanges.
    bool forceFallback = false;
    // Called after each step; answering false stops the write right there, leaving the files as a
    // kill at that moment would (tests use it to check what the next open or save finds).
    std::function<bool(PackageWriteStep step)> stepHook;
};
// Writes the package at path through `writer`, which must make the complete package at the path it
// is given (a fresh path in a staging folder ".<name>.saving-XXXXXX" beside the target, on the same
// file system, flushing every file). When path already holds a package, the new one is exchanged with
// it atomically (renameat2 RENAME_EXCHANGE); where the file system answers EINVAL or ENOSYS, the old
// one is renamed into the staging folder and the new one renamed in. Then the staging folder and the
// old package in it are removed. A kill at any moment leaves the old or the new package whole at path
// or, between the two renames of the fallback, the old one aside in the staging folder, which
// restorePackageLeftAside() puts back. Any failure leaves the old package as it was and answers false
// with *error set. The writer holds a lock (flock) on its staging folder until it is done; the staging
// folders in the same folder that no writer holds any more (left by writes that were killed) are
// cleared first, a package moved aside put back.
bool writePackageSafely(const QString& path, const std::function<bool(const QString& freshPath, QString* error)>& writer,
                        QString* error = nullptr, const PackageWriteOptions& options = {});
// When nothing is at path but a staging folder beside it holds the old package moved aside by an
// interrupted fallback write, renames it back to path and answers true. Otherwise changes nothing. A
// staging folder whose write is still running (its lock held) is not touched.
bool restorePackageLeftAside(const QString& path);

// ---- Temporaries of writes that never ended ----
// A write that is killed (SIGKILL, a crash, a power cut) leaves its temporary beside its target: the
// ".vorla-XXXXXX.tmp" file of an atomic write, or the staging folder of a package. While such a write
// runs it keeps a record of it in the folder given here: a small file naming the target and the
// temporary, locked (flock) by the writing process until the write ends. The kernel lets go of the
// lock when the process ends however it ends, so a record whose lock can be taken belongs to a write
// that will never finish. Empty (the default): nothing is recorded.
void setWriteRecordFolder(const QString& folder);
QString writeRecordFolder();
// Removes what the recorded writes of ended processes left: each one's temporary file or staging
// folder (a package an interrupted save moved aside goes back to its place first, and is never
// removed while that place is empty), then the record. The records and temporaries of writes still
// running (another instance saving) are left alone. Answers how many temporaries were removed.
int removeLeftoversOfEndedWrites();

// One write's record while the write runs: made (locked) before the temporary, so that a kill at any
// moment after the temporary exists leaves it recorded; removed when the record goes. Without a
// record folder, or when the record cannot be made, it does nothing (the write goes on unrecorded).
class WriteRecord {
public:
    explicit WriteRecord(const QString& target);
    ~WriteRecord();
    WriteRecord(const WriteRecord&) = delete;
    WriteRecord& operator=(const WriteRecord&) = delete;

    // The temporary the write makes beside its target, noted as soon as it exists.
    void setTemporary(const QString& temporary);

private:
    QString m_target;
    QString m_path;
    int m_fd = -1;
};

// Removes the file or folder tree at path, depth first. Symbolic links inside are removed, never
// followed. Nothing happens when path does not exist.
void removeTree(const QString& path);

enum class StandardFolder { Home, Desktop, Documents, Pictures, ApplicationSupport, Caches, Temporary };
// ApplicationSupport = QStandardPaths::GenericDataLocation ($XDG_DATA_HOME); Temporary =
// privateTemporaryDirectory().
QString standardFolder(StandardFolder which);

} // namespace vorla::files

namespace vorla {

// Natural order without regard to case: runs of digits compare by their value, other characters by
// their case-folded form, so "IMG_9" < "IMG_10" < "img_11". Names equal in that order (a case or a
// leading-zero difference) are ordered by their exact text, so the order is total and stable.
bool naturalLess(const QString& a, const QString& b);
// The paths in natural order (naturalLess on the whole text).
QStringList naturallySorted(QStringList paths);

} // namespace vorla
