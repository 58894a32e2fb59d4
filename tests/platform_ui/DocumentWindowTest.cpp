// Document windows: titles that follow the document, the document of a window, displaying
// opened documents, the close question when a window closes (answered by a test presenter, and
// the standard message box clicked as a user would), and closing every document at quit.

#include "tests/platform_core/NoteDocument.h"
#include "tests/support/TestSupport.h"

#include "platform/core/DocumentController.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ApplicationTerminator.h"
#include "platform/ui/DocumentCloseQuestion.h"
#include "platform/ui/WindowController.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace vorla;
using namespace vorla::test;

namespace {

// A document that makes one window for itself.
class WindowedNote : public NoteDocument {
public:
    // makeWindowControllers sets this pointer. openWindowed treats a null value as proof that no
    // window was made.
    WindowController* controller = nullptr;
    // The window controller receives the document as its second constructor argument. The closing
    // test below expects the window to be deleted along with its document.
    void makeWindowControllers() override {
        auto* window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(new QLabel("content", window));
        controller = new WindowController(window, this);
        controller->setDocument(this);
    }
};

// Makes every untitled document a WindowedNote. openWindowed's static_cast rests on this. The type
// name and the error pointer are ignored.
class WindowedController : public DocumentController {
public:
    std::unique_ptr<Document> makeUntitledDocumentOfType(const QString&, QString*) override {
        return std::make_unique<WindowedNote>();
    }
};

// Answers the close question with a fixed answer and counts the questions.
class AnsweringPresenter : public DocumentClosePresenter {
public:
    // The presenter replies synchronously, from inside ask. So by the time window->close()
    // returns, the close has finished, and the table-driven close test can check the results at
    // once without spinning the event loop.
    explicit AnsweringPresenter(Document::CloseAnswer answer, int* asked) : m_answer(answer), m_asked(asked) {}
    void ask(Document&, QWidget*, Document::CloseReply reply) override {
        ++*m_asked;
        reply(m_answer, {});
    }

private:
    Document::CloseAnswer m_answer;
    int* m_asked;
};

class DocumentWindowFixture : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        // The defaults live in a scratch file. The controller only receives a raw pointer to them,
        // so the fixture keeps ownership.
        defaults = std::make_unique<UserDefaults>(scratch("defaults.ini"));
        controller.setUserDefaults(defaults.get());
    }
    void TearDown() override {
        // Clears the close question before the base tear-down, so an answer installed by one test
        // does not reach the next.
        Document::setCloseQuestion({});
        DocumentFixture::TearDown();
    }
    WindowedNote* openWindowed() {
        auto* document = static_cast<WindowedNote*>(controller.openUntitledDocumentAndDisplay(true));
        EXPECT_TRUE(document && document->controller);
        return document;
    }
    void answerWith(Document::CloseAnswer answer) {
        installDocumentCloseQuestion(std::make_unique<AnsweringPresenter>(answer, &asked));
    }
    // Returns the first visible QMessageBox among the top-level widgets, or null if there is none.
    // The tests poll it with spinUntil rather than expecting the standard question to be up as
    // soon as close() returns.
    static QMessageBox* openMessageBox() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
        return nullptr;
    }

    // defaults is declared before controller, so members are destroyed in reverse order and the
    // controller goes first, while the defaults it points to are still alive.
    std::unique_ptr<UserDefaults> defaults;
    WindowedController controller;
    // Counts how often AnsweringPresenter was asked. The close test resets it for each row.
    int asked = 0;
};

// Overrides only the title rule. The "[*]" that follows is Qt's placeholder, which shows a
// modified marker while the window is marked modified.
class PrepareTitles : public WindowController {
public:
    using WindowController::WindowController;
    QString windowTitleForDocumentDisplayName(const QString& name) const override { return name + " (Prepare)"; }
};

} // namespace

