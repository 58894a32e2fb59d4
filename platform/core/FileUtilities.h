#pragma once
// File system services: a private temporary folder, exclusive temporary files, atomic
// writes and the standard folders of the user's session.

#include <QByteArray>
#include <QString>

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

enum class StandardFolder { Home, Desktop, Documents, Pictures, ApplicationSupport, Caches, Temporary };
// ApplicationSupport = QStandardPaths::GenericDataLocation ($XDG_DATA_HOME); Temporary =
// privateTemporaryDirectory().
QString standardFolder(StandardFolder which);

} // namespace vorla::files
