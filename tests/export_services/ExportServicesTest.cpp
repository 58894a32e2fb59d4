// Render and export: the properties the settings show per service, the blocking render with its
// cancel and failure, and the deliveries (a file, the external editor, mail, the host application,
// the Desktop copy). Documents with the recording window side; programs started are recording
// scripts.
#include "tests/vo_document_import/ImportFixture.h"

#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"

#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vo_test {
namespace {

class ExportTest : public ImportTest {
protected:
    void TearDown() override {
        VODocument::setTerminationHandler(nullptr);
        VOApplicationServices::sharedAppController()->setCommanded(false);
        for (const QString& key : {VODefaultsKeys::OutputFolder, VODefaultsKeys::OutputSizing,
                                   VODefaultsKeys::OutputOpenInExternalEditor, VODefaultsKeys::ExternalEditorPath})
            vorla::UserDefaults::standard().removeObjectForKey(key);
        ImportTest::TearDown();
    }

    // A windowed document holding a small bracket.
    std::unique_ptr<VODocument> exportingDocument() {
        auto document = windowedDocument();
        import(*document, bracket(QStringLiteral("shot"), 2));
        EXPECT_EQ(document->matcher()->imageCount(), 2);
        document->renderer()->setOutputName(QStringLiteral("result"));
        return document;
    }

