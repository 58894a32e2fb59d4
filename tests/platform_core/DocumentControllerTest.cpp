// The document controller: new and opened documents, one document per file, recent files,
// reopening autosaved copies left behind, and closing everything in turn.

#include "NoteDocument.h"

#include "platform/core/DocumentController.h"
#include "platform/core/UserDefaults.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using namespace vorla;
using namespace vorla::test;
using namespace std::chrono_literals;

namespace {

// Controller whose untitled documents are NoteDocuments tagged with the type asked for. Setting
// refuseNew makes the factory return null with an empty error, so a test can check how the
// controller handles a factory that fails without saying why.
class NoteController : public DocumentController {
public:
    bool refuseNew = false;
    std::unique_ptr<Document> makeUntitledDocumentOfType(const QString& type, QString* error) override {
        if (refuseNew) {
            // A caller that passes an error string gets it emptied, not left with its old text.
            if (error) error->clear();
            return nullptr;
        }
        auto document = std::make_unique<NoteDocument>();
        document->setFileType(type);
        return document;
    }
};

// Holds the three arguments of an open completion. called tells a handler that never ran apart
// from one that ran with a null document.
struct Opened {
    Document* document = nullptr;
    bool wasOpen = false;
    QString error;
    bool called = false;
};

// The handler writes into the local result, and the function reads it right after the call. So it
// only sees answers the controller gives before returning, which is why each test asserts called
// first.
Opened open(DocumentController& controller, const QUrl& url) {
    Opened result;
    controller.openDocumentWithContentsOfURL(url, false, [&](Document* document, bool wasOpen, const QString& error) {
        result = {document, wasOpen, error, true};
    });
    return result;
}

// Each test gets a fresh UserDefaults file in its scratch folder, so the recent list and other
// stored settings start empty.
class DocumentControllerFixture : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        defaults = std::make_unique<UserDefaults>(scratch("defaults.ini"));
        controller.setUserDefaults(defaults.get());
    }
    // defaults is declared before controller, so C++ destroys the controller first, while the
    // defaults object it was given still exists.
    std::unique_ptr<UserDefaults> defaults;
    NoteController controller;
};

} // namespace

// Opening a file that is already open must hand back the same document, with wasOpen true, and
// make it current again. It must add no second document and no second recent entry.
TEST_F(DocumentControllerFixture, OpeningAFileTwiceBringsTheOpenDocumentForward) {
    writeNotePackage(scratch("Bracket.vorladoc"), "hello");
    const Opened first = open(controller, scratchURL("Bracket.vorladoc"));
    ASSERT_TRUE(first.called);
    ASSERT_TRUE(first.document) << first.error.toStdString();
    EXPECT_FALSE(first.wasOpen);
    EXPECT_EQ(static_cast<NoteDocument*>(first.document)->text, "hello");
    EXPECT_FALSE(first.document->isDocumentEdited());
    EXPECT_EQ(controller.currentDocument(), first.document);

    // The untitled document becomes current. This lets the check after the second open prove that
    // reopening brought the file's document forward.
    Document* untitled = controller.openUntitledDocumentAndDisplay(false);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(controller.currentDocument(), untitled);

    // The same package by another spelling of its path.
    const Opened again = open(controller, QUrl::fromLocalFile(scratch("./Bracket.vorladoc/")));
    // Both "./" and the trailing slash must be normalised away to match the already-open package.
    EXPECT_EQ(again.document, first.document);
    EXPECT_TRUE(again.wasOpen);
    // Two documents: the opened package and the untitled one. The repeated open added nothing.
    EXPECT_EQ(controller.documents().size(), 2);
    EXPECT_EQ(controller.currentDocument(), first.document);
    // Only the file-backed document is recent. The untitled one never is, and the repeat did not
    // list the file twice.
    EXPECT_EQ(controller.recentDocumentURLs(), (QList<QUrl>{scratchURL("Bracket.vorladoc")}));
}

// Three kinds of failure: a path that does not exist, a folder with no note inside, and a real
// note package under an extension the controller does not accept. Each must still call the
// handler, give no document, give a message and leave both lists empty.
TEST_F(DocumentControllerFixture, WhatCannotBeOpenedAnswersAnErrorAndAddsNothing) {
    ASSERT_TRUE(QDir().mkpath(scratch("NoNote.vorladoc")));
    writeNotePackage(scratch("notes.xyz"), "x");
    for (const char* name : {"Missing.vorladoc", "NoNote.vorladoc", "notes.xyz"}) {
        const Opened result = open(controller, scratchURL(name));
        EXPECT_TRUE(result.called) << name;
        EXPECT_FALSE(result.document) << name;
        EXPECT_FALSE(result.error.isEmpty()) << name;
    }
    EXPECT_TRUE(controller.documents().isEmpty());
    EXPECT_TRUE(controller.recentDocumentURLs().isEmpty());

    // With the factory refusing, asking for a displayed untitled document returns null and adds
    // nothing.
    controller.refuseNew = true;
    QString error = "untouched";
    EXPECT_FALSE(controller.openUntitledDocumentAndDisplay(true, &error));
    EXPECT_TRUE(controller.documents().isEmpty());
}

