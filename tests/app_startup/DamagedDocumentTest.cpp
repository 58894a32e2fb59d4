// Damaged documents opened as a user opens them, by File > Open and from the command line: an
// alert names the file and the reason, and no document is opened.
#include "TestController.h"
#include "VOApplicationController.h"
#include "VOCommandProcessing.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentController.h"
#include "VOMatcher.h"
#include "VOTestBracket.h"
#include "VOTestWindowSide.h"

#include "JXAlertPresenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Each test gets a fresh temporary folder, a bracket of two photographs and a controller taken
// only through the will-finish stage of launching, so each open goes through the controller's
// usual paths.
class DamagedDocument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        app = makeTestController(QDir(dir.path()), [](int) {});
        app->applicationWillFinishLaunching();
    }
    // Open documents are closed before the controller goes. Deferred deletes are flushed so
    // anything closed with deleteLater is gone first. The shared controller and exit function are
    // then cleared so the next test's makeTestController starts from nothing, and the global queue
    // is drained so no operation outlives the test.
    void TearDown() override {
        if (app->documentController())
            for (vorla::Document* document : app->documentController()->documents())
                document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        VOApplicationServices::setSharedAppController(nullptr);
        VOCommandProcessing::setExitFunction(nullptr);
        vorla::OperationQueue::globalQueue()->waitUntilAllOperationsAreFinished();
    }

    // A package of two photographs whose "data" is cut in half.
    QString damagedPackage(const QString& name) {
        const QString path = dir.filePath(name + QStringLiteral(".vorladoc"));
        // The package is written by a real document, so the damage lands in a well-formed package;
        // the wait for two matched images with the import ended makes sure both photographs are in
        // what is saved.
        VODocument document(true);
        document.addImagesWithPaths(bracket.paths().mid(0, 2));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return document.matcher()->imageCount() == 2 && !document.isImporting(); }, 20000));
        EXPECT_TRUE(document.saveTo(QUrl::fromLocalFile(path)));
        document.prepareForDeallocation();
        QFile data(path + QStringLiteral("/data"));
        EXPECT_TRUE(data.open(QIODevice::ReadWrite));
        // Halving keeps the file present but short, e.g. 1000 bytes become 500, so the open finds
        // it damaged rather than missing.
        EXPECT_TRUE(data.resize(data.size() / 2));
        return path;
    }

    // A regular file under the package extension: the name is one the opener accepts, but a file
    // stands where a folder is expected.
    QString plainFile(const QString& name) {
        const QString path = dir.filePath(name + QStringLiteral(".vorladoc"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a package");
        return path;
    }

    vorla::test::FakeClock clock;
    QTemporaryDir dir;
    VOTestBracket bracket{2};
    VOScopedTestWindowSide side;
    std::shared_ptr<JXRecordingAlertPresenter> alerts = std::make_shared<JXRecordingAlertPresenter>();
    JXScopedAlertPresenter alertGuard{alerts};
    std::shared_ptr<VOApplicationController> app;
};

TEST_F(DamagedDocument, FileOpenAndTheCommandLineNameTheFileAndTheReason) {
    struct Road {
        const char* name;
        std::function<void(const QString& path)> open;
    };
    // Each way of opening is crossed with each kind of damage, four runs in all.
    const std::vector<Road> roads{
        {"File > Open",
         [&](const QString& path) {
             // The queued answer is the path the Open panel hands back when the open action runs
             // as from the menu.
             side->testPanels().openAnswers.push_back({path});
             app->performAction(VOApplicationServices::kOpenDocumentAction);
         }},
        {"command line", [&](const QString& path) { app->openFiles({path}); }},
    };
    struct Damage {
        const char* name;
        std::function<QString(const QString& name)> make;
        QString reason;
    };
    const std::vector<Damage> damages{
        {"truncated data", [&](const QString& name) { return damagedPackage(name); }, QStringLiteral("damaged")},
        {"a plain file", [&](const QString& name) { return plainFile(name); }, QStringLiteral("not a folder")},
    };
    int serial = 0;
    for (const Road& road : roads)
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(road.name) + ", " + damage.name);
            // The serial gives each run a name of its own, "Damaged 1" to "Damaged 4", so no run
            // reopens an earlier run's file and the alert can be matched to this file's name.
            const QString path = damage.make(QStringLiteral("Damaged %1").arg(++serial));
            // Alerts from earlier runs are cleared, so the count below is this open's alone.
            side->testAlerts().shown.clear();
            road.open(path);
            ASSERT_EQ(side->testAlerts().shown.size(), 1u);
            const VOAlert& alert = side->testAlerts().shown[0];
            EXPECT_TRUE(alert.messageText.contains(QFileInfo(path).fileName())) << alert.messageText.toStdString();
            EXPECT_TRUE(alert.informativeText.contains(damage.reason)) << alert.informativeText.toStdString();
            EXPECT_TRUE(app->documentController()->documents().isEmpty());
        }
}

} // namespace
