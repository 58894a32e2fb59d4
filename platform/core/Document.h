#pragma once
// A document: the contents of one file (a package folder for Vorla), its undo history, whether
// it has unsaved changes, and the ways it is read, saved, autosaved, reverted and closed.
//
// Subclasses supply the contents: readFromFileWrapper() restores the document from a file tree
// (a package) and fileWrapperOfType() builds the tree to write. Everything else (where the file
// is, which of the save operations writes where, the temporary copy and swap that keeps the old
// file whole until the new one is complete, the change count, the untitled names, autosaving)
// is done here. Each step is virtual so a subclass can add to it and call the base.
//
// Change count and edited state. updateChangeCount(Done) counts one change, Undone takes one
// back, Redone counts one again, Cleared forgets them all (after a save or revert). The
// document is edited while the count is not zero. The undo manager's steps count by
// themselves: a recorded step is a change done, an undo a change undone, a redo a change redone.
// A subclass that ignores changes (a document driven by another program) overrides
// updateChangeCount() and does nothing.
//
// Saving. saveToURL(url, type, operation) is the one way to write:
//  - Save and SaveAs: the document's file becomes url, the change count is cleared, and the
//    untitled autosave copy (if any) and the saved version kept for url (if any) are deleted;
//    SaveAs to another file also puts the saved version kept for the file left behind back
//    there (that file is then what the user saved) and deletes it;
//  - SaveTo: a copy; nothing about the document changes;
//  - AutosaveInPlace: like Save, onto the document's own file, but the version the user saved
//    is kept aside first (see "The saved version" below) and stays kept;
//  - AutosaveElsewhere: a copy in autosaveDirectory(), remembered as autosavedContentsURL().
// It calls writeSafelyToURL(), which writes the new contents next to the target (through
// writeToURL(), which calls fileWrapperOfType()) and only then swaps it into place: a failure at
// any point leaves the old file as it was and answers false with a message in *error.
//
// Autosave. Each change (done, undone, redone) restarts a delayed call on Clock::current():
// autosavingDelay() after the last change an edited document autosaves. The delay is zero (no
// autosave) for a document on its own, such as a batch job's headless one; a DocumentController
// that takes the document sets DefaultAutosavingDelay (30 s) unless the document was given a
// delay of its own with setAutosavingDelay(). It autosaves in place when it has a file and autosavesInPlace() answers true;
// otherwise (untitled, or not in place) into a copy in autosaveDirectory(), which is
// <XDG data home>/<executable name>/Autosave, made private (mode 0700). That copy is deleted
// when the document is saved to a file of its own or closed; one left behind by a crash is
// found again with DocumentController::autosaveLeftovers().
//
// The saved version. A document that autosaves in place would lose, at its first autosave after
// an explicit save, the version of its file the user saved. So, before that autosave writes, the
// file is kept aside once as the document's saved version: a copy in savedVersionDirectory() whose
// name is derived from the file's path (savedVersionPathForFile), so that the document finds it
// again when the file is reopened. The copy is made of hard links to the file's members where the
// file system allows (the package writer replaces every member by a new file and never rewrites
// one in place, so a link keeps the old bytes), of copies otherwise, and is renamed into place only
// when complete. While it exists the file differs from what the user saved: the window marks the
// document (differsFromSavedVersion()) and revertToSaved() puts the copy back at the file's path
// (through the same swap as a save) and reads the document from it. The copy is deleted when the
// document is saved explicitly onto that file (Save, Save As), reverted, or closed with "Don't
// Save" (put back first); a document closed without a question (the program ending) keeps it for
// the next opening. Like an autosaved copy, it is guarded by a lock (flock on ".<copy name>.lock"
// beside it) that the document holds while it uses the copy; a copy whose lock another running
// instance holds is that instance's to keep, revert to or delete.
// Beside the copy, ".<copy name>.record" names the file it was kept for and the identity (device
// and inode) of the package the last autosave in place wrote there: every safe write swaps in a
// new package, so another identity means the file was written since by something else (a save of
// another instance, a package put in its place) and the copy no longer is its saved version.
// The record says "pending" while an autosave is under way (a crash then leaves it undecided).
// Copies nobody needs go: at Save As, the file left behind gets its saved version back and the
// copy goes; removeUnneededSavedVersions() (at start) removes the copies whose file is gone or
// was written since; a document that opens a file whose copy is out of date removes it.
//
// Names. displayName() is the name given with setDisplayName(); else the file's name without
// its extension ("Shot.vorladoc" -> "Shot"); else "Untitled", "Untitled 2", ...: the lowest
// number no other untitled document of the process holds, taken when the name is first asked
// and given back when the document gets a file or is destroyed.
//
// Closing. canClose() asks, for a document that differs from the version the user saved (edited,
// or autosaved in place since the last save: what the window marks), the process-wide close
// question (setCloseQuestion(); the widget layer installs one that shows "Save" / "Don't Save" /
// "Cancel"); without a question such a document is kept open. "Don't Save" puts the saved version
// back at the file's path, as Revert to Saved does, before the document may close, so that the
// changes are really given up; when that fails the document stays open
// (discardingChangesFailed()). close() ends the document:
// the autosave copy is deleted, pending autosave is cancelled, and aboutToClose() then closed()
// are emitted (its window controllers close their windows, the document controller lets it go).
//
// Windows. The core layer knows no widgets: window controllers (platform/ui) attach themselves
// with addWindowController() and follow the signals windowTitleNeedsUpdate(), showWindowsRequested()
// and aboutToClose(). A headless document has none and the signals go nowhere.
//
// Threads and ownership. A document belongs to the thread that made it (the main thread for a
// windowed one, a worker's for a headless one) and is used only there; its delayed autosave runs
// on that thread's event loop. It owns its undo manager. A document opened by a
// DocumentController is owned by it (QObject child) until closed; otherwise its creator owns it.
// The close question and the untitled-number registry are process-wide and locked.