// A document made without display gets no window controllers. One made with display gets exactly
// one makeWindowControllers call and emits showWindowsRequested.
TEST_F(DocumentControllerFixture, DisplayingMakesAndShowsTheWindows) {
    struct Windowed : NoteDocument {
        int made = 0;
        void makeWindowControllers() override { ++made; }
    };
    // This factory ignores the type and always builds a Windowed document, so the test can read
    // its counter.
    struct WindowedController : NoteController {
        std::unique_ptr<Document> makeUntitledDocumentOfType(const QString&, QString*) override {
            return std::make_unique<Windowed>();
        }
    } windowed;
    windowed.setUserDefaults(defaults.get());
    Document* hidden = windowed.openUntitledDocumentAndDisplay(false);
    EXPECT_EQ(static_cast<Windowed*>(hidden)->made, 0);
    Document* shown = nullptr;
    QObject probe;
    // The show signal can only be caught from a document that already exists. The test therefore
    // connects to it when documentAdded fires, which relies on documentAdded coming before
    // showWindowsRequested.
    QObject::connect(&windowed, &DocumentController::documentAdded, &probe, [&](Document* added) {
        QObject::connect(added, &Document::showWindowsRequested, &probe, [&, added] { shown = added; });
    });
    Document* displayed = windowed.openUntitledDocumentAndDisplay(true);
    EXPECT_EQ(static_cast<Windowed*>(displayed)->made, 1);
    EXPECT_EQ(shown, displayed);
}

// Capped at 3, newest first, with a repeat moved to the front. Trace: a; b a; c b a; a c b; d a c
// b, cut to d a c.
TEST_F(DocumentControllerFixture, RecentFilesAreNewestFirstWithoutRepeatsAndCapped) {
    controller.setMaximumRecentDocumentCount(3);
    QSignalSpy changed(&controller, &DocumentController::recentDocumentsChanged);
    for (const char* name : {"a.vorladoc", "b.vorladoc", "c.vorladoc", "a.vorladoc", "d.vorladoc"})
        controller.noteNewRecentDocumentURL(scratchURL(name));
    // A non-local URL is ignored and emits no change.
    controller.noteNewRecentDocumentURL(QUrl("https://example.org/remote.vorladoc"));
    EXPECT_EQ(controller.recentDocumentURLs(),
              (QList<QUrl>{scratchURL("d.vorladoc"), scratchURL("a.vorladoc"), scratchURL("c.vorladoc")}));
    // Five signals, one for each local URL. Moving the repeated a to the front counts as a change.
    EXPECT_EQ(changed.count(), 5);
    controller.clearRecentDocuments();
    EXPECT_TRUE(controller.recentDocumentURLs().isEmpty());
}

