// Two running instances sharing one autosave folder: a copy that the other instance's document
// holds is live work, neither offered at launch nor deleted; once that instance is killed, the
// copy is what a crash left behind and is offered. The other instance is a child process.
#include "TestController.h"
#include "VOApplicationController.h"
#include "VOCommandProcessing.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentController.h"
#include "VOTestWindowSide.h"

#include "JXAlertPresenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

const char* const kChildDataHome = "VORLA_AUTOSAVE_CHILD_DATA_HOME";

// Run as a child by the test below: an edited untitled document autosaved into the parent's
// autosave folder, then held until the process is killed or its standard input closes.
TEST(AutosaveInstancesChild, HoldAnAutosavedUntitledDocument) {
    const QByteArray dataHome = qgetenv(kChildDataHome);
    if (dataHome.isEmpty()) GTEST_SKIP() << "only run as a child process";
    qputenv("XDG_DATA_HOME", dataHome);
    VODocument document(true);
    document.updateChangeCount(vorla::Document::ChangeKind::Done);
    QString error;
    ASSERT_TRUE(document.autosave(&error)) << error.toStdString();
    ASSERT_TRUE(document.holdsAutosaveLock());
    std::printf("autosaved copy: %s\n", qPrintable(document.autosavedContentsURL().toLocalFile()));
    std::fflush(stdout);
    char byte = 0;
    while (std::fread(&byte, 1, 1, stdin) == 1) {
    }
    document.prepareForDeallocation();
}

class AutosaveInstances : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(vorla::Document::autosaveDirectory()).removeRecursively();
        app = makeTestController(QDir(dir.path()), [](int) {});
        vorla::UserDefaults::standard().setBool(false, VODefaultsKeys::ShowsStartupWindow);
    }
    void TearDown() override {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(30000);
        }
        if (app->documentController())
            for (vorla::Document* document : app->documentController()->documents())
                document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        VOApplicationServices::setSharedAppController(nullptr);
        VOCommandProcessing::setExitFunction(nullptr);
        vorla::OperationQueue::globalQueue()->waitUntilAllOperationsAreFinished();
        QDir(vorla::Document::autosaveDirectory()).removeRecursively();
    }

    // Starts the other instance and answers the path of the copy it holds (empty on failure).
    QString startOtherInstance() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildDataHome), qEnvironmentVariable("XDG_DATA_HOME"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        other.setProcessEnvironment(environment);
        other.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AutosaveInstancesChild.*")});
        QByteArray output;
        const QByteArray marker("autosaved copy: ");
        const bool ready = QTest::qWaitFor(
            [&] {
                output += other.readAllStandardOutput();
                return output.contains(marker) && output.indexOf('\n', output.indexOf(marker)) > 0;
            },
            60000);
        if (!ready) {
            ADD_FAILURE() << "the other instance did not autosave: " << output.toStdString()
                          << other.readAllStandardError().toStdString();
            return {};
        }
        const qsizetype start = output.indexOf(marker) + marker.size();
        return QString::fromLocal8Bit(output.mid(start, output.indexOf('\n', start) - start));
    }

    vorla::test::FakeClock clock;
    QTemporaryDir dir;
    VOScopedTestWindowSide side;
    std::shared_ptr<JXRecordingAlertPresenter> alerts = std::make_shared<JXRecordingAlertPresenter>();
    JXScopedAlertPresenter alertGuard{alerts};
    std::shared_ptr<VOApplicationController> app;
    QProcess other;
};

TEST_F(AutosaveInstances, ASecondInstanceNeitherOffersNorDeletesTheFirstOnesCopy) {
    const QString copy = startOtherInstance();
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_TRUE(QFileInfo(copy).isDir());
    EXPECT_EQ(QFileInfo(copy).absolutePath(), vorla::Document::autosaveDirectory());
    EXPECT_TRUE(vorla::Document::isAutosavedCopyHeld(copy));

    // Launching with Discard as the answer to any question: none is asked, the copy stays.
    alerts->answers = {1};
    app->applicationWillFinishLaunching();
    app->applicationDidFinishLaunching();
    clock.advance(100ms);
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(QFileInfo(copy).isDir());
    VODocumentController* controller = app->documentController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->autosaveLeftovers().isEmpty());
    QString error;
    EXPECT_FALSE(controller->removeAutosaveLeftover(QUrl::fromLocalFile(copy), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("another running instance"))) << error.toStdString();
    bool reopened = true;
    controller->reopenDocumentForURL(QUrl(), QUrl::fromLocalFile(copy), false,
                                     [&](vorla::Document* document, bool, const QString&) { reopened = document; });
    EXPECT_FALSE(reopened);
    EXPECT_TRUE(QFileInfo(copy).isDir());

    // Killed, the other instance lets go: its copy is now a leftover to offer.
    other.kill();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_FALSE(vorla::Document::isAutosavedCopyHeld(copy));
    EXPECT_EQ(controller->autosaveLeftovers(), QList<QUrl>{QUrl::fromLocalFile(copy)});
    // Discarded by its new owner, the copy goes with its lock file.
    EXPECT_TRUE(controller->removeAutosaveLeftover(QUrl::fromLocalFile(copy), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(vorla::Document::autosaveLockPath(copy)));
}

TEST_F(AutosaveInstances, ADocumentLetsGoOfItsCopyWhenSavedOrClosed) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "saved" : "closed");
        VODocument document(true);
        document.updateChangeCount(vorla::Document::ChangeKind::Done);
        ASSERT_TRUE(document.autosave());
        const QString copy = document.autosavedContentsURL().toLocalFile();
        ASSERT_TRUE(document.holdsAutosaveLock());
        EXPECT_TRUE(vorla::Document::isAutosavedCopyHeld(copy));
        if (save)
            ASSERT_TRUE(document.saveAs(QUrl::fromLocalFile(dir.filePath(QStringLiteral("saved.vorladoc")))));
        else
            document.close();
        EXPECT_FALSE(document.holdsAutosaveLock());
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_FALSE(QFileInfo::exists(vorla::Document::autosaveLockPath(copy)));
        document.prepareForDeallocation();
    }
}

} // namespace