    // An executable script that writes each of its arguments on a line of `record`.
    QString recordingScript(const QString& name, const QString& record) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                                  "mv '%1.tmp' '%1'\n")
                       .arg(record)
                       .toUtf8());
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    static void writeAll(const QString& path, const QByteArray& bytes = QByteArray("bytes")) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList recorded(const QString& record) {
        if (!spinUntil([&] { return QFileInfo::exists(record); })) return {};
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(ExportTest, ThePropertiesFollowTheService) {
    auto document = headlessDocument();
    document->setHostApplicationName(QStringLiteral("Host"));
    struct Case {
        VOExportService service;
        const char* destination;
        const char* logo;
        double height;
        bool web;
    };
    const std::vector<Case> cases{
        {0, "File", "", 170, false},          {1, "Aperture", "app_aperture48", 170, false},
        {2, "Lightroom", "app_lightroom48", 170, false}, {3, "iPhoto", "app_iphoto48", 170, false},
        {4, "Mail", "app_mail48", 170, false}, {127, "Host", "", 170, false},
        {128, "Facebook", "app_facebook48", 202, true}, {129, "Flickr", "app_flick48", 202, true},
        {130, "Twitter", "app_twitter48", 202, true},  {5, "", "", 170, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        document->setExportService(c.service);
        EXPECT_EQ(document->exportDestinationName(), QString::fromUtf8(c.destination));
        EXPECT_EQ(document->exportLogo(), QString::fromUtf8(c.logo));
        EXPECT_EQ(document->exportSheetHeight(), c.height);
        EXPECT_EQ(document->exportsToWeb(), c.web);
        EXPECT_TRUE(document->canExport());
        if (!document->exportLogo().isEmpty()) {
            EXPECT_FALSE(vorla::Bundle::mainBundle()->pathForResource(document->exportLogo(), QStringLiteral("png")).isEmpty());
        }
        if (c.web)
            EXPECT_FALSE(document->sharingServiceName().isEmpty());
        else
            EXPECT_THROW(document->sharingServiceName(), vorla::Exception);
    }
    // The batch window's status images are in the bundle too.
    for (const char* name : {"status_ok16", "status_warning16"})
        EXPECT_FALSE(vorla::Bundle::mainBundle()->pathForResource(QString::fromLatin1(name), QStringLiteral("png")).isEmpty());
    // A host named after a photo library shows its logo for the host's own export.
    document->setHostApplicationName(QStringLiteral("Lightroom"));
    document->setExportService(127);
    EXPECT_EQ(document->exportLogo(), QStringLiteral("app_lightroom48"));

    // The short-message limit counts UTF-16 units: 52 pictographs are 104 units, one more letter 105.
    document->setExportService(VOExportServiceTwitter);
    QString caption;
    for (int i = 0; i < 52; ++i) caption += QString::fromUtf8("\xF0\x9F\x93\xB7");
    document->setExportPhotoCaption(caption);
    EXPECT_TRUE(document->exportMessageLengthOK());
    document->setExportPhotoCaption(caption + QLatin1Char('x'));
    EXPECT_FALSE(document->exportMessageLengthOK());
    document->setExportService(VOExportServiceMail);
    EXPECT_TRUE(document->exportMessageLengthOK());
}

TEST_F(ExportTest, AWebServiceTakesJpegAndTheSizingSettingOthersRenderFullSize) {
    auto document = exportingDocument();
    vorla::UserDefaults::standard().setObject(1, VODefaultsKeys::OutputSizing);
    document->renderer()->setOutputType(1);
    document->setExportPhotoCaption(QStringLiteral("old caption"));
    document->exportToFlickr();
    EXPECT_EQ(parts(*document).exportSettings->log.count(QStringLiteral("showSheet")), 1);
    EXPECT_EQ(document->renderer()->outputType(), 0);
    EXPECT_TRUE(document->exportPhotoCaption().isNull());
    // Confirmed: the sizing setting applies; this system has no sharing service to deliver to.
    EXPECT_THROW(document->continueExport(), vorla::Exception);
    EXPECT_EQ(document->renderer()->outputSizing(), 1);

    document->renderer()->setOutputSizing(0);
    document->exportToiPhoto();
    document->cancelExport();
    EXPECT_EQ(document->renderer()->outputSizing(), 0); // cancelled: nothing changed
    document->exportToiPhoto();
    document->continueExport();
    EXPECT_EQ(document->renderer()->outputSizing(), 3);
    // The temporary output lies in a private folder.
    const QString output = document->renderer()->outputPath();
    EXPECT_TRUE(QFileInfo(output).isFile()) << output.toStdString();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("result.jpg"));
    EXPECT_TRUE(output.startsWith(vorla::files::privateTemporaryDirectory() + QLatin1Char('/')));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(vorla::files::privateTemporaryDirectory()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ExportTest, AFileExportWritesTheChosenPathRemembersItsFolderAndOpensTheExternalEditor) {
    auto document = exportingDocument();
    const QString folder = dir.filePath(QStringLiteral("out folder"));
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/picked.jpg");
    const QString record = dir.filePath(QStringLiteral("editor-args"));
    vorla::UserDefaults::standard().setObject(true, VODefaultsKeys::OutputOpenInExternalEditor);
    vorla::UserDefaults::standard().setObject(recordingScript(QStringLiteral("editor"), record),
                                              VODefaultsKeys::ExternalEditorPath);
    side->testPanels().saveAnswers.push_back(target);
    document->exportToFile();
    ASSERT_EQ(side->testPanels().saveRequests.size(), 1u);
    EXPECT_EQ(side->testPanels().saveRequests[0].fileName, QStringLiteral("result"));
    EXPECT_EQ(side->testPanels().saveRequests[0].allowedExtensions, QStringList{QStringLiteral("jpg")});
    EXPECT_TRUE(QFileInfo(target).size() > 0);
    EXPECT_EQ(vorla::UserDefaults::standard().stringForKey(VODefaultsKeys::OutputFolder), folder);
    // The path with a space arrives as one argument.
    EXPECT_EQ(recorded(record), QStringList{target});
    EXPECT_FALSE(document->processing());
}

TEST_F(ExportTest, TheExternalEditorMayBeADesktopFile) {
    QTemporaryDir data;
    const QString record = dir.filePath(QStringLiteral("desktop-args"));
    const QString script = recordingScript(QStringLiteral("viewer"), record);
    const QString desktop = data.filePath(QStringLiteral("viewer.desktop"));
    QFile file(desktop);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=\"%1\" %f\n").arg(script).toUtf8());
    file.close();
    const QString picture = dir.filePath(QStringLiteral("a picture.jpg"));
    writeAll(picture);
    ASSERT_TRUE(VODocument::openFileWithExternalEditor(picture, desktop));
    EXPECT_EQ(recorded(record), QStringList{picture});
}

TEST_F(ExportTest, MailGoesThroughXdgEmailWithTheFileAttached) {
    QTemporaryDir bin;
    const QString record = dir.filePath(QStringLiteral("mail-args"));
    const QString script = recordingScript(QStringLiteral("xdg-email"), record);
    QFile::rename(script, bin.filePath(QStringLiteral("xdg-email")));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    auto document = exportingDocument();
    document->exportToMail();
    document->continueExport();
    qputenv("PATH", oldPath);
    const QStringList arguments = recorded(record);
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[0], QStringLiteral("--subject"));
    EXPECT_EQ(arguments[4], QStringLiteral("--attach"));
    EXPECT_EQ(arguments[5], document->renderer()->outputPath());
}