#include "platform/core/FileUtilities.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace vorla {

class DelayedCall;
class FileWrapper;
class UndoManager;

class Document : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl fileURL READ fileURL WRITE setFileURL NOTIFY fileURLChanged)
    Q_PROPERTY(QString fileType READ fileType WRITE setFileType NOTIFY fileTypeChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(bool documentEdited READ isDocumentEdited NOTIFY documentEditedChanged)
    Q_PROPERTY(QUrl autosavedContentsURL READ autosavedContentsURL NOTIFY autosavedContentsURLChanged)

public:
    // The type of Vorla's document packages and its file name extension.
    static inline const QString DefaultType = QStringLiteral("com.fenwarde.vorla.document");
    static inline const QString DefaultExtension = QStringLiteral("vorladoc");
    static constexpr std::chrono::milliseconds DefaultAutosavingDelay{30000};

    enum class ChangeKind { Done, Undone, Redone, Cleared };
    Q_ENUM(ChangeKind)
    enum class SaveOperation { Save, SaveAs, SaveTo, AutosaveInPlace, AutosaveElsewhere };
    Q_ENUM(SaveOperation)
    enum class CloseAnswer { Save, DontSave, Cancel };
    Q_ENUM(CloseAnswer)

    // The answer to the close question. For Save of an untitled document, saveURL is where to
    // save it (empty: the question could not get one, treated as Cancel).
    using CloseReply = std::function<void(CloseAnswer answer, const QUrl& saveURL)>;
    // Asks whether to save an edited document before it closes, and answers through reply, at
    // once or later (from a window-modal dialog).
    using CloseQuestion = std::function<void(Document& document, CloseReply reply)>;

    // An untitled document of DefaultType.
    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    UndoManager* undoManager() const { return m_undoManager.get(); }

    // ---- Change count
    virtual void updateChangeCount(ChangeKind change);
    bool isDocumentEdited() const { return m_changeCount != 0; }
    int changeCount() const { return m_changeCount; }
    // Changes since the last save or autosave.
    bool hasUnautosavedChanges() const { return m_unautosavedChanges; }

    // ---- File, type and name
    QUrl fileURL() const { return m_fileURL; }
    // A local file URL, or empty for untitled. Gives back the untitled number.
    virtual void setFileURL(const QUrl& url);
    QString fileType() const { return m_fileType; }
    void setFileType(const QString& type);
    // The modification date of the file when it was last read or written (Clock::current()).
    QDateTime fileModificationDate() const { return m_fileModificationDate; }
    void setFileModificationDate(const QDateTime& date) { m_fileModificationDate = date; }
    virtual QString displayName() const;
    // An explicit name; empty goes back to the rule above.
    void setDisplayName(const QString& name);
    // The extension files of type are written with ("vorladoc" for DefaultType); empty when the
    // type is unknown.
    static QString fileNameExtensionForType(const QString& type);

    // ---- Reading
    // Reads url's file tree (FileWrapper::readFromPath) and hands it to readFromFileWrapper().
    // Does not change fileURL(): the caller does (loadFromURL, revert).
    virtual bool readFromURL(const QUrl& url, const QString& type, QString* error = nullptr);
    // Restores the document from the tree. The base answers false ("cannot read documents of
    // type ...").
    virtual bool readFromFileWrapper(const FileWrapper& wrapper, const QString& type, QString* error = nullptr);
    // Opening: readFromURL(), then the document's file is url (type, modification date), the
    // change count is cleared and the undo history forgotten.
    bool loadFromURL(const QUrl& url, const QString& type, QString* error = nullptr);

    // ---- Writing
    // The tree to write. The base answers nullptr ("cannot write documents of type ...").
    virtual std::shared_ptr<FileWrapper> fileWrapperOfType(const QString& type, QString* error = nullptr);
    // Writes the contents at url, which does not exist yet (fileWrapperOfType + writeToPath).
    virtual bool writeToURL(const QUrl& url, const QString& type, SaveOperation operation,
                            const QUrl& originalContentsURL, QString* error = nullptr);
    // Writes through a temporary sibling of url and swaps it into place; the old file (or
    // package) survives any failure.
    virtual bool writeSafelyToURL(const QUrl& url, const QString& type, SaveOperation operation,
                                  QString* error = nullptr);
    // How writeSafelyToURL() replaces the old file (files::writePackageSafely): tests force the
    // fallback or stop the write after a step.
    void setPackageWriteOptions(const files::PackageWriteOptions& options) { m_packageWriteOptions = options; }
    // The one way to save (see the header comment). Emits saved() on success.
    virtual bool saveToURL(const QUrl& url, const QString& type, SaveOperation operation, QString* error = nullptr);
    // Save onto the document's file; false ("has no file") when untitled.
    bool save(QString* error = nullptr);
    bool saveAs(const QUrl& url, QString* error = nullptr);
    bool saveTo(const QUrl& url, QString* error = nullptr);

    // ---- Reverting
    // Re-reads url (readFromURL) and, when that worked, forgets the undo history and clears the
    // change count: the document is the file's state, unedited.
    virtual bool revertToContentsOfURL(const QUrl& url, const QString& type, QString* error = nullptr);
    // Reverts to the version of its file the user saved: the kept saved version put back at the
    // file's path (see the header comment) and read, or, when none is kept, the file as it is;
    // false ("has no file") when untitled. A failure leaves the document as it was; the kept copy
    // goes only once the document has been read from it.
    bool revertToSaved(QString* error = nullptr);

    // ---- The saved version (see the header comment)
    // <XDG data home>/<executable name>/Versions; with create, made private (mode 0700).
    static QString savedVersionDirectory(bool create = false);
    // Where the saved version of the file at filePath is kept: "<name>-<digest of the absolute
    // path>.<extension>" in savedVersionDirectory().
    static QString savedVersionPathForFile(const QString& filePath);
    // Whether the document keeps a saved version of its file (its file then differs from it).
    bool hasSavedVersion() const { return !m_savedVersionPath.isEmpty(); }
    QString savedVersionPath() const { return m_savedVersionPath; }
    // Edited, or autosaved in place since the user last saved: what Revert to Saved would undo.
    bool differsFromSavedVersion() const { return isDocumentEdited() || hasSavedVersion(); }
    // Removes the kept saved versions that no file needs any more (see the header comment): the
    // file is gone (a file on a removable volume that is not mounted now is not taken for gone),
    // or it was written since its last autosave in place. Copies another running instance holds,
    // and copies without a record, are left. Answers how many went.
    static int removeUnneededSavedVersions();

    // ---- Autosave
    // Whether autosave writes onto the document's own file. The base answers false.
    virtual bool autosavesInPlace() const;
    std::chrono::milliseconds autosavingDelay() const { return m_autosavingDelay; }
    // Zero (or less) turns autosave off and cancels a pending one.
    void setAutosavingDelay(std::chrono::milliseconds delay);
    // Whether setAutosavingDelay() was called (a document controller then keeps that delay).
    bool hasOwnAutosavingDelay() const { return m_ownAutosavingDelay; }
    bool isAutosaveScheduled() const;
    // Autosaves now when there are unautosaved changes (see the header comment); true when there
    // was nothing to do.
    bool autosave(QString* error = nullptr);
    // Where the last autosave elsewhere went; empty when none.
    QUrl autosavedContentsURL() const { return m_autosavedContentsURL; }
    // Adopts a copy (a leftover reopened by the document controller); it is then this document's
    // copy, deleted on save or close.
    void setAutosavedContentsURL(const QUrl& url);
    // <XDG data home>/<executable name>/Autosave. With create, the folder is made (mode 0700, its
    // mode corrected when it exists); empty when it cannot be made.
    static QString autosaveDirectory(bool create = false);
    // Copies in the autosave folder are shared by every running instance of the program. The
    // document that owns a copy holds an exclusive lock (flock) on the hidden file
    // ".<copy name>.lock" beside it from the moment it claims the name until the copy is deleted
    // or the document goes (a killed process lets go with it). A held copy is live work of some
    // instance: it is neither offered again nor deleted by another.
    static QString autosaveLockPath(const QString& copyPath);
    // Whether some open document, of this process or another, holds the copy's lock.
    static bool isAutosavedCopyHeld(const QString& copyPath);
    // Whether this document holds the lock of its autosaved copy.
    bool holdsAutosaveLock() const { return m_autosaveLockFd >= 0; }

    // ---- Closing
    static void setCloseQuestion(CloseQuestion question); // empty: none
    static CloseQuestion closeQuestion();
    // Answers through completion (at once or later) whether the document may close: true when it
    // does not differ from the version the user saved; otherwise the close question decides (Save:
    // true only when the save worked; Don't Save: true once the saved version, if one is kept, is
    // back at the file; Cancel or no question: false).
    virtual void canClose(std::function<void(bool shouldClose)> completion);
    // Ends the document (see the header comment). Later calls do nothing.
    virtual void close();
    bool isClosed() const { return m_closed; }

    // ---- Windows
    // Subclasses that show windows make their window controllers here; the base makes none.
    virtual void makeWindowControllers();
    // Asks the window controllers to show their windows (showWindowsRequested()).
    virtual void showWindows();
    // Asks the window controllers to retitle their windows (windowTitleNeedsUpdate()).
    void synchronizeWindowTitleWithDocumentName();
    // Window controllers, not owned; one destroyed is removed by itself.
    void addWindowController(QObject* controller);
    void removeWindowController(QObject* controller);
    QList<QObject*> windowControllers() const;

signals:
    void fileURLChanged();
    void fileTypeChanged();
    void displayNameChanged();
    void documentEditedChanged(bool edited);
    void autosavedContentsURLChanged();
    // hasSavedVersion() changed.
    void savedVersionChanged();
    void saved(vorla::Document::SaveOperation operation, const QUrl& url);
    // A save of any kind failed; message says why (the old file is untouched).
    void saveFailed(vorla::Document::SaveOperation operation, const QString& message);
    // A scheduled autosave failed; the document stays edited and tries again after the next change.
    void autosaveFailed(const QString& message);
    // "Don't Save" could not put the saved version back; message says why. The document stays
    // open and unchanged.
    void discardingChangesFailed(const QString& message);
    void windowTitleNeedsUpdate();
    void showWindowsRequested();
    void aboutToClose();
    void closed();

private:
    void scheduleAutosave();
    void cancelAutosave();
    void removeAutosavedCopy();
    void releaseUntitledNumber();
    QString untitledAutosaveTarget(QString* error, bool* reserved);
    // Takes the lock of the copy at path (letting go of any other); false when another holds it.
    bool holdAutosaveLock(const QString& path);
    // Lets go of the lock; with removeFile, the lock file goes too (its copy is gone).
    void releaseAutosaveLock(bool removeFile);
    // Keeps the file's present contents as the saved version, unless one is kept already (or the
    // file is gone, or another instance keeps it); *made tells whether this call made the copy.
    // False with *error when the copy could not be made.
    bool keepSavedVersion(bool* made, QString* error);
    // Takes up the saved version kept for the document's file, if there is one and no other
    // instance holds it; one whose file was written since is removed instead.
    void adoptSavedVersion();
    // Lets go of the saved version; with remove, the copy, its record and its lock file are deleted.
    void releaseSavedVersion(bool remove);
    // Puts the kept saved version back at the document's file (the same safe swap as a save); the
    // copy stays. False with *error when it is gone or cannot be put back (the file is unchanged).
    bool putBackSavedVersion(QString* error);
    // Writes the record of the kept saved version (see the header comment) for the file as it is
    // now; pending while an autosave writes the file.
    void recordSavedVersion(bool pending);
    // Save As to url: the file left behind gets its kept saved version back, which then goes (see
    // the header comment). Nothing when url is the same file.
    void giveBackSavedVersionOfFileLeft(const QUrl& url);
    // "Don't Save": the kept saved version put back at the file and deleted; true when the
    // document may close.
    bool discardChangesSinceSave();

    std::unique_ptr<UndoManager> m_undoManager;
    files::PackageWriteOptions m_packageWriteOptions;
    QUrl m_fileURL;
    QString m_fileType;
    QDateTime m_fileModificationDate;
    QString m_explicitDisplayName;
    mutable int m_untitledNumber = 0; // 0: none taken
    int m_changeCount = 0;
    bool m_unautosavedChanges = false;
    bool m_closed = false;
    QUrl m_autosavedContentsURL;
    int m_autosaveLockFd = -1;     // the held lock file; -1 when none
    QString m_autosaveLockedCopy; // the copy that lock guards
    QString m_savedVersionPath;    // the kept saved version; empty when none
    int m_savedVersionLockFd = -1; // its held lock; -1 when none
    std::chrono::milliseconds m_autosavingDelay{0};
    bool m_ownAutosavingDelay = false;
    std::shared_ptr<DelayedCall> m_autosaveCall;
    QList<QObject*> m_windowControllers;
};

} // namespace vorla
