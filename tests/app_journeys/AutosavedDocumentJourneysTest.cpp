// A saved document that autosaves in place, as the program keeps it: the package on disk holds the
// autosaves while the title says "*" (it differs from what the user saved). Closing and quitting ask
// as for any edited document; "Don't Save" gives back the package the user saved, byte for byte;
// Save saves; Cancel keeps everything. Save As gives the package left behind its saved version back,
// and the versions kept for Revert to Saved go at start once their document is gone or was written
// since.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "platform/core/FileUtilities.h"
#include "platform/ui/DocumentCloseQuestion.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>

#include <chrono>
#include <csignal>

#include <sys/resource.h>

namespace vo_journey {
namespace {

using namespace std::chrono_literals;

// Whether the program keeps a saved version of package aside (for Revert to Saved).
bool versionKept(const QString& package) {
    return QFileInfo::exists(vorla::Document::savedVersionPathForFile(package));
}

enum class Road { Close, Quit };
enum class Answer { Save, DontSave, Cancel };

QString title(Answer answer) {
    switch (answer) {
    case Answer::Save: return QStringLiteral("Save");
    case Answer::DontSave: return QStringLiteral("Don't Save");
    case Answer::Cancel: return QStringLiteral("Cancel");
    }
    return {};
}

class AutosavedDocument : public AppJourney {
protected:
    // The bracket imported into document and saved through File ▸ Save as package.
    void save(VODocument* document, const QString& package) {
        importBracket(document);
        ASSERT_FALSE(HasFatalFailure());
        chooseMenuItem(windowOf(document), QStringLiteral("saveDocument:"));
        ASSERT_TRUE(answerSaveDialog(package));
        ASSERT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
    }

    // The exposure changed and autosaved in place after a short delay (instead of the program's
    // 30 s): nothing is edited, yet the title is marked.
    void autosaveExposure(VODocument* document, double exposure) {
        document->setAutosavingDelay(50ms);
        document->renderer()->setExposure(exposure);
        // The change makes the document differ from what was saved, and stays so once autosaved (the
        // edited state alone lasts only the 50 ms, which a busy machine can pass between two looks).
        ASSERT_TRUE(waitFor([&] { return document->differsFromSavedVersion(); }));
        ASSERT_TRUE(waitFor([&] { return !document->isDocumentEdited() && document->hasSavedVersion(); }));
        EXPECT_TRUE(windowOf(document)->isWindowModified());
    }

    // Launched; a new document saved as package (its files in *saved), then its exposure changed
    // and autosaved in place. Null (with a failure recorded) when a step did not come about.
    VODocument* savedThenAutosaved(const QString& package, QMap<QString, QByteArray>* saved) {
        launch();
        VODocument* document = continueStartup();
        if (!document) {
            ADD_FAILURE() << "no document";
            return nullptr;
        }
        save(document, package);
        if (HasFatalFailure()) return nullptr;
        *saved = packageFiles(package);
        autosaveExposure(document, 0.75);
        return HasFatalFailure() ? nullptr : document;
    }

    // A change newer than the last autosave (autosave off, so that it stays newer).
    void changeExposure(VODocument* document, double exposure) {
        document->setAutosavingDelay(0ms);
        document->renderer()->setExposure(exposure);
        ASSERT_TRUE(waitFor([&] { return document->isDocumentEdited(); }));
    }

    // File ▸ Close answered with Don't Save; waits for the document to close.
    void closeWithoutSaving(VODocument* document) {
        const QPointer<VODocument> closing = document;
        chooseMenuItem(windowOf(document), QStringLiteral("performClose:"));
        ASSERT_TRUE(answerAlert(QStringLiteral("Don't Save"))) << "closing asks";
        ASSERT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }));
    }

    // The program ended and started again with the same home, as a user starts it the next time.
    void relaunch() {
        program.reset();
        program = std::make_unique<VOProgram>();
        app().setQuitFunction([this](int status) { quits.push_back(status); });
        launch();
    }
};

// ---- File ▸ Close and File ▸ Quit of an autosaved document ------------------------------------------

struct CloseCase {
    const char* name;
    Road road;
    bool newerChange; // a change after the last autosave
    Answer answer;
};