TEST_F(ExportTest, ACancelledRenderLeavesTheOldFileAndDeliversNothing) {
    auto document = exportingDocument();
    VOApplicationServices::sharedAppController()->setCommanded(true);
    int terminations = 0;
    VODocument::setTerminationHandler([&](int) { ++terminations; });
    const QString requested = dir.filePath(QStringLiteral("host.jpg"));
    writeAll(requested, "old picture");
    document->renderer()->setRequestedOutputPath(requested);
    // The cancel button is pressed while the picture is written.
    QObject::connect(
        document->renderer().get(), &VORenderer::renderingStatusChanged, document->renderer().get(),
        [&] {
            if (document->renderer()->renderingStatus() == QStringLiteral("Writing Output"))
                parts(*document).progressHUD->pressCancel();
        },
        Qt::DirectConnection);
    document->exportToHostApplication();
    document->continueExport();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(readFile(requested), QByteArray("old picture"));
    EXPECT_FALSE(document->processing());
}

TEST_F(ExportTest, ACancelBeforeTheRenderStartsItsStepsStillDeliversNothing) {
    auto document = exportingDocument();
    VOApplicationServices::sharedAppController()->setCommanded(true);
    int terminations = 0;
    VODocument::setTerminationHandler([&](int) { ++terminations; });
    document->renderer()->setRequestedOutputPath(dir.filePath(QStringLiteral("early.jpg")));
    QObject::connect(
        document->renderer().get(), &VORenderer::renderingStatusChanged, document->renderer().get(),
        [&] {
            if (document->renderer()->renderingStatus() == QStringLiteral("Initializing"))
                parts(*document).progressHUD->pressCancel();
        },
        Qt::DirectConnection);
    document->exportToHostApplication();
    document->continueExport();
    EXPECT_EQ(terminations, 0);
}

TEST_F(ExportTest, ACommandedExportWritesTheRequestedPathAndEndsWithStatusZero) {
    auto document = exportingDocument();
    VOApplicationServices::sharedAppController()->setCommanded(true);
    std::vector<int> statuses;
    VODocument::setTerminationHandler([&](int status) { statuses.push_back(status); });
    const QString requested = dir.filePath(QStringLiteral("host.tif"));
    document->renderer()->setRequestedOutputPath(requested);
    document->renderer()->setOutputType(1);
    document->exportToHostApplication();
    document->continueExport();
    EXPECT_EQ(statuses, std::vector<int>{0});
    EXPECT_GT(QFileInfo(requested).size(), 0);
}

TEST_F(ExportTest, AFailedRenderIsAlertedAndDeliversNothing) {
    auto document = exportingDocument();
    VOApplicationServices::sharedAppController()->setCommanded(true);
    int terminations = 0;
    VODocument::setTerminationHandler([&](int) { ++terminations; });
    document->renderer()->setRequestedOutputPath(dir.filePath(QStringLiteral("no such folder/host.jpg")));
    document->exportToHostApplication();
    document->continueExport();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(side->testAlerts().shown.size(), 1u);
}

TEST_F(ExportTest, SavingToTheDesktopTwiceLeavesOneCopy) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    QDir().mkpath(home.filePath(QStringLiteral("Desktop")));
    auto document = headlessDocument();
    const QString output = dir.filePath(QStringLiteral("rendered.jpg"));
    writeAll(output, "first");
    document->renderer()->setOutputPath(output);
    const QString desktop = VORenderer::pathToDesktopFolder();
    EXPECT_TRUE(document->saveOutputToDesktop());
    writeAll(output, "second");
    EXPECT_TRUE(document->saveOutputToDesktop());
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("rendered.jpg")});
    EXPECT_EQ(readFile(QDir(desktop).filePath(QStringLiteral("rendered.jpg"))), QByteArray("second"));
    qputenv("HOME", oldHome);
}

TEST_F(ExportTest, TheOutputAlertsEndInARenderOrTheSheetAgain) {
    auto document = exportingDocument();
    document->setExportService(VOExportServiceLightroom);
    document->renderer()->setOutputPath(dir.filePath(QStringLiteral("alerted.jpg")));
    side->testAlerts().answers.push_back(0); // "alert_overwrite"
    document->alertOutputFileExists();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("alerted.jpg"))));
    side->testAlerts().answers.push_back(0); // the folder alert's only button
    document->alertOutputIsDir();
    // The sheet is shown again: it is waiting for its answer.
    document->cancelExport();
    ASSERT_EQ(side->testAlerts().shown.size(), 2u);
    EXPECT_EQ(side->testAlerts().shown[1].buttons.size(), 1);
}

} // namespace
} // namespace vo_test