// saveTo writes a copy and makes nothing recent. Each saveAs moves the document and puts its new
// file first, so two saveAs give two signals.
TEST_F(DocumentControllerFixture, DocumentsSavedUnderTheirOwnNameBecomeRecent) {
    QSignalSpy changed(&controller, &DocumentController::recentDocumentsChanged);
    auto* note = static_cast<NoteDocument*>(controller.openUntitledDocumentAndDisplay(false));
    ASSERT_NE(note, nullptr);
    note->text = "work";
    QString error;
    // A copy saved elsewhere is not the document's file: not recent.
    ASSERT_TRUE(note->saveTo(scratchURL("Copy.vorladoc"), &error)) << error.toStdString();
    EXPECT_TRUE(controller.recentDocumentURLs().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(note->saveAs(scratchURL("Saved.vorladoc"), &error)) << error.toStdString();
    EXPECT_EQ(controller.recentDocumentURLs(), QList<QUrl>{scratchURL("Saved.vorladoc")});
    ASSERT_TRUE(note->saveAs(scratchURL("Renamed.vorladoc"), &error)) << error.toStdString();
    EXPECT_EQ(controller.recentDocumentURLs(),
              (QList<QUrl>{scratchURL("Renamed.vorladoc"), scratchURL("Saved.vorladoc")}));
    EXPECT_EQ(changed.count(), 2);
}

// closeAllDocuments walks the documents in order. An unedited one closes without a question; an
// edited one is asked. A Cancel answer stops the walk and reports false, leaving the rest open.
TEST_F(DocumentControllerFixture, ClosingAllAsksEachDocumentInTurnAndStopsAtARefusal) {
    Document* clean = controller.openUntitledDocumentAndDisplay(false);
    auto* edited = static_cast<NoteDocument*>(controller.openUntitledDocumentAndDisplay(false));
    Document* last = controller.openUntitledDocumentAndDisplay(false);
    edited->text = "work";
    edited->updateChangeCount(Document::ChangeKind::Done);
    ASSERT_TRUE(controller.hasEditedDocuments());

    QPointer<Document> cleanAlive(clean), editedAlive(edited), lastAlive(last);
    int asked = 0;
    Document::CloseAnswer answer = Document::CloseAnswer::Cancel;
    // The close question is a static hook. It replies at once, so closeAllDocuments finishes
    // before returning, and the assert on allClosed.has_value relies on this.
    Document::setCloseQuestion([&](Document&, Document::CloseReply reply) {
        ++asked;
        reply(answer, {});
    });
    std::optional<bool> allClosed;
    controller.closeAllDocuments([&](bool done) { allClosed = done; });
    ASSERT_TRUE(allClosed.has_value());
    EXPECT_FALSE(*allClosed);
    // Only the edited document was asked. clean closed silently, and last was never reached.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(controller.documents(), (QList<Document*>{edited, last}));

    // Second pass: DontSave closes the edited document without writing. last is unedited and
    // closes without a question, so the list empties and nothing is current.
    answer = Document::CloseAnswer::DontSave;
    allClosed.reset();
    controller.closeAllDocuments([&](bool done) { allClosed = done; });
    // The hook is global and captures this test's locals, so it is cleared before they go out of
    // scope.
    Document::setCloseQuestion({});
    EXPECT_TRUE(allClosed.value_or(false));
    EXPECT_TRUE(controller.documents().isEmpty());
    EXPECT_EQ(controller.currentDocument(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // closed documents are deleted later
    EXPECT_TRUE(!cleanAlive && !editedAlive && !lastAlive);
}

// Leftovers are autosaved copies in the autosave folder that no open document holds.
TEST_F(DocumentControllerFixture, AutosavedCopiesLeftBehindAreListedReopenedAndRemoved) {
    // This session's own copy is not a leftover.
    auto* current = static_cast<NoteDocument*>(controller.openUntitledDocumentAndDisplay(false));
    current->text = "now";
    current->updateChangeCount(Document::ChangeKind::Done);
    EXPECT_EQ(current->autosavingDelay(), Document::DefaultAutosavingDelay); // set by the controller
    // The default delay is 30 s after the last change, so this advance lets the autosave run and
    // write this session's copy.
    clock.advance(30s);
    ASSERT_FALSE(current->autosavedContentsURL().isEmpty());
    // That copy sits in the autosave folder but is held by an open document, so it is not listed.
    EXPECT_TRUE(controller.autosaveLeftovers().isEmpty());

    // Copies a crashed session left.
    const QString folder = Document::autosaveDirectory(true);
    writeNotePackage(folder + "/Untitled 7.vorladoc", "lost work");
    writeNotePackage(folder + "/Other.vorladoc", "more");
    QList<QUrl> leftovers = controller.autosaveLeftovers();
    // Three copies now sit in the folder, but only the two unheld ones are listed.
    ASSERT_EQ(leftovers.size(), 2);
    EXPECT_TRUE(leftovers.contains(QUrl::fromLocalFile(folder + "/Untitled 7.vorladoc")));

    Opened reopened;
    // Reopening with an empty first URL restores the copy's contents as an untitled, edited
    // document. That document now holds the copy, so it drops out of the leftovers.
    controller.reopenDocumentForURL({}, QUrl::fromLocalFile(folder + "/Untitled 7.vorladoc"), false,
                                    [&](Document* document, bool wasOpen, const QString& error) {
                                        reopened = {document, wasOpen, error, true};
                                    });
    ASSERT_TRUE(reopened.document) << reopened.error.toStdString();
    auto* restored = static_cast<NoteDocument*>(reopened.document);
    EXPECT_EQ(restored->text, "lost work");
    EXPECT_TRUE(restored->fileURL().isEmpty());
    EXPECT_TRUE(restored->isDocumentEdited()); // its work is not in a file of its own yet
    EXPECT_EQ(controller.autosaveLeftovers(), (QList<QUrl>{QUrl::fromLocalFile(folder + "/Other.vorladoc")}));
    // A copy opened as a file of its own is in use too.
    const Opened direct = open(controller, QUrl::fromLocalFile(folder + "/Other.vorladoc"));
    ASSERT_TRUE(direct.document);
    EXPECT_TRUE(controller.autosaveLeftovers().isEmpty());
    EXPECT_FALSE(controller.removeAutosaveLeftover(QUrl::fromLocalFile(folder + "/Other.vorladoc")));
    // After closing, Other is free again and can be removed below.
    direct.document->close();

    // Saving the restored document to a file of its own removes the autosaved copy it came from.
    ASSERT_TRUE(restored->saveAs(scratchURL("Rescued.vorladoc")));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Untitled 7.vorladoc"));

    QString error;
    // A file outside the autosave folder is refused and left in place.
    EXPECT_FALSE(controller.removeAutosaveLeftover(scratchURL("Rescued.vorladoc"), &error)); // not a copy
    EXPECT_TRUE(QFileInfo::exists(scratch("Rescued.vorladoc")));
    // A copy held by an open document is refused.
    EXPECT_FALSE(controller.removeAutosaveLeftover(current->autosavedContentsURL(), &error)); // held
    EXPECT_TRUE(controller.removeAutosaveLeftover(QUrl::fromLocalFile(folder + "/Other.vorladoc"), &error));
    EXPECT_TRUE(controller.autosaveLeftovers().isEmpty());
}
