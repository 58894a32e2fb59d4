// Render and export: the properties the settings show per service, the blocking render with its
// cancel and failure, and the deliveries (a file, the external editor, mail, the host application,
// the Desktop copy). Documents with the recording window side; programs started are recording
// scripts. Then the same through the export's real windows (settings sheet, save panel with its
// accessory, progress sheet), answered as a user would through the active modal widget.
#include "tests/vo_document_import/ImportFixture.h"

#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"
#include "VODocumentStrings.h"

#include "VOAppWindowSideFactory.h"
#include "VOExportSettingsSheet.h"

#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/UserDefaults.h"
#include "tests/support_widgets/ModalDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vo_test {
namespace {

// ExportTest builds on ImportTest with helpers for rendering and exporting real documents. Its
// tests change process-wide state: the termination handler, commanded mode and four user-defaults
// keys. TearDown puts all of it back, so each test starts from the defaults whatever the one
// before it did.
class ExportTest : public ImportTest {
protected:
    // The termination handlers that tests install capture local counters by reference. Clearing
    // the handler before those locals are gone keeps a later export from calling into a dead
    // frame. Commanded mode is switched off for the same reason: it is shared by every document.
    void TearDown() override {
        VODocument::setTerminationHandler(nullptr);
        VOApplicationServices::sharedAppController()->setCommanded(false);
        // These are the only defaults keys the tests here write. Removing them, rather than
        // setting them to some value, lets the next test see whatever the application uses when a
        // key is unset.
        for (const QString& key : {VODefaultsKeys::OutputFolder, VODefaultsKeys::OutputSizing,
                                   VODefaultsKeys::OutputOpenInExternalEditor, VODefaultsKeys::ExternalEditorPath})
            vorla::UserDefaults::standard().removeObjectForKey(key);
        // The base class tears down after this class's own state is reset, so the documents it
        // owns are gone only once the handler no longer points into the finished test.
        ImportTest::TearDown();
    }

    // A windowed document holding a small bracket.
    std::unique_ptr<VODocument> exportingDocument() {
        // The bracket is two shots named "shot". The EXPECT catches an import that lost an image
        // before any export runs. The output name "result" is what later tests see as "result",
        // "result.jpg" or "result.tiff" in the save panel.
        auto document = windowedDocument();
        import(*document, bracket(QStringLiteral("shot"), 2));
        EXPECT_EQ(document->matcher()->imageCount(), 2);
        document->renderer()->setOutputName(QStringLiteral("result"));
        return document;
    }

    // An executable script that writes each of its arguments on a line of `record`, then exits
    // with `status`.
    QString recordingScript(const QString& name, const QString& record, int status = 0) {
        // The script is written into the fixture's folder, so it goes away with the test's other
        // files.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Each argument is printed on its own line with printf '%s\n', so an argument holding a
        // space stays on one line. The lines go first to record.tmp, which is then renamed to
        // record. The record therefore appears complete all at once, and recorded() never reads a
        // half-written list. The exit status lets a case play a helper that refuses, for example
        // 1.
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                                  "mv '%1.tmp' '%1'\nexit %2\n")
                       .arg(record)
                       .arg(status)
                       .toUtf8());
        file.close();
        // Owner read, write and execute only; without ExeOwner the program could not be started
        // and every delivery test would take the not-started path.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Commanded mode, the host asking for a path that holds "old picture"; terminations are counted.
    QString commandedOverOldFile(VODocument& document, int& terminations) {
        // Commanded mode with a requested output path plays the host application asking for a
        // file. The "old picture" contents let a test tell whether the path was overwritten.
        // Terminations are counted through the caller's int, which must outlive the export.
        VOApplicationServices::sharedAppController()->setCommanded(true);
        VODocument::setTerminationHandler([&terminations](int) { ++terminations; });
        const QString requested = dir.filePath(QStringLiteral("host.jpg"));
        writeAll(requested, "old picture");
        document.renderer()->setRequestedOutputPath(requested);
        return requested;
    }

    // The external editor turned on: a recording script; answers the file it records into.
    QString recordingExternalEditor() {
        // Turns on opening in the external editor and points the editor path at a recording script
        // named "editor". It returns the record path, which exists only once the editor was really
        // started.
        const QString record = dir.filePath(QStringLiteral("editor-args"));
        vorla::UserDefaults::standard().setObject(true, VODefaultsKeys::OutputOpenInExternalEditor);
        vorla::UserDefaults::standard().setObject(recordingScript(QStringLiteral("editor"), record),
                                                  VODefaultsKeys::ExternalEditorPath);
        return record;
    }

