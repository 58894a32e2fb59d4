// Work the user keeps or gives up knowingly, as the program does it: photographs added to a saved
// document are an edit (the title is marked, quitting asks), and an autosave in place keeps the
// version the user saved, so that File ▸ Revert to Saved gives it back byte for byte, also after
// the program ended and started again.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "platform/ui/DocumentCloseQuestion.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <chrono>

namespace vo_journey {
namespace {

using namespace std::chrono_literals;

// The photographs a package holds: its files but the archive, the version and "Contents".
int photographCount(const QString& package) {
    int count = 0;
    for (const QString& name : packageFiles(package).keys())
        if (name != QLatin1String("data") && name != QLatin1String("version") && !name.contains(QLatin1Char('/')))
            ++count;
    return count;
}

// The visible open dialog: path chosen and accepted. False when none came up.
bool answerOpenDialog(const QString& path) {
    auto* dialog = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
    if (!dialog || dialog->acceptMode() != QFileDialog::AcceptOpen) return false;
    dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

class KeptWork : public AppJourney {
protected:
    // The program launched, the bracket imported into a new document and saved through File ▸ Save
    // as package.
    VODocument* savedDocument(const QString& package) {
        launch();
        VODocument* document = continueStartup();
        EXPECT_NE(document, nullptr);
        if (!document) return nullptr;
        importBracket(document);
        chooseMenuItem(windowOf(document), QStringLiteral("saveDocument:"));
        EXPECT_TRUE(answerSaveDialog(package));
        EXPECT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
        EXPECT_EQ(photographCount(package), 3);
        return document;
    }

    // File ▸ Import Photos with one more photograph of the bracket's size (the brightest, so the
    // photographs are named anew); waits until it is in.
    void addPhotograph(VODocument* document) {
        const qint64 before = document->matcher()->imageCount();
        chooseMenuItem(windowOf(document), QStringLiteral("importPhotos:"));
        ASSERT_TRUE(answerOpenDialog(more.paths().last()));
        ASSERT_TRUE(waitFor([&] {
            return document->matcher()->imageCount() == before + 1 && !document->isImporting();
        }));
    }

    // The document's window closed through File ▸ Close (nothing asked: it is saved), another window
    // keeping the program running.
    void closeSaved(VODocument* document) {
        ASSERT_NE(newDocument(), nullptr);
        const QPointer<VODocument> closing = document;
        chooseMenuItem(windowOf(document), QStringLiteral("performClose:"));
        ASSERT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }));
    }

    // Whether the document's window offers File ▸ Revert to Saved now.
    static bool revertOffered(VODocument* document) {
        VODocumentWindow* window = windowOf(document);
        window->validateMenus();
        return window->actionNamed(QStringLiteral("revertDocumentToSaved:"))->isEnabled();
    }

    // The saved versions the program keeps aside.
    static QStringList keptVersions() {
        return QDir(vorla::Document::savedVersionDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // An exposure change and one photograph more, autosaved after a short delay (instead of the
    // program's 30 s); answers when the package on disk holds the edits.
    void editAndAutosave(VODocument* document, const QString& package) {
        ASSERT_FALSE(document->isDocumentEdited());
        document->setAutosavingDelay(50ms);
        document->renderer()->setExposure(0.75);
        ASSERT_TRUE(waitFor([&] { return document->differsFromSavedVersion(); }));
        addPhotograph(document);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitFor([&] { return !document->hasUnautosavedChanges() && !document->isImporting(); }));
        EXPECT_EQ(photographCount(package), 4) << "autosaved in place";
        EXPECT_EQ(document->matcher()->imageCount(), 4);
    }

    // Revert to Saved, answered with Revert; waits for the document to be read again.
    void revert(VODocument* document) {
        chooseMenuItem(windowOf(document), QStringLiteral("revertDocumentToSaved:"));
        QString message;
        ASSERT_TRUE(answerAlert(QStringLiteral("Revert"), &message));
        EXPECT_TRUE(message.contains(QStringLiteral("garden"))) << message.toStdString();
        ASSERT_TRUE(waitFor([&] {
            return document->matcher()->imageCount() == 3 && !document->isLoadingDocumentImages() &&
                   !document->hasSavedVersion();
        }));
    }

    VOTestBracket more{4};
};

// ---- Photographs added to a saved document, then File ▸ Quit --------------------------------------

enum class Answer { Save, DontSave, Cancel };

class AddThenQuit : public KeptWork, public ::testing::WithParamInterface<Answer> {};

// The document is opened again from its package before the photograph is added: a reopened
// bracket is not aligned anew, so nothing but the import itself can make the addition an edit.
TEST_P(AddThenQuit, AddingAPhotographIsAnEditThatQuittingAsksAbout) {
    const Answer answer = GetParam();
    const QString package = scratch.filePath(QStringLiteral("garden.vorladoc"));
    VODocument* first = savedDocument(package);
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    closeSaved(first);
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<VODocument> document = reopen(package);
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->isDocumentEdited());
    const QByteArray savedData = packageFiles(package).value(QStringLiteral("data"));
    VODocumentWindow* window = windowOf(document);
    EXPECT_FALSE(window->isWindowModified());