class CloseAutosaved : public AutosavedDocument, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseAutosaved, ClosingAsksAndTheAnswerIsKept) {
    const CloseCase c = GetParam();
    const QString package = scratch.filePath(QStringLiteral("garden.vorladoc"));
    QMap<QString, QByteArray> saved;
    VODocument* made = savedThenAutosaved(package, &saved);
    ASSERT_NE(made, nullptr);
    const QMap<QString, QByteArray> autosaved = packageFiles(package);
    ASSERT_NE(autosaved, saved);
    ASSERT_TRUE(versionKept(package));
    if (c.newerChange) changeExposure(made, 1.5);
    ASSERT_FALSE(HasFatalFailure());
    const double currentExposure = c.newerChange ? 1.5 : 0.75;

    const QPointer<VODocument> document = made;
    chooseMenuItem(windowOf(document), c.road == Road::Close ? QStringLiteral("performClose:")
                                                             : QStringLiteral("terminate:"));
    QString message;
    ASSERT_TRUE(answerAlert(title(c.answer), &message)) << "the title says \"*\": closing asks";
    EXPECT_EQ(message, vorla::MessageBoxClosePresenter::messageText(QStringLiteral("garden")));

    if (c.answer == Answer::Cancel) {
        vorla::test::spinFor(200);
        EXPECT_TRUE(quits.empty());
        ASSERT_TRUE(document);
        EXPECT_FALSE(document->isClosed());
        EXPECT_TRUE(windowOf(document)->isVisible());
        EXPECT_TRUE(windowOf(document)->isWindowModified());
        EXPECT_EQ(document->isDocumentEdited(), c.newerChange);
        EXPECT_DOUBLE_EQ(document->renderer()->exposure(), currentExposure);
        EXPECT_EQ(packageFiles(package), autosaved) << "nothing written";
        EXPECT_TRUE(versionKept(package)) << "the saved version is still kept";
        // Asked again, Don't Save gives the work up (and leaves nothing kept for the next journey).
        closeWithoutSaving(document);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(packageFiles(package), saved);
        EXPECT_FALSE(versionKept(package));
        return;
    }
    EXPECT_TRUE(waitFor([&] { return !document || document->isClosed(); }));
    // The last document closed ends the program, as quitting does.
    EXPECT_TRUE(waitFor([&] { return !quits.empty(); }));
    EXPECT_EQ(quits, std::vector<int>{0});
    EXPECT_FALSE(versionKept(package)) << "no longer needed";
    if (c.answer == Answer::DontSave) {
        EXPECT_EQ(packageFiles(package), saved) << "the package the user saved, byte for byte";
        return;
    }
    // Save: the package holds the document as it was, read back.
    EXPECT_NE(packageFiles(package), saved);
    VODocument* reopened = reopen(package);
    ASSERT_NE(reopened, nullptr);
    EXPECT_DOUBLE_EQ(reopened->renderer()->exposure(), currentExposure);
    EXPECT_FALSE(windowOf(reopened)->isWindowModified());
}