    // Static void, so ASSERT_TRUE may return early from it. Truncate makes a second write replace
    // the first bytes, which the Desktop test relies on. The default contents "bytes" are what
    // AFailedSaveIsAlertedNotOnlyLogged checks afterwards.
    static void writeAll(const QString& path, const QByteArray& bytes = QByteArray("bytes")) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A missing or unreadable file gives an empty array, which compares unequal to any non-empty
    // expected contents.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // This waits until the record exists. Because the script renames it into place, existence
    // means complete. A timeout or a failed open gives an empty list. SkipEmptyParts drops the
    // piece after the last newline, so "a b\n" gives {"a b"}; an empty argument would be dropped
    // the same way.
    static QStringList recorded(const QString& record) {
        if (!spinUntil([&] { return QFileInfo::exists(record); })) return {};
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Each export service number maps to a destination name, logo resource, sheet height and web flag.
// 127 is the host application and 128 to 130 are web services. The unknown number 5 gives empty
// strings but can still export.
TEST_F(ExportTest, ThePropertiesFollowTheService) {
    // A headless document is enough here: only the properties are read and no window or render is
    // needed.
    auto document = headlessDocument();
    document->setHostApplicationName(QStringLiteral("Host"));
    struct Case {
        VOExportService service;
        const char* destination;
        const char* logo;
        double height;
        bool web;
    };
    // The numbers themselves are the service values. The web services alone get the taller 202
    // sheet, and the host takes its name from setHostApplicationName.
    const std::vector<Case> cases{
        {0, "File", "", 170, false},          {1, "Aperture", "app_aperture48", 170, false},
        {2, "Lightroom", "app_lightroom48", 170, false}, {3, "iPhoto", "app_iphoto48", 170, false},
        {4, "Mail", "app_mail48", 170, false}, {127, "Host", "", 170, false},
        {128, "Facebook", "app_facebook48", 202, true}, {129, "Flickr", "app_flick48", 202, true},
        {130, "Twitter", "app_twitter48", 202, true},  {5, "", "", 170, false},
    };
    // A single document is reused for every case, so each property must follow the latest
    // setExportService and not an earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        document->setExportService(c.service);
        EXPECT_EQ(document->exportDestinationName(), QString::fromUtf8(c.destination));
        EXPECT_EQ(document->exportLogo(), QString::fromUtf8(c.logo));
        EXPECT_EQ(document->exportSheetHeight(), c.height);
        EXPECT_EQ(document->exportsToWeb(), c.web);
        EXPECT_TRUE(document->canExport());
        // A logo name must resolve to a png in the main bundle; an empty logo is not looked up at
        // all.
        if (!document->exportLogo().isEmpty()) {
            EXPECT_FALSE(vorla::Bundle::mainBundle()->pathForResource(document->exportLogo(), QStringLiteral("png")).isEmpty());
        }
        // Only web services have a sharing service name. Asking for one on any other service
        // throws vorla::Exception instead of returning an empty string.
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
    // The same service number 127 now shows a photo library's logo, because the host's name
    // matches that library.
    document->setExportService(127);
    EXPECT_EQ(document->exportLogo(), QStringLiteral("app_lightroom48"));

    // The short-message limit counts UTF-16 units: 52 pictographs are 104 units, one more letter 105.
    document->setExportService(VOExportServiceTwitter);
    QString caption;
    // Each of these four-byte UTF-8 sequences is one code point above U+FFFF, stored in QString as
    // a surrogate pair. So caption.size() counts two units per character.
    for (int i = 0; i < 52; ++i) caption += QString::fromUtf8("\xF0\x9F\x93\xB7");
    document->setExportPhotoCaption(caption);
    EXPECT_TRUE(document->exportMessageLengthOK());
    document->setExportPhotoCaption(caption + QLatin1Char('x'));
    EXPECT_FALSE(document->exportMessageLengthOK());
    document->setExportService(VOExportServiceMail);
    // Mail has no message limit: the same 105-unit caption is accepted.
    EXPECT_TRUE(document->exportMessageLengthOK());
}

// A web export shows the sheet once, forces output type 0 and clears the caption to a null string.
// The sizing default is only applied on continue. The iPhoto path then shows that cancel changes
// nothing and that continue renders with sizing 3.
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
    // The mode, masked to its permission bits, must be 0700, so only the owner can enter or read
    // the folder holding renders.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(vorla::files::privateTemporaryDirectory()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The remembered output folder is offered to the save panel only while it still exists. Otherwise
// the panel starts in Pictures under the scoped home. ScopedHome keeps the fallback away from the
// real home folder.
TEST_F(ExportTest, AFileExportStartsInThePicturesFolderWhenTheRememberedFolderIsGone) {
    auto document = exportingDocument();
    const vorla::test::ScopedHome home;
    ASSERT_TRUE(home.isValid());
    const QString kept = dir.filePath(QStringLiteral("kept"));
    QDir().mkpath(kept);
    struct Case {
        QString remembered;
        QString expected;
    };
    // One case remembers a folder that never existed in dir and expects the home's Pictures
    // folder. The other remembers an existing folder and expects that folder back.
    const std::vector<Case> cases{
        {dir.filePath(QStringLiteral("removed since")), home.filePath(QStringLiteral("Pictures"))},
        {kept, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered.toStdString());
        vorla::UserDefaults::standard().setObject(c.remembered, VODefaultsKeys::OutputFolder);
        // Each case clears the recorded requests and queues an empty answer, so only this
        // request's directory is checked and no file is chosen.
        side->testPanels().saveRequests.clear();
        side->testPanels().saveAnswers.push_back(QString());
        document->exportToFile();
        ASSERT_EQ(side->testPanels().saveRequests.size(), 1u);
        EXPECT_EQ(side->testPanels().saveRequests[0].directory, c.expected);
        // The directory offered must exist as a folder when the panel opens, including the
        // Pictures fallback.
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
    }
}

// The save request carries the output name without its extension and the one allowed extension for
// the default type. Choosing a path writes the file, stores its folder, not the file, as
// OutputFolder, and then starts the external editor on it.
TEST_F(ExportTest, AFileExportWritesTheChosenPathRemembersItsFolderAndOpensTheExternalEditor) {
    auto document = exportingDocument();
    // The space in the folder name is what the single-argument check below relies on.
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
    // processing is false once exportToFile returns, so the render and the editor start both
    // happened within that call.
    EXPECT_FALSE(document->processing());
}

// The editor path names a program that does not exist. The render is still written, and one alert
// says the delivery failed. Its informative text carries the not-started reason, formatted with
// the program's file name, and the kept file's path.
TEST_F(ExportTest, AnExternalEditorThatDoesNotStartIsReportedAndTheFileKept) {
    auto document = exportingDocument();
    const QString target = dir.filePath(QStringLiteral("kept.jpg"));
    vorla::UserDefaults::standard().setObject(true, VODefaultsKeys::OutputOpenInExternalEditor);
    vorla::UserDefaults::standard().setObject(dir.filePath(QStringLiteral("no-such-editor")),
                                              VODefaultsKeys::ExternalEditorPath);
    side->testAlerts().shown.clear();
    side->testPanels().saveAnswers.push_back(target);
    document->exportToFile();
    EXPECT_TRUE(QFileInfo(target).size() > 0);
    ASSERT_EQ(side->testAlerts().shown.size(), 1u);
    const VOAlert& alert = side->testAlerts().shown[0];
    EXPECT_EQ(alert.messageText, VODocumentStrings::localized(QStringLiteral("export_delivery_failed_msg")));
    EXPECT_TRUE(alert.informativeText.contains(
        VODocumentStrings::localized(QStringLiteral("export_helper_not_started")).arg(QStringLiteral("no-such-editor"))));
    EXPECT_TRUE(alert.informativeText.contains(target));
}

// The package path lies under a plain file, so saveAs fails. The alert's informative text must be
// the same error string saveAs returns. The blocker must still hold "bytes", so the failed save
// did not replace the file in the way.
TEST_F(ExportTest, AFailedSaveIsAlertedNotOnlyLogged) {
    auto document = exportingDocument();
    side->testAlerts().shown.clear();
    // A package under a plain file cannot be written.
    const QString blocker = dir.filePath(QStringLiteral("plain-file"));
    writeAll(blocker);
    QString error;
    EXPECT_FALSE(document->saveAs(QUrl::fromLocalFile(blocker + QStringLiteral("/Kept.vorladoc")), &error));
    ASSERT_EQ(side->testAlerts().shown.size(), 1u);
    EXPECT_EQ(side->testAlerts().shown[0].messageText,
              VODocumentStrings::localized(QStringLiteral("document_save_failed_msg")));
    EXPECT_EQ(side->testAlerts().shown[0].informativeText, error);
    EXPECT_EQ(readFile(blocker), QByteArray("bytes"));
}

// A desktop entry is accepted as the external editor. Its Exec line quotes the script path and
// uses %f. The picture's name holds a space, and the record must show it as one argument.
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

// Three cases: an xdg-email that exits 0, one that exits 1, and none at all. The cases differ in
// the mailDeliveryEnded result, in whether the rendered attachment survives, and in the alert's
// reason text.
TEST_F(ExportTest, MailIsDeliveredOnlyWhenXdgEmailAcceptsIt) {
    // xdg-email first on the search path: accepting (0), refusing (1), or not there at all.
    struct Case {
        const char* name;
        int status; // -1: no xdg-email to be found
        bool accepted;
        const char* reason;
    };
    const Case cases[] = {{"accepted", 0, true, ""},
                          {"refused", 1, false, "export_helper_refused"},
                          {"missing", -1, false, "export_helper_not_started"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own empty bin folder. For status 0 or 1 the recording script is moved
        // into it under the name xdg-email.
        QTemporaryDir bin;
        const QString record = dir.filePath(QStringLiteral("mail-args-") + QString::fromLatin1(c.name));
        if (c.status >= 0)
            QFile::rename(recordingScript(QStringLiteral("xdg-email"), record, c.status),
                          bin.filePath(QStringLiteral("xdg-email")));
        auto document = exportingDocument();
        side->testAlerts().shown.clear();
        QSignalSpy ended(document.get(), &VODocument::mailDeliveryEnded);
        const QByteArray oldPath = qgetenv("PATH");
        // Missing: the search path holds only the empty folder.
        qputenv("PATH", c.status >= 0 ? bin.path().toUtf8() + ':' + oldPath : bin.path().toUtf8());
        document->exportToMail();
        document->continueExport();
        // PATH is restored as soon as continueExport returns, so the helper has to have been
        // looked up within that call for the accepted and refused cases to pass.
        qputenv("PATH", oldPath);
        // The signal may arrive after continueExport returns. The spin waits for it, and the count
        // of exactly one rules out a second end reported for the same export.
        ASSERT_TRUE(spinUntil([&] { return ended.count() > 0; }));
        settle();
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.at(0).at(0).toBool(), c.accepted);
        const QString output = document->renderer()->outputPath();
        const QString folder = QFileInfo(output).absolutePath();
        // The attachment lies in a folder of its own inside the private temporary directory: the
        // folder's parent is that directory.
        EXPECT_EQ(QFileInfo(folder).absolutePath(), vorla::files::privateTemporaryDirectory());
        if (c.accepted) {
            // The mail client reads the attachment later: it stays where it was written.
            EXPECT_GT(QFileInfo(output).size(), 0);
        } else {
            // Nothing will ever read it: neither the file nor its folder is left behind.
            EXPECT_FALSE(QFileInfo::exists(output)) << output.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
        }
        if (c.status >= 0) {
            // One argument each, never through a shell.
            const QStringList arguments = recorded(record);
            // Six arguments, --subject, the subject, --body, the body, --attach and the output
            // path; only the flags and the path are checked.
            ASSERT_EQ(arguments.size(), 6);
            EXPECT_EQ(arguments[0], QStringLiteral("--subject"));
            EXPECT_EQ(arguments[2], QStringLiteral("--body"));
            EXPECT_EQ(arguments[4], QStringLiteral("--attach"));
            EXPECT_EQ(arguments[5], output);
        }
        if (c.accepted) {
            EXPECT_TRUE(side->testAlerts().shown.empty());
        } else {
            ASSERT_EQ(side->testAlerts().shown.size(), 1u);
            const VOAlert& alert = side->testAlerts().shown[0];
            // No mail program took it, and the file that is gone is not named.
            EXPECT_EQ(alert.messageText, VODocumentStrings::localized(QStringLiteral("export_mail_failed_msg")));
            EXPECT_TRUE(alert.informativeText.contains(
                VODocumentStrings::localized(QString::fromLatin1(c.reason)).arg(QStringLiteral("xdg-email"))));
            // After a refusal the attachment has been removed, so the alert must not name it.
            EXPECT_FALSE(alert.informativeText.contains(QFileInfo(output).fileName())) << alert.informativeText.toStdString();
        }
    }
}

// No photo library exists here, so each library export renders the file, then reports that the
// delivery failed and names the library. One document goes through all three services in turn.
TEST_F(ExportTest, APhotoLibraryExportSaysNoLibraryReceivedTheFile) {
    // No photo-library application exists on this system: the render is kept, the export fails.
    const std::pair<VOExportService, const char*> services[] = {
        {VOExportServiceAperture, "Aperture"}, {VOExportServiceLightroom, "Lightroom"}, {VOExportServiceIPhoto, "iPhoto"}};
    auto document = exportingDocument();
    for (const auto& [service, name] : services) {
        SCOPED_TRACE(name);
        side->testAlerts().shown.clear();
        document->setExportService(service);
        document->showExportSheet();
        document->continueExport();
        const QString output = document->renderer()->outputPath();
        EXPECT_GT(QFileInfo(output).size(), 0);
        ASSERT_EQ(side->testAlerts().shown.size(), 1u);
        EXPECT_EQ(side->testAlerts().shown[0].messageText,
                  VODocumentStrings::localized(QStringLiteral("export_delivery_failed_msg")));
        EXPECT_TRUE(side->testAlerts().shown[0].informativeText.contains(QString::fromLatin1(name)));
        // The render itself answers that nothing was delivered.
        EXPECT_FALSE(document->beginBlockingRendering());
        EXPECT_FALSE(document->processing());
    }
}

// The xdg-email here would accept, but the output file is deleted as soon as isRendering turns
// false. The direct connection runs the removal in the emitting thread, before the document looks
// for the file. The only outcome allowed is the render-failed alert: the script never runs and
// mailDeliveryEnded is never emitted.
TEST_F(ExportTest, ARenderThatLeavesNoFileDeliversNothing) {
    QTemporaryDir bin;
    const QString record = dir.filePath(QStringLiteral("mail-args"));
    QFile::rename(recordingScript(QStringLiteral("xdg-email"), record), bin.filePath(QStringLiteral("xdg-email")));
    auto document = exportingDocument();
    QSignalSpy ended(document.get(), &VODocument::mailDeliveryEnded);
    // The file is gone by the time the renderer answers.
    QObject::connect(
        document->renderer().get(), &VORenderer::isRenderingChanged, document->renderer().get(),
        [&] {
            if (!document->renderer()->isRendering()) QFile::remove(document->renderer()->outputPath());
        },
        Qt::DirectConnection);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    document->exportToMail();
    document->continueExport();
    qputenv("PATH", oldPath);
    settle();
    EXPECT_EQ(side->testAlerts().messages(),
              QStringList{VODocumentStrings::localized(QStringLiteral("export_render_failed_msg"))});
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_EQ(ended.count(), 0);
}

// Cancel arrives while the status reads "Writing Output", the latest step before the file is
// complete. The requested path must keep "old picture", the termination handler must not run, and
// processing must end.
TEST_F(ExportTest, ACancelledRenderLeavesTheOldFileAndDeliversNothing) {
    auto document = exportingDocument();
    int terminations = 0;
    const QString requested = commandedOverOldFile(*document, terminations);
    // The cancel button is pressed while the picture is written.
    QObject::connect(
        document->renderer().get(), &VORenderer::renderingStatusChanged, document->renderer().get(),
        [&] {
            // The lambda runs on every status change in the thread that emits it, and presses
            // cancel only at this one status.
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

// Cancel at the earliest status still ends the export without calling the termination handler; the
// absence of a termination is what is checked.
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

// A commanded export that succeeds calls the termination handler exactly once, with status 0,
// after the requested path holds the render.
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

// The requested path's folder does not exist, so the render fails. The failure is shown as one
// alert, and no termination follows.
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

// HOME is pointed at a temporary folder holding a Desktop folder, and pathToDesktopFolder is read
// only after that. The second save must replace the first copy under the same name. Hidden files
// are listed too, so a leftover temporary file would also fail the check.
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
    // HOME is restored only at the end; no ASSERT sits before this line that could skip it.
    qputenv("HOME", oldHome);
}

// Answering 0 to the overwrite alert renders the output. Answering the folder alert's single
// button shows the sheet again; it then waits for an answer, which cancelExport gives.
TEST_F(ExportTest, TheOutputAlertsEndInARenderOrTheSheetAgain) {
    auto document = exportingDocument();
    document->setExportService(VOExportServiceFile);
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

// ---- The export's windows: real widgets on the offscreen platform ---------------------------------

// The application's window side over the recording one: the document's window is the real one
// the factory makes around the content widget, its export-settings controller the real one.
class ExportWindowTest : public ExportTest {
protected:
    // The previously installed factory is saved before VOAppWindowSideFactory is installed, so
    // documents made in this test get the real windows and controller.
    void SetUp() override {
        ExportTest::SetUp();
        m_previous = VOWindowSideFactory::installed();
        VOAppWindowSideFactory::install();
    }
    // The previous factory comes back before the base teardown. Posted deferred deletes are then
    // delivered, so widgets released with deleteLater are destroyed before the next test opens its
    // own.
    void TearDown() override {
        VOWindowSideFactory::install(m_previous);
        ExportTest::TearDown();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A document holding a small bracket, its window shown and active.
    std::unique_ptr<VODocument> shownDocument() {
        // The window must be shown and active: the modal dialogs found later are window-modal
        // children of it.
        auto document = exportingDocument();
        // The content widget's top level: the document window when the factory made one.
        window = VOAppWindowSideFactory::contentForEditor(document->previewEditor());
        EXPECT_NE(window, nullptr);
        // The content widget may be nested; its top level is the window the dialogs are expected
        // to have as parent.
        if (window) window = window->window();
        if (window) {
            window->show();
            window->activateWindow();
            QApplication::setActiveWindow(window);
        }
        // What the progress shows while the document is busy rendering.
        QObject::connect(document.get(), &VODocument::processingChanged, document.get(), [this, d = document.get()] {
            if (!d->processing()) return;
            QWidget* modal = QApplication::activeModalWidget();
            progressSeen = modal ? modal->objectName() : QStringLiteral("none");
            progressModality = modal ? modal->windowModality() : Qt::NonModal;
            progressParent = modal ? modal->parentWidget() : nullptr;
            if (auto* controller = this->controller(*d); controller && controller->progressSheet())
                progressCancel = controller->progressSheet()->cancelButton();
        });
        return document;
    }

    // Null when the document's controller is not this class, for example under another window
    // side.
    static VOExportSettingsSheetController* controller(const VODocument& document) {
        return dynamic_cast<VOExportSettingsSheetController*>(document.exportSettingsSheetController());
    }

    // The window-modal dialog of that type (and name) once it is up; null after a generous wait.
    template <typename Dialog>
    static Dialog* modalDialog(const QString& name = QString()) {
        return vorla::test::activeModalDialog<Dialog>(name);
    }

    template <typename Child>
    static Child* child(QWidget* parent, const char* name) {
        // A null parent gives null, so a missing container makes the lookup fail softly.
        return parent ? parent->findChild<Child*>(QString::fromLatin1(name)) : nullptr;
    }

    // The save panel's Save button.
    static void pressSave(QFileDialog* panel) {
        // The ASSERTs return only from this helper. A missing or disabled Save button then shows
        // as the caller's later wait failing, after these messages.
        auto* box = panel->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        QPushButton* save = box->button(QDialogButtonBox::Save);
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(save->isEnabled());
        save->click();
    }

    // Clicks the settings sheet's button and waits until the export it started has ended.
    static void answerSheet(VODocument& document, const char* button) {
        // The wait covers the whole export the button starts. After Continue, the sheet is hidden
        // and processing is false only once the render and its delivery are done.
        auto* sheet = modalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
        ASSERT_NE(sheet, nullptr);
        auto* push = child<QPushButton>(sheet, button);
        ASSERT_NE(push, nullptr);
        push->click();
        ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible() && !document.processing(); }));
        settle();
    }

    // The document's top-level window, set by shownDocument; dialogs are expected to be parented
    // to it.
    QWidget* window = nullptr;
    QString progressSeen;
    Qt::WindowModality progressModality = Qt::NonModal;
    QWidget* progressParent = nullptr;
    // A QPointer, because the progress sheet is made for each render and deleted after it; a stale
    // button then reads as null.
    QPointer<QPushButton> progressCancel;

private:
    std::shared_ptr<VOWindowSideFactory> m_previous;
};

// Cancel on the sheet leaves the sentinel output path and the sizing untouched. Mail's sheet shows
// its name and logo, enables the format row and hides the web settings. Continue renders under the
// window-modal progress sheet with sizing 3 and passes the rendered path to xdg-email.
TEST_F(ExportWindowTest, TheSettingsSheetShowsTheServiceAndItsButtonsEndTheExport) {
    QTemporaryDir bin;
    const QString record = dir.filePath(QStringLiteral("mail-args"));
    QFile::rename(recordingScript(QStringLiteral("xdg-email"), record), bin.filePath(QStringLiteral("xdg-email")));
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is changed before the document exists and restored only after the mail export has
    // ended, so the delivery finds the recording xdg-email.
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    auto document = shownDocument();
    document->renderer()->setOutputSizing(1);

    // Cancel: nothing is rendered.
    document->renderer()->setOutputPath(QStringLiteral("/untouched"));
    document->exportToLightroom();
    auto* sheet = modalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window);
    EXPECT_TRUE(child<QLabel>(sheet, "exportDestinationName")->text().contains(QStringLiteral("Lightroom")));
    answerSheet(*document, "cancelButton");
    EXPECT_TRUE(progressSeen.isEmpty());
    EXPECT_EQ(document->renderer()->outputPath(), QStringLiteral("/untouched"));
    EXPECT_EQ(document->renderer()->outputSizing(), 1);

    // Mail: the sheet shows the destination and its logo, takes any format and no caption; Export
    // renders at full size under the progress sheet, then mails the file.
    document->exportToMail();
    sheet = modalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(child<QLabel>(sheet, "exportDestinationName")->text().contains(QStringLiteral("Mail")));
    EXPECT_FALSE(child<QLabel>(sheet, "exportLogo")->pixmap().isNull());
    EXPECT_TRUE(child<QWidget>(sheet, "formatRow")->isEnabled());
    EXPECT_FALSE(child<QWidget>(sheet, "webSettings")->isVisible());
    EXPECT_GE(sheet->height(), 170);
    answerSheet(*document, "continueButton");
    qputenv("PATH", oldPath);
    EXPECT_EQ(progressSeen, QStringLiteral("VOGenericProgressSheet"));
    EXPECT_EQ(progressModality, Qt::WindowModal);
    EXPECT_EQ(progressParent, window);
    EXPECT_EQ(document->renderer()->outputSizing(), 3);
    const QStringList arguments = recorded(record);
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[5], document->renderer()->outputPath());
    EXPECT_GT(QFileInfo(arguments[5]).size(), 0);
    EXPECT_EQ(controller(*document)->progressSheet(), nullptr); // made for each render only
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Opening a web sheet sets the output type to 0 and clears the caption, and the sizing combo shows
// the default, 3. The caption follows each keystroke. At 105 characters Export is disabled and the
// too-long label shows; one Backspace to 104 undoes both.
TEST_F(ExportWindowTest, AWebServiceSheetTakesJpegTheCaptionLimitAndTheSizingSetting) {
    auto document = shownDocument();
    vorla::UserDefaults::standard().setObject(3, VODefaultsKeys::OutputSizing);
    document->renderer()->setOutputType(2);
    document->setExportPhotoCaption(QStringLiteral("old caption"));
    document->exportToTwitter();
    auto* sheet = modalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(document->renderer()->outputType(), 0);
    auto* caption = child<QLineEdit>(sheet, "exportPhotoCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->text().isEmpty());
    EXPECT_TRUE(child<QWidget>(sheet, "webSettings")->isVisible());
    EXPECT_FALSE(child<QWidget>(sheet, "formatRow")->isEnabled());
    EXPECT_GE(sheet->height(), 202);
    auto* sizing = child<QComboBox>(sheet, "outputSizing");
    EXPECT_EQ(sizing->currentIndex(), 3);

    // 105 characters are too many for the short-message service; 104 are not.
    auto* exportButton = child<QPushButton>(sheet, "continueButton");
    QTest::keyClicks(caption, QString(105, QLatin1Char('a')));
    EXPECT_EQ(document->exportPhotoCaption().size(), 105);
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_TRUE(child<QLabel>(sheet, "captionTooLong")->isVisible());
    QTest::keyClick(caption, Qt::Key_Backspace);
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_FALSE(child<QLabel>(sheet, "captionTooLong")->isVisible());

    // The size chosen is the user setting the web export renders at. Delivery has no sharing
    // service here: the export ends with the programming error logged, the application running.
    sizing->setCurrentIndex(1);
    EXPECT_EQ(vorla::UserDefaults::standard().integerForKey(VODefaultsKeys::OutputSizing), 1);
    answerSheet(*document, "continueButton");
    EXPECT_EQ(document->renderer()->outputSizing(), 1);
    EXPECT_EQ(document->renderer()->outputType(), 0);
    EXPECT_GT(QFileInfo(document->renderer()->outputPath()).size(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A cancelled save panel starts no render. The panel opens as Qt's own widget dialog, window-modal
// on the document window, in the remembered folder, with the accessory whose checkbox follows the
// external-editor setting. Format index and output type are the same number, and the file name's
// extension and the name filter follow it both ways.
TEST_F(ExportWindowTest, AFileExportRunsTheSavePanelWhoseNameFollowsTheFormat) {
    auto document = shownDocument();
    const QString start = dir.filePath(QStringLiteral("start"));
    const QString folder = dir.filePath(QStringLiteral("out folder"));
    QDir().mkpath(start);
    QDir().mkpath(folder);
    vorla::UserDefaults::standard().setObject(start, VODefaultsKeys::OutputFolder);
    const QString record = recordingExternalEditor();

    // Cancelled: nothing is rendered.
    document->exportToFile();
    auto* panel = modalDialog<QFileDialog>();
    ASSERT_NE(panel, nullptr);
    panel->reject();
    settle();
    EXPECT_TRUE(progressSeen.isEmpty());

    document->exportToFile();
    panel = modalDialog<QFileDialog>();
    ASSERT_NE(panel, nullptr);
    // With DontUseNativeDialog the panel is Qt's widget dialog, whose child widgets this test
    // finds by object name.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), window);
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(start).absolutePath());
    auto* accessory = child<QWidget>(panel, "VOSaveImageAccessory");
    ASSERT_NE(accessory, nullptr);
    EXPECT_TRUE(accessory->isVisible());
    EXPECT_TRUE(child<QCheckBox>(accessory, "outputOpenInExternalEditor")->isChecked());
    auto* name = child<QLineEdit>(panel, "fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("result.jpg"));

    // The accessory's format is the renderer's; the name's extension and the filter follow it.
    auto* format = child<QComboBox>(accessory, "outputType");
    struct Step {
        int type;
        const char* name;
    };
    // Types 1, 3, 4 and 0 give tiff, exr, hdr and jpg. The filter is always "*." plus the name's
    // current suffix.
    for (const Step& step : {Step{1, "result.tiff"}, Step{3, "result.exr"}, Step{4, "result.hdr"}, Step{0, "result.jpg"}}) {
        SCOPED_TRACE(step.name);
        format->setCurrentIndex(step.type);
        EXPECT_EQ(document->renderer()->outputType(), step.type);
        EXPECT_EQ(name->text(), QString::fromLatin1(step.name));
        EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("*.") + QFileInfo(name->text()).suffix()});
    }
    // A change of the renderer shows in the accessory.
    document->renderer()->setOutputType(1);
    EXPECT_EQ(format->currentIndex(), 1);
    EXPECT_EQ(name->text(), QStringLiteral("result.tiff"));
    document->renderer()->setOutputType(0);

    // A name typed without the extension gets it; the file is written, its folder becomes the
    // remembered one and the external editor opens it.
    name->setText(folder + QStringLiteral("/picked"));
    pressSave(panel);
    const QString target = folder + QStringLiteral("/picked.jpg");
    ASSERT_TRUE(spinUntil([&] { return !panel->isVisible() && QFileInfo(target).size() > 0 && !document->processing(); }));
    EXPECT_EQ(recorded(record), QStringList{target});
    EXPECT_EQ(progressSeen, QStringLiteral("VOGenericProgressSheet"));
    EXPECT_EQ(progressModality, Qt::WindowModal);
    EXPECT_EQ(vorla::UserDefaults::standard().stringForKey(VODefaultsKeys::OutputFolder), folder);

    // The accessory goes with the panel; the panel stays and still follows the format.
    EXPECT_TRUE(spinUntil([&] { return panel->findChild<QWidget*>(QStringLiteral("VOSaveImageAccessory")) == nullptr; }));
    EXPECT_EQ(controller(*document)->imageSavePanel(), panel);
    document->renderer()->setOutputType(3);
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("exr"));
}

// A typed name that already has a spelling of the format's extension keeps it exactly: case, jpeg,
// jpe, tif. A foreign extension gets the format's own one appended, so "other.tif" as JPEG becomes
// "other.tif.jpg".
TEST_F(ExportWindowTest, ANameTypedWithAnotherSpellingOfTheFormatKeepsIt) {
    auto document = shownDocument();
    const QString folder = dir.filePath(QStringLiteral("spellings"));
    QDir().mkpath(folder);
    struct Case {
        int type;
        const char* typed;
        const char* written;
    };
    // Type 2 accepts the tiff spellings as type 1 does, which the panel check below also relies
    // on.
    const Case cases[] = {
        {0, "pic.jpeg", "pic.jpeg"},   {0, "SHOUT.JPG", "SHOUT.JPG"}, {0, "old.jpe", "old.jpe"},
        {1, "scan.tif", "scan.tif"},   {2, "deep.TIFF", "deep.TIFF"}, {0, "other.tif", "other.tif.jpg"},
        {3, "linear.EXR", "linear.EXR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        document->renderer()->setOutputType(c.type);
        document->exportToFile();
        auto* panel = modalDialog<QFileDialog>();
        ASSERT_NE(panel, nullptr);
        auto* name = child<QLineEdit>(panel, "fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(folder + QLatin1Char('/') + QString::fromLatin1(c.typed));
        pressSave(panel);
        const QString target = folder + QLatin1Char('/') + QString::fromLatin1(c.written);
        ASSERT_TRUE(spinUntil([&] { return !panel->isVisible() && QFileInfo(target).size() > 0 && !document->processing(); }));
        settle();
        // Exactly one file must be in the folder, under the written name. It is removed afterwards
        // so the next case starts from an empty folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QString::fromLatin1(c.written)});
        QFile::remove(target);
    }

    // While the panel is up, a name in the chosen format keeps its spelling when the format changes
    // to one of the same extension, and takes the new extension otherwise.
    document->renderer()->setOutputType(1);
    document->exportToFile();
    auto* panel = modalDialog<QFileDialog>();
    ASSERT_NE(panel, nullptr);
    auto* name = child<QLineEdit>(panel, "fileNameEdit");
    auto* format = child<QComboBox>(child<QWidget>(panel, "VOSaveImageAccessory"), "outputType");
    ASSERT_TRUE(name && format);
    // Switching from 1 to 2 keeps "kept.TIF", since both take the tiff extension. Switching to 0
    // replaces it with "jpg".
    name->setText(QStringLiteral("kept.TIF"));
    format->setCurrentIndex(2);
    EXPECT_EQ(name->text(), QStringLiteral("kept.TIF"));
    format->setCurrentIndex(0);
    EXPECT_EQ(name->text(), QStringLiteral("kept.jpg"));
    panel->reject();
    settle();
}

// Both with an old file at the requested path and without one: cancelling on the progress sheet
// must leave the old contents, or no file, and nothing else in dir. The termination handler must
// not run, and no modal widget may remain.
TEST_F(ExportWindowTest, CancellingTheProgressSheetLeavesNoFileKeepsAnOldOneAndDeliversNothing) {
    for (const bool oldFile : {true, false}) {
        SCOPED_TRACE(oldFile ? "over an old file" : "no file before");
        auto document = shownDocument();
        int terminations = 0;
        const QString requested = commandedOverOldFile(*document, terminations);
        if (!oldFile) QFile::remove(requested);
        // The files in dir, hidden ones included, listed before the export; a partial output or
        // temporary file would make the later list differ.
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // The progress sheet's cancel button is clicked while the picture is written; the render
        // thread waits until the main thread, in the render's event loop, has clicked it.
        std::atomic<bool> clicked{false};
        QObject::connect(
            document->renderer().get(), &VORenderer::renderingStatusChanged, document->renderer().get(),
            [&] {
                // This runs in the render thread. Only the first "Writing Output" status acts, and
                // only if the progress sheet's cancel button has been seen.
                if (document->renderer()->renderingStatus() != QStringLiteral("Writing Output") || clicked) return;
                QPointer<QPushButton> button = progressCancel;
                if (!button) return;
                clicked = true;
                // A BlockingQueuedConnection makes the emitting thread wait until the main thread
                // has run the click. It would deadlock if emitted in the main thread, so this
                // relies on the status coming from the render thread. The inner QPointer is
                // checked again, since the sheet may be gone by then.
                QMetaObject::invokeMethod(
                    button.data(), [button] { if (button) button->click(); }, Qt::BlockingQueuedConnection);
            },
            Qt::DirectConnection);
        document->exportToHostApplication();
        answerSheet(*document, "continueButton");
        EXPECT_TRUE(clicked);
        EXPECT_EQ(terminations, 0); // the application keeps running
        if (oldFile) {
            EXPECT_EQ(readFile(requested), QByteArray("old picture"));
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), filesBefore);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Reset in each iteration, because the handler captures this iteration's terminations by
        // reference.
        VODocument::setTerminationHandler(nullptr);
    }
}

// The host's name shows on the sheet. Choosing format 1 there and pressing Continue writes the
// requested path, then calls the termination handler once with 0.
TEST_F(ExportWindowTest, ACommandedExportThroughTheSheetWritesTheRequestedPathAndEnds) {
    auto document = shownDocument();
    document->setHostApplicationName(QStringLiteral("Host"));
    VOApplicationServices::sharedAppController()->setCommanded(true);
    std::vector<int> statuses;
    VODocument::setTerminationHandler([&](int status) { statuses.push_back(status); });
    const QString requested = dir.filePath(QStringLiteral("host.tif"));
    document->renderer()->setRequestedOutputPath(requested);
    document->exportToHostApplication();
    auto* sheet = modalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(child<QLabel>(sheet, "exportDestinationName")->text().contains(QStringLiteral("Host")));
    child<QComboBox>(sheet, "outputType")->setCurrentIndex(1);
    answerSheet(*document, "continueButton");
    EXPECT_EQ(statuses, std::vector<int>{0});
    EXPECT_GT(QFileInfo(requested).size(), 0);
}

// The alert names the path and gives the system's reason for not writing there (the reason a file
// made in that folder gets), as a failed save does.
TEST_F(ExportWindowTest, ARenderThatCannotBeWrittenShowsTheAlertAndDeliversNothing) {
    // Three folders that refuse a new file: a read-only folder, a plain file standing in for a
    // folder, and /sys. systemFolder defaults to null for the first two cases.
    struct Case {
        const char* name;
        bool readOnlyFolder; // else the "folder" is a plain file, or the given system folder
        const char* systemFolder = nullptr;
    };
    for (const Case& c : {Case{"read-only folder", true}, Case{"file for a folder", false},
                          Case{"a kernel folder no one writes", false, "/sys"}}) {
        SCOPED_TRACE(c.name);
        // Skipped under the superuser, who can write into read-only folders.
        if (c.readOnlyFolder && ::geteuid() == 0) continue; // the superuser writes into read-only folders
        auto document = shownDocument();
        const QString folder = c.systemFolder ? QString::fromLatin1(c.systemFolder) : dir.filePath(QString::fromLatin1(c.name));
        if (c.systemFolder) {
            // The system folder is skipped where it does not exist.
            if (!QFileInfo(folder).isDir()) continue;
        } else if (c.readOnlyFolder) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        } else {
            writeAll(folder);
        }
        // What the system answers to a file made there.
        QByteArray probe = QFile::encodeName(folder + QStringLiteral("/probe-XXXXXX"));
        // mkstemp asks the system to make a file in the folder. Its failure's errno is read on the
        // very next line, before another call can change it, and gives the reason the alert must
        // quote.
        const int probeFd = ::mkstemp(probe.data());
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (probeFd >= 0) {
            ::close(probeFd);
            ::unlink(probe.constData());
            // If mkstemp succeeded the folder is writable after all. The probe is removed and the
            // case skipped, since no failure would follow.
            continue; // writable after all
        }
        const QString record = recordingExternalEditor();
        document->exportToFile();
        auto* panel = modalDialog<QFileDialog>();
        ASSERT_NE(panel, nullptr);
        const QString target = folder + QStringLiteral("/out.jpg");
        child<QLineEdit>(panel, "fileNameEdit")->setText(target);
        pressSave(panel);
        // The render-failed alert must name the target path and contain the system's reason. Its
        // first button is clicked, after which nothing may be written or delivered.
        auto* alert = modalDialog<QMessageBox>();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), VODocumentStrings::localized(QStringLiteral("export_render_failed_msg")));
        EXPECT_TRUE(alert->informativeText().contains(target)) << alert->informativeText().toStdString();
        EXPECT_TRUE(alert->informativeText().contains(reason))
            << "expected \"" << reason.toStdString() << "\" in: " << alert->informativeText().toStdString();
        alert->buttons().front()->click();
        settle();
        EXPECT_FALSE(document->processing());
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_FALSE(QFileInfo::exists(record)); // nothing delivered
        // Owner write comes back, so the folder and the fixture's directory can be removed
        // afterwards.
        if (c.readOnlyFolder) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// prepareForDeallocation with the mail sheet up must destroy that sheet. The QPointer becomes null
// once the dialog is deleted, and settle lets deferred deletes run first.
TEST_F(ExportWindowTest, TheControllerLetsGoOfItsWindowsWithTheDocument) {
    auto document = shownDocument();
    document->exportToMail();
    QPointer<QDialog> sheet = modalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
    ASSERT_TRUE(sheet);
    document->prepareForDeallocation();
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace vo_test
