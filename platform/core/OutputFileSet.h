#pragma once
// Output files written as one set, and the temporary files a signal must not leave behind.
//
// Every temporary file that is to become a user's file (the atomic writes of FileUtilities, the files
// of an OutputFileSet) is registered while it exists. A program calls startTerminationSignalThread()
// first thing in main(). SIGINT, SIGTERM and SIGHUP then get a handler whose only work is to write the
// signal's number to a pipe, and one dedicated thread reads that pipe: it removes the registered
// temporary files and ends the process with the signal's own status. The handler runs in whichever
// thread the kernel picks, so threads that a shared library started before main() (with an empty
// signal mask) are covered too. The threads the program starts afterwards inherit the signals blocked,
// so the kernel hands the signals to the dedicated thread rather than interrupting their work.

#include "platform/core/FileUtilities.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vorla::files {

// Temporary files to remove when a signal ends the process. Thread-safe.
void registerTemporaryFile(const QString& path);
void unregisterTemporaryFile(const QString& path);
// A new empty file ".vorla-XXXXXX.tmp" made exclusively in the folder and registered in the same step;
// empty when none could be made (errno says why).
QString createRegisteredTemporaryFile(const QString& folder);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (not of one the process was started ignoring,
// as under nohup), blocks them in the calling thread and starts the thread that ends the process on
// them. Call early in main(), before the program starts threads of its own; later calls do nothing.
// False when the thread could not be started (nothing is then changed).
bool startTerminationSignalThread();

// Files that are written together and appear together: each target gets a temporary file
// (".vorla-XXXXXX.tmp") in its own folder, which the caller writes; commit() renames them all into
// place, so the old files stay as they are until every new one is complete. A set that is not committed
// removes its temporary files when it is destroyed.
//
// The renames run with SIGINT, SIGTERM and SIGHUP blocked in the calling thread and while the signal
// thread is held off, so an interrupted run leaves all old files or all new ones. Only a signal that
// cannot be caught (SIGKILL, a power cut) between two renames can leave a mixed set.
class OutputFileSet {
public:
    OutputFileSet() = default;
    ~OutputFileSet();
    OutputFileSet(const OutputFileSet&) = delete;
    OutputFileSet& operator=(const OutputFileSet&) = delete;

    // A new, empty temporary file beside `target` with the permissions the target will have (those of
    // the file it replaces, else 0666 less the umask); empty (and *error) when none could be made.
    QString temporaryPathFor(const QString& target, QString* error = nullptr);
    // Renames every temporary file onto its target; false (and *error) when one rename fails (files
    // already renamed stay, the other temporary files are removed).
    bool commit(QString* error = nullptr);
    // Removes the temporary files; nothing is renamed.
    void discard();
    // The targets, in the order their temporary files were made.
    QStringList targets() const;

private:
    struct Entry {
        QString target;
        QString temporary;
        // Kept until the temporary file is renamed or removed (see setWriteRecordFolder).
        std::unique_ptr<WriteRecord> record;
    };
    std::vector<Entry> m_entries;
};

// The process's file-creation mask (umask), read without changing it.
unsigned fileCreationMask();

// Makes and removes a probe file in the folder: true when files can be created there, else false and
// *error says why ("<folder>: <reason>").
bool canCreateFilesIn(const QString& folder, QString* error = nullptr);

} // namespace vorla::files
