// Closing and quitting with unsaved changes, as the program does it: File ▸ Close and File ▸ Quit
// ask "Save", "Don't Save" or "Cancel" for each edited document, on its window; the answer decides
// what is written and whether the program goes on.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VORenderer.h"

#include "platform/ui/DocumentCloseQuestion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vo_journey {
namespace {

enum class Kind { Untitled, Saved };
enum class Answer { Save, DontSave, Cancel };

QString title(Answer answer) {
    switch (answer) {
    case Answer::Save: return QStringLiteral("Save");
    case Answer::DontSave: return QStringLiteral("Don't Save");
    case Answer::Cancel: return QStringLiteral("Cancel");
    }
    return {};
}

QByteArray packageData(const QString& package) {
    QFile file(QDir(package).filePath(QStringLiteral("data")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CloseAndQuit : public AppJourney {
protected:
    // A document with the bracket imported, which the import leaves edited; a saved one is saved
    // through File ▸ Save and its save dialog, then edited again (the exposure slider's change).
    VODocument* editedDocument(VODocument* document, Kind kind, const QString& package) {
        importBracket(document);
        EXPECT_TRUE(waitFor([&] { return document->isDocumentEdited(); })) << "a fresh import is a change";
        if (kind == Kind::Untitled) return document;
        chooseMenuItem(windowOf(document), QStringLiteral("saveDocument:"));
        EXPECT_TRUE(answerSaveDialog(package));
        EXPECT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
        savedData[package] = packageData(package);
        EXPECT_FALSE(savedData[package].isEmpty());
        document->renderer()->setExposure(0.75);
        EXPECT_TRUE(waitFor([&] { return document->isDocumentEdited(); }));
        return document;
    }

    // Answers the close question of document, checking that it names the document on its window;
    // for Save of an untitled document, the save dialog with package.
    void answerCloseQuestion(VODocument* document, Answer answer, Kind kind, const QString& package) {
        const QString name = document->displayName();
        QString message;
        ASSERT_TRUE(answerAlert(title(answer), &message)) << name.toStdString();
        EXPECT_EQ(message, vorla::MessageBoxClosePresenter::messageText(name));
        if (answer == Answer::Save && kind == Kind::Untitled) {
            ASSERT_TRUE(answerSaveDialog(package));
        }
    }

    // What the user finds afterwards: the document open and edited for Cancel, else gone; the
    // package written for Save, unchanged (or absent) otherwise.
    void expectOutcome(const QPointer<VODocument>& document, Answer answer, Kind kind, const QString& package) {
        if (answer == Answer::Cancel) {
            ASSERT_TRUE(document);
            EXPECT_FALSE(document->isClosed());
            EXPECT_TRUE(document->isDocumentEdited());
            EXPECT_TRUE(windowOf(document) && windowOf(document)->isVisible());
        } else {
            EXPECT_TRUE(waitFor([&] { return !document || document->isClosed(); }));
        }
        const QByteArray data = packageData(package);
        if (answer == Answer::Save) {
            EXPECT_FALSE(data.isEmpty()) << package.toStdString();
            if (kind == Kind::Saved) {
                EXPECT_NE(data, savedData[package]) << "the edit is saved";
            }
        } else if (kind == Kind::Saved) {
            EXPECT_EQ(data, savedData[package]) << "the saved package is left as it was";
        } else {
            EXPECT_FALSE(QFileInfo::exists(package));
        }
    }

    bool quitWithStatusZero() const {
        return !quits.empty() && std::all_of(quits.begin(), quits.end(), [](int s) { return s == 0; });
    }

    std::map<QString, QByteArray> savedData;
};

// ---- File ▸ Close ---------------------------------------------------------------------------------

struct CloseCase {
    Kind kind;
    Answer answer;
};

class CloseJourney : public CloseAndQuit, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseJourney, CloseAnEditedDocumentAndAnswerTheQuestion) {
    const CloseCase c = GetParam();
    launch();
    VODocument* made = continueStartup();
    ASSERT_NE(made, nullptr);
    const QString package = scratch.filePath(QStringLiteral("Shot.vorladoc"));
    const QPointer<VODocument> document = editedDocument(made, c.kind, package);
    ASSERT_FALSE(HasFatalFailure());

    chooseMenuItem(windowOf(document), QStringLiteral("performClose:"));
    answerCloseQuestion(document, c.answer, c.kind, package);
    ASSERT_FALSE(HasFatalFailure());
    expectOutcome(document, c.answer, c.kind, package);
    // The last document closed ends the program; a kept one keeps it.
    if (c.answer == Answer::Cancel) {
        EXPECT_TRUE(quits.empty());
    } else {
        EXPECT_TRUE(waitFor([&] { return quitWithStatusZero(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, CloseJourney,
                         ::testing::Values(CloseCase{Kind::Untitled, Answer::Save},
                                           CloseCase{Kind::Untitled, Answer::DontSave},
                                           CloseCase{Kind::Untitled, Answer::Cancel},
                                           CloseCase{Kind::Saved, Answer::Save},
                                           CloseCase{Kind::Saved, Answer::DontSave},
                                           CloseCase{Kind::Saved, Answer::Cancel}));

// ---- File ▸ Quit with two edited documents ---------------------------------------------------------

struct QuitCase {
    Answer untitled; // asked first
    Answer saved;    // asked second, unless the first answer cancelled the quit
    bool quits;
};

class QuitJourney : public CloseAndQuit, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitJourney, QuitWithTwoEditedDocumentsAndAnswerEachQuestion) {
    const QuitCase c = GetParam();
    launch();
    VODocument* first = continueStartup();
    ASSERT_NE(first, nullptr);
    const QString firstPackage = scratch.filePath(QStringLiteral("First.vorladoc"));
    const QString secondPackage = scratch.filePath(QStringLiteral("Second.vorladoc"));
    const QPointer<VODocument> untitled = editedDocument(first, Kind::Untitled, firstPackage);
    VODocument* second = newDocument();
    ASSERT_NE(second, nullptr);
    const QPointer<VODocument> saved = editedDocument(second, Kind::Saved, secondPackage);
    ASSERT_FALSE(HasFatalFailure());

    chooseMenuItem(windowOf(saved), QStringLiteral("terminate:"));
    answerCloseQuestion(untitled, c.untitled, Kind::Untitled, firstPackage);
    ASSERT_FALSE(HasFatalFailure());
    if (c.untitled != Answer::Cancel) {
        answerCloseQuestion(saved, c.saved, Kind::Saved, secondPackage);
        ASSERT_FALSE(HasFatalFailure());
        expectOutcome(saved, c.saved, Kind::Saved, secondPackage);
    }
    expectOutcome(untitled, c.untitled, Kind::Untitled, firstPackage);
    if (c.quits) {
        EXPECT_TRUE(waitFor([&] { return quitWithStatusZero(); }));
        EXPECT_TRUE(openDocuments().isEmpty());
    } else {
        vorla::test::spinFor(200);
        EXPECT_TRUE(quits.empty());
        EXPECT_FALSE(openDocuments().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, QuitJourney,
                         ::testing::Values(QuitCase{Answer::Save, Answer::Save, true},
                                           QuitCase{Answer::DontSave, Answer::DontSave, true},
                                           QuitCase{Answer::DontSave, Answer::Cancel, false},
                                           QuitCase{Answer::Cancel, Answer::Cancel, false}));

} // namespace
} // namespace vo_journey