TEST_F(DocumentWindowFixture, TheTitleFollowsTheDocumentsNameAndEditedState) {
    NoteDocument doc;
    auto* window = new QWidget;
    PrepareTitles titles(window);
    titles.setDocument(&doc);
    EXPECT_EQ(window->windowTitle(), "Untitled (Prepare)[*]");
    EXPECT_FALSE(window->isWindowModified());
    // Recording a change marks the window modified. Saving clears the mark and renames the title
    // after the file name, without its extension.
    doc.updateChangeCount(Document::ChangeKind::Done);
    EXPECT_TRUE(window->isWindowModified());
    ASSERT_TRUE(doc.saveAs(scratchURL("Evening.vorladoc")));
    EXPECT_EQ(window->windowTitle(), "Evening (Prepare)[*]");
    EXPECT_FALSE(window->isWindowModified());
    doc.setDisplayName("Host photo");
    EXPECT_EQ(window->windowTitle(), "Host photo (Prepare)[*]");
    EXPECT_EQ(doc.windowControllers(), (QList<QObject*>{&titles}));

    // A window controller asks for its own title rule again when the document says so.
    window->setWindowTitle("stale");
    doc.synchronizeWindowTitleWithDocumentName();
    EXPECT_EQ(window->windowTitle(), "Host photo (Prepare)[*]");
}

// documentForWindow finds the document from a child widget as well as from the window itself. A
// widget with no window controller, or null, gives nullptr.
TEST_F(DocumentWindowFixture, AnyWidgetOfAWindowLeadsToItsDocument) {
    WindowedNote* doc = openWindowed();
    QWidget* window = doc->controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Untitled[*]");
    QLabel* inside = window->findChild<QLabel*>();
    ASSERT_TRUE(inside);
    EXPECT_EQ(WindowController::documentForWindow(inside), doc);
    EXPECT_EQ(WindowController::documentForWindow(window), doc);
    QWidget stranger;
    EXPECT_EQ(WindowController::documentForWindow(&stranger), nullptr);
    EXPECT_EQ(WindowController::documentForWindow(nullptr), nullptr);

    // Opening a document that is already open shows its window again.
    ASSERT_TRUE(doc->saveAs(scratchURL("Shown.vorladoc")));
    window->hide();
    bool wasOpen = false;
    // The callback runs before openDocumentWithContentsOfURL returns, since wasOpen is checked
    // straight after. Its second argument reports that the document was already open.
    controller.openDocumentWithContentsOfURL(scratchURL("Shown.vorladoc"), true,
                                             [&](Document*, bool already, const QString&) { wasOpen = already; });
    EXPECT_TRUE(wasOpen);
    EXPECT_TRUE(window->isVisible());
}

// The checks rely on the fixture's controller being the shared one. Activation is delivered
// through events, so each change of current document is waited for with spinUntil.
TEST_F(DocumentWindowFixture, TheActiveWindowsDocumentIsTheCurrentOne) {
    ASSERT_EQ(DocumentController::shared(), &controller);
    WindowedNote* first = openWindowed();
    WindowedNote* second = openWindowed();
    ASSERT_EQ(controller.currentDocument(), second);
    QApplication::setActiveWindow(first->controller->window());
    EXPECT_TRUE(spinUntil([&] { return controller.currentDocument() == first; }));
    QApplication::setActiveWindow(second->controller->window());
    EXPECT_TRUE(spinUntil([&] { return controller.currentDocument() == second; }));
}