    addPhotograph(document);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(window->isWindowModified()) << "the title is marked";
    EXPECT_TRUE(revertOffered(document));

    chooseMenuItem(window, QStringLiteral("terminate:"));
    const QString title = answer == Answer::Save       ? QStringLiteral("Save")
                          : answer == Answer::DontSave ? QStringLiteral("Don't Save")
                                                       : QStringLiteral("Cancel");
    QString message;
    ASSERT_TRUE(answerAlert(title, &message)) << "quitting asks";
    EXPECT_EQ(message, vorla::MessageBoxClosePresenter::messageText(QStringLiteral("garden")));

    if (answer == Answer::Cancel) {
        vorla::test::spinFor(200);
        EXPECT_TRUE(quits.empty());
        ASSERT_TRUE(document);
        EXPECT_FALSE(document->isClosed());
        EXPECT_TRUE(document->isDocumentEdited());
        EXPECT_EQ(document->matcher()->imageCount(), 4);
        EXPECT_EQ(photographCount(package), 3);
        return;
    }
    EXPECT_TRUE(waitFor([&] { return !quits.empty(); }));
    EXPECT_EQ(quits, std::vector<int>{0});
    EXPECT_TRUE(openDocuments().isEmpty());
    if (answer == Answer::Save) {
        EXPECT_EQ(photographCount(package), 4);
        EXPECT_NE(packageFiles(package).value(QStringLiteral("data")), savedData);
    } else {
        EXPECT_EQ(photographCount(package), 3);
        EXPECT_EQ(packageFiles(package).value(QStringLiteral("data")), savedData);
    }
}

INSTANTIATE_TEST_SUITE_P(EachAnswer, AddThenQuit, ::testing::Values(Answer::Save, Answer::DontSave, Answer::Cancel));

// ---- Autosave in place, then File ▸ Revert to Saved --------------------------------------------

TEST_F(KeptWork, RevertToSavedAfterAnAutosaveGivesBackTheSavedPackage) {
    const QString package = scratch.filePath(QStringLiteral("garden.vorladoc"));
    VODocument* document = savedDocument(package);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const QMap<QString, QByteArray> saved = packageFiles(package);
    const double savedExposure = document->renderer()->exposure();
    EXPECT_FALSE(revertOffered(document)) << "nothing to revert to yet";

    editAndAutosave(document, package);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(document->isDocumentEdited()) << "the changes are on disk";
    EXPECT_TRUE(windowOf(document)->isWindowModified()) << "but not what the user saved";
    EXPECT_TRUE(revertOffered(document));
    EXPECT_EQ(keptVersions().size(), 1);

    // Cancel gives up nothing.
    chooseMenuItem(windowOf(document), QStringLiteral("revertDocumentToSaved:"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Cancel")));
    vorla::test::spinFor(100);
    EXPECT_EQ(document->matcher()->imageCount(), 4);
    EXPECT_EQ(photographCount(package), 4);
    EXPECT_TRUE(revertOffered(document));

    revert(document);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(packageFiles(package), saved) << "the saved package, byte for byte";
    EXPECT_DOUBLE_EQ(document->renderer()->exposure(), savedExposure);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(windowOf(document)->isWindowModified());
    EXPECT_FALSE(revertOffered(document));
    EXPECT_TRUE(keptVersions().isEmpty());
    // The photographs are read from the package again.
    for (const auto& image : document->matcher()->images())
        EXPECT_TRUE(image->sourcePath().startsWith(package)) << image->sourcePath().toStdString();
}

TEST_F(KeptWork, TheSavedVersionOutlivesTheProgramAndGoesWithAnExplicitSave) {
    const QString package = scratch.filePath(QStringLiteral("garden.vorladoc"));
    VODocument* document = savedDocument(package);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const QMap<QString, QByteArray> saved = packageFiles(package);
    editAndAutosave(document, package);
    ASSERT_FALSE(HasFatalFailure());

    // The program ending without questions (a crash, the end of the session) keeps the saved
    // version for the next start.
    program.reset();
    EXPECT_EQ(keptVersions().size(), 1);
    program = std::make_unique<VOProgram>();
    app().setQuitFunction([this](int status) { quits.push_back(status); });
    launch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(keptVersions().size(), 1);

    VODocument* reopened = reopen(package);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->matcher()->imageCount(), 4) << "the autosaved state";
    EXPECT_TRUE(windowOf(reopened)->isWindowModified());
    EXPECT_TRUE(revertOffered(reopened));
    revert(reopened);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(packageFiles(package), saved);

    // Edited and autosaved again, then saved explicitly: that is the saved version now.
    editAndAutosave(reopened, package);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(keptVersions().size(), 1);
    chooseMenuItem(windowOf(reopened), QStringLiteral("saveDocument:"));
    ASSERT_TRUE(waitFor([&] { return !reopened->hasSavedVersion(); }));
    EXPECT_TRUE(keptVersions().isEmpty());
    EXPECT_FALSE(windowOf(reopened)->isWindowModified());
    EXPECT_FALSE(revertOffered(reopened));
    EXPECT_EQ(photographCount(package), 4);
}

} // namespace
} // namespace vo_journey