INSTANTIATE_TEST_SUITE_P(EachRoadAndAnswer, CloseAutosaved,
                         ::testing::Values(CloseCase{"CloseDontSave", Road::Close, false, Answer::DontSave},
                                           CloseCase{"CloseSave", Road::Close, false, Answer::Save},
                                           CloseCase{"CloseNewerCancel", Road::Close, true, Answer::Cancel},
                                           CloseCase{"QuitNewerDontSave", Road::Quit, true, Answer::DontSave},
                                           CloseCase{"QuitCancel", Road::Quit, false, Answer::Cancel}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// ---- An autosave that fails ---------------------------------------------------------------------------

// The disk full at the second autosave: a file-size limit makes every write of the package fail
// (SIGXFSZ ignored, so that the write fails with EFBIG instead of ending the process).
TEST_F(AutosavedDocument, AFailedAutosaveLeavesTheDocumentEditedAndDontSaveGivesBackTheSavedPackage) {
    const QString package = scratch.filePath(QStringLiteral("garden.vorladoc"));
    QMap<QString, QByteArray> saved;
    VODocument* document = savedThenAutosaved(package, &saved);
    ASSERT_NE(document, nullptr);
    const QMap<QString, QByteArray> autosaved = packageFiles(package);

    QSignalSpy failed(document, &vorla::Document::autosaveFailed);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    document->setAutosavingDelay(50ms);
    document->renderer()->setExposure(1.5);
    const bool autosaveFailed = waitFor([&] { return failed.count() > 0; });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(autosaveFailed);

    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(windowOf(document)->isWindowModified());
    EXPECT_EQ(packageFiles(package), autosaved) << "the failed write left the package as it was";
    closeWithoutSaving(document);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(packageFiles(package), saved) << "the package the user saved, byte for byte";
    EXPECT_FALSE(versionKept(package));
}

// ---- File ▸ Save As ---------------------------------------------------------------------------------

TEST_F(AutosavedDocument, SaveAsGivesThePackageLeftBehindTheVersionTheUserSaved) {
    const QString package = scratch.filePath(QStringLiteral("garden.vorladoc"));
    QMap<QString, QByteArray> saved;
    VODocument* document = savedThenAutosaved(package, &saved);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(versionKept(package));

    const QString renamed = scratch.filePath(QStringLiteral("garden at dusk.vorladoc"));
    chooseMenuItem(windowOf(document), QStringLiteral("saveDocumentAs:"));
    ASSERT_TRUE(answerSaveDialog(renamed));
    ASSERT_TRUE(waitFor([&] { return document->fileURL() == QUrl::fromLocalFile(renamed); }));
    EXPECT_FALSE(windowOf(document)->isWindowModified());
    EXPECT_EQ(packageFiles(package), saved) << "the package left is the one the user saved, byte for byte";
    EXPECT_FALSE(versionKept(package)) << "no longer needed";
    EXPECT_FALSE(versionKept(renamed));
    EXPECT_NE(packageFiles(renamed).value(QStringLiteral("data")), saved.value(QStringLiteral("data")));
}

// ---- The next start ---------------------------------------------------------------------------------

// Three autosaved documents left when the program ended without asking (as a crash or the end of
// the session leaves them): one the user deletes, one written anew in its place (as a save of
// another instance writes a package whole), one left as it was. At the next start only the last
// one's saved version is kept, and still gives back what the user saved.
TEST_F(AutosavedDocument, AtStartTheVersionsOfDocumentsGoneOrWrittenSinceGo) {
    launch();
    VODocument* first = continueStartup();
    ASSERT_NE(first, nullptr);
    const QString gone = scratch.filePath(QStringLiteral("gone.vorladoc"));
    const QString written = scratch.filePath(QStringLiteral("written.vorladoc"));
    const QString kept = scratch.filePath(QStringLiteral("kept.vorladoc"));
    QMap<QString, QByteArray> keptSaved;
    for (const QString& package : {gone, written, kept}) {
        VODocument* document = package == gone ? first : newDocument();
        ASSERT_NE(document, nullptr);
        save(document, package);
        ASSERT_FALSE(HasFatalFailure());
        if (package == kept) keptSaved = packageFiles(package);
        autosaveExposure(document, 0.75);
        ASSERT_FALSE(HasFatalFailure());
    }
    program.reset();
    for (const QString& package : {gone, written, kept})
        ASSERT_TRUE(versionKept(package)) << "an end without questions keeps them";

    vorla::files::removeTree(gone);
    const QString aside = scratch.filePath(QStringLiteral("aside"));
    ASSERT_TRUE(QDir().rename(written, aside));
    const QMap<QString, QByteArray> writtenFiles = packageFiles(aside);
    for (auto it = writtenFiles.begin(); it != writtenFiles.end(); ++it) {
        const QString path = QDir(written).filePath(it.key());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
    vorla::files::removeTree(aside);

    relaunch();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(versionKept(gone));
    EXPECT_FALSE(versionKept(written));
    EXPECT_TRUE(versionKept(kept));

    VODocument* reopened = reopen(kept);
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(windowOf(reopened)->isWindowModified()) << "still autosaved, not saved";
    closeWithoutSaving(reopened);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(packageFiles(kept), keptSaved);
    EXPECT_FALSE(versionKept(kept));
}

} // namespace
} // namespace vo_journey