TEST_F(DocumentWindowFixture, ClosingTheWindowOfAnEditedDocumentAsksFirst) {
    struct Row {
        const char* name;
        bool edited;
        Document::CloseAnswer answer;
        int expectAsked;
        bool expectClosed;
    };
    // The unedited row installs Cancel but must not be asked at all. The two edited rows are each
    // asked once.
    const Row rows[] = {
        {"unedited", false, Document::CloseAnswer::Cancel, 0, true},
        {"cancel", true, Document::CloseAnswer::Cancel, 1, false},
        {"don't save", true, Document::CloseAnswer::DontSave, 1, true},
    };
    for (const Row& row : rows) {
        asked = 0;
        answerWith(row.answer);
        WindowedNote* doc = openWindowed();
        // QPointer is used so that deletion can be observed after the deferred deletes run.
        QPointer<QWidget> window = doc->controller->window();
        QPointer<Document> alive(doc);
        if (row.edited) doc->updateChangeCount(Document::ChangeKind::Done);
        window->close();
        EXPECT_EQ(asked, row.expectAsked) << row.name;
        EXPECT_EQ(doc->isClosed(), row.expectClosed) << row.name;
        EXPECT_EQ(window->isVisible(), !row.expectClosed) << row.name;
        EXPECT_EQ(controller.documents().contains(doc), !row.expectClosed) << row.name;
        // Runs pending deleteLater requests. Before this, a closed document and its window can
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alive.isNull(), row.expectClosed) << row.name; // the window goes with its document
        EXPECT_EQ(window.isNull(), row.expectClosed) << row.name;
        // A document kept open by Cancel is closed here, so it does not remain in the controller's
        // list for the next row.
        if (!row.expectClosed) doc->close();
    }
}

TEST_F(DocumentWindowFixture, TheStandardQuestionOffersSaveDontSaveAndCancel) {
    // With no argument, the standard message-box question is installed instead of a test
    // presenter.
    installDocumentCloseQuestion();
    WindowedNote* doc = openWindowed();
    doc->text = "unsaved";
    doc->updateChangeCount(Document::ChangeKind::Done);
    QPointer<QWidget> window = doc->controller->window();

    // Cancel, then Don't Save, clicked as a user would.
    for (const char* label : {"Cancel", "Don't Save"}) {
        // Cancel leaves the document open, so the second pass closes the window again and gets the
        // same question.
        window->close();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (box = openMessageBox()) != nullptr; }));
        EXPECT_EQ(box->text(), "Do you want to save the changes made to the document “Untitled”?");
        QStringList labels;
        QPushButton* wanted = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            labels << button->text();
            if (button->text() == label) wanted = qobject_cast<QPushButton*>(button);
        }
        // Labels are compared after sorting, because QMessageBox orders its buttons by the
        // platform's button layout.
        labels.sort();
        EXPECT_EQ(labels, (QStringList{"Cancel", "Don't Save", "Save"}));
        ASSERT_TRUE(wanted);
        QTest::mouseClick(wanted, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return openMessageBox() == nullptr; }));
    }
    EXPECT_TRUE(doc->isClosed());
    // After Don't Save, no autosaved copy of the document may remain.
    EXPECT_TRUE(autosavedCopies().isEmpty());
}

TEST_F(DocumentWindowFixture, AQuestionWhoseWindowGoesAwayAnswersCancel) {
    installDocumentCloseQuestion();
    WindowedNote* doc = openWindowed();
    doc->updateChangeCount(Document::ChangeKind::Done);
    std::optional<bool> answer;
    // canClose reports through its callback. The callback may run only once the question is
    // settled, here by the window going away.
    doc->canClose([&](bool shouldClose) { answer = shouldClose; });
    ASSERT_TRUE(spinUntil([&] { return openMessageBox() != nullptr; }));
    delete doc->controller->window(); // takes the window-modal box with it
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(doc->isClosed());
}

