// The document controller (refused creation, commanded reopening, windowed documents), the
// document window's title, and the debug action that saves the development as a preset file.
#include "VOApplicationServices.h"
#include "VODocument+Debug.h"
#include "VODocument.h"
#include "VODocumentController.h"
#include "VODocumentWindowController.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestWindowSide.h"

#include "platform/core/PropertyList.h"
#include "tests/support/ExposureFiles.h"
#include "tests/support/FakeClock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Without images the title is the bare display name in any mode; with images Develop shows
// "(Develop)" and every other mode listed shows "(Prepare)".
TEST(DocumentWindowTitle, ShowsTheStageOnceTheDocumentHasImages) {
    struct Case {
        bool hasImages;
        VOEditingMode mode;
        const char* title;
    };
    const Case cases[] = {
        {false, VOEditingModeImage, "Shot"},
        {false, VOEditingModeDevelop, "Shot"},
        {true, VOEditingModeImage, "Shot (Prepare)"},
        {true, VOEditingModeAlignment, "Shot (Prepare)"},
        {true, VOEditingModeDevelop, "Shot (Develop)"},
        {true, VOEditingModeGhosts, "Shot (Prepare)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VODocumentWindowController::titleForDocumentDisplayName(QStringLiteral("Shot"), c.hasImages,
                                                                          c.mode),
                  QString::fromUtf8(c.title))
            << c.hasImages << " " << c.mode;
}

class DocumentControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The commanded flag lives on the shared app controller, outside the fixture, so it is cleared
    // after each test to keep it from reaching the next one.
    void TearDown() override { VOApplicationServices::sharedAppController()->setCommanded(false); }

    // Writes a 48×32 flat JPEG whose grey level (50 + 60i) and exposure value (2^i / 250) both
    // change with the index, so each file is a distinct exposure.
    QString writeJpeg(int i) {
        const QString path = dir.filePath(QStringLiteral("w%1.jpg").arg(i));
        EXPECT_TRUE(vorla::test::writeExposureJpeg(path, vorla::test::flatPicture(48, 32, 50 + 60 * i),
                                                   vorla::test::exposureExif(std::exp2(i) / 250.0)));
        return path;
    }

    // Members are built in this order and destroyed in reverse, so the controller goes first while
    // the clock, test window side and folder still exist.
    QTemporaryDir dir;
    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;
    VODocumentController controller;
};

TEST_F(DocumentControllerTest, MakesWindowedDocumentsWhoseTitleFollowsTheirStage) {
    // The fixture's controller is the one handed out as the shared controller.
    EXPECT_EQ(VODocumentController::sharedDocumentController(), &controller);
    QString error = QStringLiteral("unset");
    auto* document = qobject_cast<VODocument*>(controller.openUntitledDocumentAndDisplay(false, &error));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->headless());
    EXPECT_TRUE(document->inspectorViewController());

    // Checked before any image exists, so the title must be the display name with no stage in
    // parentheses.
    auto* windowController = new VODocumentWindowController(new QWidget, document);
    windowController->setDocument(document);
    const QString name = document->displayName();
    EXPECT_TRUE(windowController->window()->windowTitle().startsWith(name));
    EXPECT_FALSE(windowController->window()->windowTitle().contains(QStringLiteral("(")));

    // Two images give the document a stage to show, and the window title follows without another
    // call to the window controller.
    document->addImagesWithPathsRunningEventLoop({writeJpeg(0), writeJpeg(1)});
    ASSERT_EQ(document->matcher()->imageCount(), 2);
    EXPECT_TRUE(windowController->window()->windowTitle().startsWith(name + QStringLiteral(" (Prepare)")))
        << windowController->window()->windowTitle().toStdString();
    // The title rule is applied to any given name, using the document's current state.
    EXPECT_EQ(windowController->windowTitleForDocumentDisplayName(QStringLiteral("X")),
              QStringLiteral("X (Prepare)"));
}

TEST_F(DocumentControllerTest, RefusedCreationGivesNoDocumentAndNoError) {
    controller.setDisableDocumentCreation(true);
    QString error = QStringLiteral("unset");
    // A refused creation returns null and also clears the error string that was set to "unset", so
    // no error is reported.
    EXPECT_EQ(controller.openUntitledDocumentAndDisplay(true, &error), nullptr);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(controller.documents().isEmpty());
    // Clearing the flag lets the same controller create documents again.
    controller.setDisableDocumentCreation(false);
    EXPECT_NE(controller.openUntitledDocumentAndDisplay(false, &error), nullptr);
}

TEST_F(DocumentControllerTest, CommandedModeReopensNothingButRunsTheCompletionOnce) {
    VOApplicationServices::sharedAppController()->setCommanded(true);
    int calls = 0;
    // The URL names a file that was never written; in commanded mode nothing is opened, yet the
    // completion runs once with no document and no error.
    controller.reopenDocumentForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("a.vorladoc"))), {}, true,
                                    [&](vorla::Document* document, bool alreadyOpen, const QString& error) {
                                        ++calls;
                                        EXPECT_EQ(document, nullptr);
                                        EXPECT_FALSE(alreadyOpen);
                                        EXPECT_TRUE(error.isEmpty());
                                    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(controller.documents().isEmpty());
}

TEST_F(DocumentControllerTest, TheDebugPresetActionWritesAnXmlPropertyListOnTheDesktop) {
    const QByteArray home = qgetenv("HOME");
    // HOME points at the temporary folder so the Desktop the action writes to belongs to the test.
    qputenv("HOME", dir.path().toUtf8());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Desktop")));
    VODocument document(true);
    document.renderer()->setExposure(0.75);
    const QString path = VODocumentDebug::savePresetToDesktop(document);
    // HOME is restored straight after the save, before any check that could end the test early.
    qputenv("HOME", home);
    EXPECT_EQ(path, dir.filePath(QStringLiteral("Desktop/vorla_preset.plist")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml"));
    // The file is an XML property list whose exposure entry holds the renderer's 0.75.
    EXPECT_DOUBLE_EQ(vorla::plist::read(bytes).toMap().value(QStringLiteral("exposure")).toDouble(), 0.75);
}

} // namespace
