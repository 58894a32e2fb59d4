// The document: names, change count, the save operations and their safe write, revert,
// autosave (in place, and into the private folder for untitled documents, removed on save or
// close), the close question, and the file trees documents read and write.

#include "NoteDocument.h"

#include "platform/core/Document.h"
#include "platform/core/FileWrapper.h"
#include "platform/core/UndoManager.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorla;
using namespace vorla::test;
using namespace std::chrono_literals;

namespace {

// Returns the permission bits of path, masked to 0777 so type bits are dropped, or -1 if stat
// fails. It is compared against 0700 below.
int folderMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Entries a failed save might leave beside its target.
QStringList stagingLeftovers(const QString& folder) {
    // Matches hidden entries named like ".X.saving-Y", which is what a staged save would leave
    // beside its target. The tests expect none after either failure or success.
    return QDir(folder).entryList({QStringLiteral(".*.saving-*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

// Untitled documents take the lowest free number, and the first has none. A document that gets a
// file gives its number back. A file's display name is its last path part without the final
// extension.
TEST_F(DocumentFixture, UntitledNamesTakeTheLowestFreeNumberAndFilesTheirNameWithoutExtension) {
    auto a = std::make_unique<Document>();
    auto b = std::make_unique<Document>();
    auto c = std::make_unique<Document>();
    EXPECT_EQ(a->displayName(), "Untitled");
    EXPECT_EQ(b->displayName(), "Untitled 2");
    EXPECT_EQ(c->displayName(), "Untitled 3");
    // Asking again does not renumber: a keeps "Untitled" after b and c took 2 and 3.
    EXPECT_EQ(a->displayName(), "Untitled"); // kept once taken

    // Freeing b frees number 2, so the next untitled document gets "Untitled 2", not 4.
    b.reset();
    Document d;
    EXPECT_EQ(d.displayName(), "Untitled 2");

    QSignalSpy renamed(a.get(), &Document::displayNameChanged);
    a->setFileURL(scratchURL("Shot.vorladoc"));
    EXPECT_EQ(a->displayName(), "Shot");
    EXPECT_EQ(renamed.count(), 1);
    Document e; // a gave its number back
    EXPECT_EQ(e.displayName(), "Untitled");

    const struct {
        const char* file;
        const char* name;
    } files[] = {{"a.b.vorladoc", "a.b"}, {"Garden", "Garden"}, {"Bracket.vorladoc/", "Bracket"}};
    for (const auto& row : files) {
        Document named;
        named.setFileURL(scratchURL(row.file));
        EXPECT_EQ(named.displayName(), row.name) << row.file;
    }
    Document explicitName;
    // An explicit display name overrides the untitled numbering.
    explicitName.setDisplayName("From the host");
    EXPECT_EQ(explicitName.displayName(), "From the host");
    EXPECT_EQ(Document::fileNameExtensionForType(Document::DefaultType), "vorladoc");
    EXPECT_EQ(explicitName.fileType(), "com.fenwarde.vorla.document");
}

// Undo steps and explicit changes both move the change count. The document is edited whenever the
// count is non-zero.
TEST_F(DocumentFixture, UndoStepsAndExplicitChangesCountTowardsTheEditedState) {
    NoteDocument doc;
    QSignalSpy edited(&doc, &Document::documentEditedChanged);
    doc.edit("one");
    // edit opens an undo group that closes when the current event ends, so the change only counts
    // after processEvents.
    EXPECT_FALSE(doc.isDocumentEdited()); // the step closes at the end of the event
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc.isDocumentEdited());
    doc.undoManager()->undo();
    EXPECT_EQ(doc.text, "");
    EXPECT_FALSE(doc.isDocumentEdited());
    doc.undoManager()->redo();
    EXPECT_EQ(doc.text, "one");
    EXPECT_TRUE(doc.isDocumentEdited());
    doc.updateChangeCount(Document::ChangeKind::Done);
    // Trace: redo brings the count back to 1, and Done adds 1, giving 2.
    EXPECT_EQ(doc.changeCount(), 2);
    doc.updateChangeCount(Document::ChangeKind::Cleared);
    EXPECT_FALSE(doc.isDocumentEdited());
    // Cleared also leaves nothing waiting for an autosave.
    EXPECT_FALSE(doc.hasUnautosavedChanges());
    // Four flips: processEvents (edited), undo (clean), redo (edited), Cleared (clean). The Done
    // at 2 changed the count but not the edited state, so it emitted nothing.
    ASSERT_EQ(edited.count(), 4); // edited, clean, edited, clean
    EXPECT_EQ(edited.at(3).at(0).toBool(), false);
}

// save needs a file URL. saveTo writes a copy without moving the document. saveAs moves the
// document and clears its edited state. A later save writes to the new file and leaves the copy
// alone.
TEST_F(DocumentFixture, SaveOperationsMoveTheDocumentOrOnlyWriteACopy) {
    NoteDocument doc;
    doc.text = "first";
    doc.updateChangeCount(Document::ChangeKind::Done);

    QString error;
    EXPECT_FALSE(doc.save(&error)); // untitled: nowhere to save
    EXPECT_FALSE(error.isEmpty());

    // The spy starts after the failed save. The three signals it counts are SaveTo, SaveAs and
    // Save, in that order.
    QSignalSpy saved(&doc, &Document::saved);
    ASSERT_TRUE(doc.saveTo(scratchURL("Copy.vorladoc"), &error)) << error.toStdString();
    EXPECT_TRUE(doc.fileURL().isEmpty());
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_EQ(readNotePackage(scratch("Copy.vorladoc")), "first");

    ASSERT_TRUE(doc.saveAs(scratchURL("Mine.vorladoc"), &error)) << error.toStdString();
    EXPECT_EQ(doc.fileURL(), scratchURL("Mine.vorladoc"));
    EXPECT_EQ(doc.displayName(), "Mine");
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_EQ(readNotePackage(scratch("Mine.vorladoc")), "first");
    // The file's modification date is recorded after saveAs.
    EXPECT_TRUE(doc.fileModificationDate().isValid());

    doc.text = "second";
    doc.updateChangeCount(Document::ChangeKind::Done);
    ASSERT_TRUE(doc.save(&error));
    EXPECT_EQ(readNotePackage(scratch("Mine.vorladoc")), "second");
    EXPECT_EQ(readNotePackage(scratch("Copy.vorladoc")), "first");
    ASSERT_EQ(saved.count(), 3);
    EXPECT_EQ(saved.at(0).at(0).value<Document::SaveOperation>(), Document::SaveOperation::SaveTo);
    EXPECT_EQ(saved.at(2).at(0).value<Document::SaveOperation>(), Document::SaveOperation::Save);
}

// A save builds the new tree beside the package and only then swaps it in. A failure during
// building or writing leaves the old package, including extra files, untouched.
TEST_F(DocumentFixture, ASaveReplacesTheOldPackageWholeOrNotAtAll) {
    const QString path = scratch("Kept.vorladoc");
    writeNotePackage(path, "old");
    QFile stale(path + "/stale.txt");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    NoteDocument doc;
    ASSERT_TRUE(doc.loadFromURL(QUrl::fromLocalFile(path), Document::DefaultType));
    EXPECT_EQ(doc.text, "old");

    // Failures while building or while writing the new contents leave the old package whole.
    for (auto fault : {NoteDocument::WriteFault::NoContents, NoteDocument::WriteFault::MissingSource}) {
        doc.fault = fault;
        doc.text = "new";
        doc.updateChangeCount(Document::ChangeKind::Done);
        // The spy is made inside the loop, so each failed attempt is counted on its own.
        QSignalSpy failed(&doc, &Document::saveFailed);
        QString error;
        EXPECT_FALSE(doc.save(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(failed.count(), 1);
        EXPECT_TRUE(doc.isDocumentEdited());
        EXPECT_EQ(readNotePackage(path), "old");
        EXPECT_TRUE(QFileInfo::exists(path + "/stale.txt"));
        // scratch("") is the package's parent folder, where a staged tree would sit.
        EXPECT_TRUE(stagingLeftovers(scratch("")).isEmpty());
    }
    doc.fault = NoteDocument::WriteFault::None;
    ASSERT_TRUE(doc.save());
    EXPECT_EQ(readNotePackage(path), "new");
    // On success, the stale file that only the old tree had is gone.
    EXPECT_FALSE(QFileInfo::exists(path + "/stale.txt")); // the package is the new tree, not a merge
    EXPECT_TRUE(stagingLeftovers(scratch("")).isEmpty());
}

// Each of these is refused with a message and no file URL set: a missing path, a plain file, and
// an empty folder.
TEST_F(DocumentFixture, ReadingRefusesWhatIsNotItsPackage) {
    QFile plain(scratch("plain.vorladoc"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("text");
    plain.close();
    ASSERT_TRUE(QDir().mkpath(scratch("empty.vorladoc")));

    const char* paths[] = {"missing.vorladoc", "plain.vorladoc", "empty.vorladoc"};
    for (const char* name : paths) {
        NoteDocument doc;
        QString error;
        EXPECT_FALSE(doc.loadFromURL(scratchURL(name), Document::DefaultType, &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
        EXPECT_TRUE(doc.fileURL().isEmpty()) << name;
    }
    NoteDocument doc;
    QString error;
    // A non-local URL is refused.
    EXPECT_FALSE(doc.loadFromURL(QUrl("https://example.org/a.vorladoc"), Document::DefaultType, &error));
    // The base Document neither reads nor writes contents, so its load fails and its failed saveAs
    // leaves no file.
    Document base; // reads and writes nothing of its own
    writeNotePackage(scratch("n.vorladoc"), "x");
    EXPECT_FALSE(base.loadFromURL(scratchURL("n.vorladoc"), Document::DefaultType, &error));
    EXPECT_FALSE(base.saveAs(scratchURL("b.vorladoc"), &error));
    EXPECT_FALSE(QFileInfo::exists(scratch("b.vorladoc")));
}

// A successful revert reloads the file, clears the edited state and empties the undo stack.
TEST_F(DocumentFixture, RevertGoesBackToTheFilesStateUnedited) {
    NoteDocument doc;
    doc.text = "saved";
    ASSERT_TRUE(doc.saveAs(scratchURL("Revert.vorladoc")));
    doc.edit("changed");
    QCoreApplication::processEvents();
    ASSERT_TRUE(doc.isDocumentEdited());

    QString error;
    ASSERT_TRUE(doc.revertToSaved(&error)) << error.toStdString();
    EXPECT_EQ(doc.text, "saved");
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.undoManager()->canUndo());

    // A file gone since: nothing changes, the edits are kept.
    doc.edit("again");
    QCoreApplication::processEvents();
    // With the file gone, revert fails and keeps the text, the edited state and the undo history.
    ASSERT_TRUE(QDir(scratch("Revert.vorladoc")).removeRecursively());
    EXPECT_FALSE(doc.revertToSaved(&error));
    EXPECT_EQ(doc.text, "again");
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_TRUE(doc.undoManager()->canUndo());

    NoteDocument untitled;
    // An untitled document has no file to go back to.
    EXPECT_FALSE(untitled.revertToSaved(&error));
}

// The wait is 30 s from the last change. Change at 0 s, change again at 20 s, nothing by 49 s,
// autosave at 50 s.
TEST_F(DocumentFixture, AnUntitledDocumentAutosavesIntoThePrivateFolderAfterItsLastChange) {
    auto doc = std::make_unique<NoteDocument>();
    doc->setAutosavingDelay(Document::DefaultAutosavingDelay);
    doc->text = "draft";
    doc->updateChangeCount(Document::ChangeKind::Done);
    clock.advance(20s);
    doc->text = "draft 2";
    doc->updateChangeCount(Document::ChangeKind::Done); // restarts the wait
    clock.advance(29s);
    EXPECT_TRUE(doc->autosavedContentsURL().isEmpty());
    EXPECT_TRUE(doc->isAutosaveScheduled());

    QSignalSpy saved(doc.get(), &Document::saved);
    clock.advance(1s);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).value<Document::SaveOperation>(), Document::SaveOperation::AutosaveElsewhere);
    const QString folder = Document::autosaveDirectory();
    // The autosave folder is <data home>/<program file name>/Autosave, created with owner-only
    // 0700 permissions.
    EXPECT_EQ(folder, dataHome() + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + "/Autosave");
    EXPECT_EQ(folderMode(folder), 0700);
    const QString copy = doc->autosavedContentsURL().toLocalFile();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), folder);
    EXPECT_EQ(readNotePackage(copy), "draft 2");
    EXPECT_TRUE(doc->isDocumentEdited()); // an autosave elsewhere is not a save
    EXPECT_TRUE(doc->fileURL().isEmpty());
    // The document stays edited, but the autosave copy now holds all its changes.
    EXPECT_FALSE(doc->hasUnautosavedChanges());

    // Later autosaves rewrite the same copy; an autosave with nothing new writes nothing.
    doc->text = "draft 3";
    doc->updateChangeCount(Document::ChangeKind::Done);
    clock.advance(30s);
    EXPECT_EQ(readNotePackage(copy), "draft 3");
    EXPECT_EQ(autosavedCopies().size(), 1);
    // Two saves so far: the first autosave and the one for "draft 3". A manual autosave with
    // nothing new succeeds but writes and emits nothing, so the count stays 2.
    EXPECT_TRUE(doc->autosave());
    EXPECT_EQ(saved.count(), 2);

    // Saved to a file of its own: the copy goes.
    ASSERT_TRUE(doc->saveAs(scratchURL("Keep.vorladoc")));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(doc->autosavedContentsURL().isEmpty());
    EXPECT_TRUE(autosavedCopies().isEmpty());

    // Closed unsaved: the copy goes too.
    auto other = std::make_unique<NoteDocument>();
    other->setAutosavingDelay(Document::DefaultAutosavingDelay);
    other->text = "scratch";
    other->updateChangeCount(Document::ChangeKind::Done);
    clock.advance(30s);
    const QString otherCopy = other->autosavedContentsURL().toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(otherCopy));
    QSignalSpy closed(other.get(), &Document::closed);
    // Closing emits closed once, deletes the copy and cancels any pending autosave. Later changes
    // schedule nothing.
    other->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(otherCopy));
    EXPECT_FALSE(other->isAutosaveScheduled());
    other->updateChangeCount(Document::ChangeKind::Done); // a closed document schedules nothing
    EXPECT_FALSE(other->isAutosaveScheduled());
}

// A document with a file autosaves into that file only when inPlace is set, which also clears its
// edited state. Otherwise it leaves the file alone and writes a copy into the autosave folder,
// removed on close.
TEST_F(DocumentFixture, ADocumentWithAFileAutosavesInPlaceOnlyWhenItSaysSo) {
    for (bool inPlace : {true, false}) {
        const QString path = scratch(inPlace ? "InPlace.vorladoc" : "Elsewhere.vorladoc");
        writeNotePackage(path, "on disk");
        NoteDocument doc;
        doc.setAutosavingDelay(Document::DefaultAutosavingDelay);
        doc.inPlace = inPlace;
        ASSERT_TRUE(doc.loadFromURL(QUrl::fromLocalFile(path), Document::DefaultType));
        doc.text = "edited";
        doc.updateChangeCount(Document::ChangeKind::Done);
        clock.advance(30s);
        if (inPlace) {
            EXPECT_EQ(readNotePackage(path), "edited");
            EXPECT_FALSE(doc.isDocumentEdited());
            EXPECT_TRUE(autosavedCopies().isEmpty());
        } else {
            EXPECT_EQ(readNotePackage(path), "on disk");
            EXPECT_TRUE(doc.isDocumentEdited());
            EXPECT_EQ(readNotePackage(doc.autosavedContentsURL().toLocalFile()), "edited");
            doc.close();
            EXPECT_TRUE(autosavedCopies().isEmpty());
        }
    }
}

TEST_F(DocumentFixture, AFailedAutosaveKeepsTheDocumentEditedAndOnlyDocumentsWithADelayAutosave) {
    // The place of the program's data folder is taken by a file: no autosave folder can be made.
    const QString programFolder = dataHome() + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A plain file where the program's data folder should be makes creating the Autosave folder
    // below it fail.
    QFile blocker(programFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    NoteDocument doc;
    doc.setAutosavingDelay(Document::DefaultAutosavingDelay);
    QSignalSpy failed(&doc, &Document::autosaveFailed);
    doc.text = "precious";
    doc.updateChangeCount(Document::ChangeKind::Done);
    clock.advance(30s);
    // One autosaveFailed signal. The edits stay in memory, marked as edited and unautosaved.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_TRUE(doc.hasUnautosavedChanges());
    EXPECT_EQ(doc.text, "precious");

    ASSERT_TRUE(QFile::remove(programFolder));
    // A document on its own (a batch job's) autosaves nothing until given a delay; changes made
    // before then are autosaved after it.
    NoteDocument standalone;
    // A delay of 0 means no autosave. A change made before a delay is set is still autosaved one
    // delay after the delay is set.
    EXPECT_EQ(standalone.autosavingDelay(), 0ms);
    standalone.updateChangeCount(Document::ChangeKind::Done);
    EXPECT_FALSE(standalone.isAutosaveScheduled());
    clock.advance(60s);
    EXPECT_TRUE(standalone.autosavedContentsURL().isEmpty());
    standalone.setAutosavingDelay(Document::DefaultAutosavingDelay);
    clock.advance(30s);
    EXPECT_FALSE(standalone.autosavedContentsURL().isEmpty());
    standalone.close();

    NoteDocument quiet;
    quiet.setAutosavingDelay(Document::DefaultAutosavingDelay);
    quiet.updateChangeCount(Document::ChangeKind::Done);
    EXPECT_TRUE(quiet.isAutosaveScheduled());
    // Setting the delay back to 0 cancels an autosave already waiting.
    quiet.setAutosavingDelay(0ms);
    EXPECT_FALSE(quiet.isAutosaveScheduled());
    clock.advance(60s);
    EXPECT_TRUE(quiet.autosavedContentsURL().isEmpty());
}

// Each row sets up a document, an optional answer and a possible write fault. It then checks
// whether canClose agreed, whether the question was asked, and whether "after" reached the file.
TEST_F(DocumentFixture, TheCloseQuestionDecidesForEditedDocumentsOnly) {
    struct Row {
        const char* name;
        bool edited;
        bool hasFile;
        std::optional<Document::CloseAnswer> answer; // nullopt: no question installed
        bool giveURL;
        NoteDocument::WriteFault fault;
        bool expectClose;
        bool expectAsked;
        bool expectSaved;
    };
    using A = Document::CloseAnswer;
    using F = NoteDocument::WriteFault;
    // Rules the rows check: an unedited document closes unasked; without a hook an edited one
    // refuses; Save on an untitled document needs a URL in the reply; a failed save refuses.
    const Row rows[] = {
        {"unedited", false, true, A::Cancel, false, F::None, true, false, false},
        {"no question", true, true, std::nullopt, false, F::None, false, false, false},
        {"cancel", true, true, A::Cancel, false, F::None, false, true, false},
        {"don't save", true, true, A::DontSave, false, F::None, true, true, false},
        {"save", true, true, A::Save, false, F::None, true, true, true},
        {"save untitled", true, false, A::Save, true, F::None, true, true, true},
        {"save untitled, no place", true, false, A::Save, false, F::None, false, true, false},
        {"save fails", true, true, A::Save, false, F::NoContents, false, true, false},
    };
    for (const Row& row : rows) {
        // Each row uses its own path, named after the row. For untitled rows nothing exists there
        // until a save writes it.
        const QString path = scratch(QString("%1.vorladoc").arg(row.name));
        NoteDocument doc;
        if (row.hasFile) {
            writeNotePackage(path, "before");
            ASSERT_TRUE(doc.loadFromURL(QUrl::fromLocalFile(path), Document::DefaultType));
        }
        if (row.edited) {
            doc.text = "after";
            doc.updateChangeCount(Document::ChangeKind::Done);
        }
        doc.fault = row.fault;
        int asked = 0;
        if (row.answer)
            Document::setCloseQuestion([&](Document& which, Document::CloseReply reply) {
                EXPECT_EQ(&which, &doc);
                ++asked;
                reply(*row.answer, row.giveURL ? QUrl::fromLocalFile(path) : QUrl());
            });
        std::optional<bool> result;
        doc.canClose([&](bool shouldClose) { result = shouldClose; });
        // The hook is cleared after every row, so the "no question" row really runs with none
        // installed.
        Document::setCloseQuestion({});
        ASSERT_TRUE(result.has_value()) << row.name;
        EXPECT_EQ(*result, row.expectClose) << row.name;
        EXPECT_EQ(asked, row.expectAsked ? 1 : 0) << row.name;
        EXPECT_EQ(readNotePackage(path) == "after", row.expectSaved) << row.name;
        if (row.expectSaved) {
            EXPECT_FALSE(doc.isDocumentEdited()) << row.name;
        }
    }
}

// Reading a tree skips symbolic links to both files and folders. The sizes and contents of nested
// files are read as written: "note" is 4 bytes.
TEST_F(DocumentFixture, FileTreesReadNoLinksAndNeverWriteOverAnything) {
    const QString package = scratch("Tree.vorladoc");
    writeNotePackage(package, "note");
    ASSERT_TRUE(QDir().mkpath(package + "/sub"));
    QFile inner(package + "/sub/inner.txt");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.write("inside");
    inner.close();
    QFile outside(scratch("secret.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();
    ASSERT_TRUE(QFile::link(scratch("secret.txt"), package + "/link.txt"));
    ASSERT_TRUE(QFile::link(scratch(""), package + "/linkedFolder"));

    QString error;
    const auto tree = FileWrapper::readFromPath(package, &error);
    ASSERT_TRUE(tree) << error.toStdString();
    EXPECT_EQ(tree->childNames(), (QStringList{"note.txt", "sub"}));
    EXPECT_EQ(tree->fileWrapper("sub")->fileWrapper("inner.txt")->regularFileContents(), "inside");
    EXPECT_EQ(tree->fileWrapper("note.txt")->regularFileSize(), 4);

    // Names of children are single plain names.
    auto folder = FileWrapper::directory();
    const struct {
        const char* name;
        bool accepted;
    } names[] = {{"ok.txt", true}, {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"ok.txt", false}};
    for (const auto& row : names)
        EXPECT_EQ(folder->addRegularFile(row.name, "x"), row.accepted) << row.name;
    // The factory returns null when any child name is not a single plain name.
    EXPECT_FALSE(FileWrapper::directory({{"../escape", FileWrapper::regularFile("x")}}));
    // A regular file takes no children.
    EXPECT_FALSE(FileWrapper::regularFile("x")->addRegularFile("child", "x"));

    // Writing never replaces, and a failure part-way leaves nothing behind.
    EXPECT_FALSE(tree->writeToPath(package, &error));
    EXPECT_EQ(readNotePackage(package), "note");
    // A child whose source file is missing fails the whole write. The error names that child, and
    // the target folder is not left behind.
    folder->addFileWrapper("gone.jpg", FileWrapper::regularFileWithContentsOfPath("/nonexistent/gone.jpg"));
    EXPECT_FALSE(folder->writeToPath(scratch("Partial"), &error));
    EXPECT_TRUE(error.contains("gone.jpg")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(scratch("Partial")));
    EXPECT_FALSE(FileWrapper::readFromPath(scratch("nothing-here"), &error));

    // A copy of the tree read from disk is written from its sources.
    ASSERT_TRUE(tree->writeToPath(scratch("Copy.vorladoc"), &error)) << error.toStdString();
    EXPECT_EQ(readNotePackage(scratch("Copy.vorladoc")), "note");
    EXPECT_FALSE(QFileInfo::exists(scratch("Copy.vorladoc/link.txt")));
}