TEST_F(DocumentWindowFixture, SaveOfAnUntitledDocumentAsksWhereToSave) {
    installDocumentCloseQuestion();
    WindowedNote* doc = openWindowed();
    doc->text = "keep me";
    doc->updateChangeCount(Document::ChangeKind::Done);
    doc->controller->window()->close();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (box = openMessageBox()) != nullptr; }));
    // The box's default button is Save. Because the document is untitled, Save leads to a file
    // dialog instead of closing.
    QTest::mouseClick(box->defaultButton(), Qt::LeftButton); // "Save"
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(widget); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    // The chosen name has no extension, and the package appears as Kept.vorladoc, so the extension
    // is added on save. accept is called by name through invokeMethod because it is a slot.
    dialog->selectFile(scratch("Kept"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(spinUntil([&] { return doc->isClosed(); }));
    EXPECT_EQ(readNotePackage(scratch("Kept.vorladoc")), "keep me");
}

TEST_F(DocumentWindowFixture, WorkHoldingTheQuitBackEndsFirstAndEndingClosesWithoutAsking) {
    ApplicationTerminator terminator(controller);
    std::vector<int> quits;
    // Replaces the real quit so the test process keeps running. The gate keeps the Proceed
    // callback in held instead of running it.
    terminator.setQuitFunction([&](int status) { quits.push_back(status); });
    ApplicationTerminator::Proceed held;
    terminator.setQuitGate([&](ApplicationTerminator::Proceed proceed) { held = std::move(proceed); });
    openWindowed();
    openWindowed()->updateChangeCount(Document::ChangeKind::Done);

    // Quit: the documents close (the edited one asks), then the gate holds the quit until its
    // work has ended; a second request meanwhile is refused.
    answerWith(Document::CloseAnswer::DontSave);
    std::optional<bool> quitting;
    terminator.terminate([&](bool q) { quitting = q; });
    // terminate answers before it returns. Both documents are already closed, and the edited one
    // went through the DontSave presenter. The quit itself waits until held is called.
    EXPECT_EQ(quitting, true);
    EXPECT_TRUE(controller.documents().isEmpty());
    ASSERT_TRUE(held);
    EXPECT_TRUE(quits.empty());
    std::optional<bool> again;
    terminator.terminate([&](bool q) { again = q; });
    EXPECT_EQ(again, false);
    // std::exchange empties held before calling it. A second call is therefore impossible, and the
    // later ASSERT_TRUE(held) can only see a new gate call.
    std::exchange(held, {})();
    EXPECT_EQ(quits, std::vector<int>{0});

    // End: on the next turn every document closes as it stands (no question, edited or not),
    // then the gate, then the quit with the status.
    openWindowed();
    WindowedNote* edited = openWindowed();
    edited->updateChangeCount(Document::ChangeKind::Done);
    answerWith(Document::CloseAnswer::Cancel);
    // Cancel is installed here to show that end() closes documents without asking. If it asked,
    // the edited document would stay open.
    terminator.end(3);
    EXPECT_EQ(controller.documents().size(), 2) << "not while the caller runs";
    ASSERT_TRUE(spinUntil([&] { return controller.documents().isEmpty(); }));
    ASSERT_TRUE(held);
    std::exchange(held, {})();
    EXPECT_EQ(quits, (std::vector<int>{0, 3}));
}

TEST_F(DocumentWindowFixture, QuittingClosesEveryDocumentUnlessOneRefuses) {
    ApplicationTerminator terminator(controller);
    int quits = 0;
    terminator.setQuitFunction([&] { ++quits; });
    QSignalSpy cancelled(&terminator, &ApplicationTerminator::terminationCancelled);
    openWindowed();
    WindowedNote* edited = openWindowed();
    openWindowed();
    edited->updateChangeCount(Document::ChangeKind::Done);

    // The first, unedited document closes. The edited one refuses, and the third is never reached,
    // so closing stops at the first refusal. terminationCancelled is emitted once and the quit
    // function is not called.
    answerWith(Document::CloseAnswer::Cancel);
    std::optional<bool> quitting;
    terminator.terminate([&](bool q) { quitting = q; });
    EXPECT_EQ(quitting, false);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(controller.documents().size(), 2); // the first closed, the edited one and the last kept

    // The window system's own quit request goes the same way.
    answerWith(Document::CloseAnswer::DontSave);
    // A Quit event sent to the application instance takes the same path as terminate. With
    // DontSave installed, every document closes and the quit function runs once.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(controller.documents().isEmpty());
}
