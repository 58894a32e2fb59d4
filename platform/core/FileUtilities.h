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
// O_EXCL create (mkstemps), descriptor closed; empty on failure; directory defaults to the private folder.
// The prefix and suffix must not contain '/'.
QString createExclusiveTemporaryFile(const QString& prefix, const QString& suffix,
                                     const QString& directory = {});
// Writes every byte to an open descriptor, retrying short and interrupted writes.
bool writeAllToDescriptor(int fd, const QByteArray& data);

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
