// Writing where nothing can be written, as a user meets it: the merged picture exported with
// Export ▸ To File, and the document saved with File ▸ Save As, into a folder the system refuses
// (one even the superuser cannot write, and a "folder" that is really a file). Each alert says what could not be written and the system's own reason for it; nothing is
// left at the path. The folder a save failed in is not where the next save panel starts.
#include "tests/app_journeys/AppJourney.h"

#include "VODefaultsKeys.h"
#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOImageView.h"
#include "VOMatcher.h"

#include "tests/support_widgets/ModalDialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vo_journey {
namespace {

QString localized(const char* key) {
    return VODocumentStrings::localized(QString::fromLatin1(key));
}

// What the system answers when a file (or a folder) is made in folder; empty when it can be made
// (the probe is removed again).
QString systemRefusal(const QString& folder, bool makeFolder) {
    QByteArray templ = QFile::encodeName(folder + QStringLiteral("/probe-XXXXXX"));
    if (makeFolder) {
        if (const char* made = ::mkdtemp(templ.data())) {
            ::rmdir(made);
            return {};
        }
    } else {
        const int fd = ::mkstemp(templ.data());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(templ.constData());
            return {};
        }
    }
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The alert up now: its text and details, closed with its only button.
struct Alert {
    QString text;
    QString details;
};
Alert takeAlert() {
    auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 120000);
    if (!box) return {};
    Alert alert{box->text(), box->informativeText()};
    screenshot(box, QStringLiteral("write-failure"));
    if (!box->buttons().isEmpty()) QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    return alert;
}

class WriteFailureJourney : public AppJourney {
protected:
    struct Case {
        const char* name;
        QString folder;
    };
    // Folders nothing can be written into: a plain file where the folder should be, refused to
    // everyone ("Not a directory"), and a folder of the kernel's, which even the superuser cannot
    // write into ("Permission denied"), where the system has one.
    std::vector<Case> refusingFolders() {
        const QString plainFile = scratch.filePath(QStringLiteral("not-a-folder"));
        QFile file(plainFile);
        if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write("bytes") != 5)) {
            ADD_FAILURE() << "cannot write " << plainFile.toStdString();
            return {};
        }
        std::vector<Case> cases{{"a file for a folder", plainFile}};
        if (QFileInfo(QStringLiteral("/sys")).isDir() && !systemRefusal(QStringLiteral("/sys"), false).isEmpty())
            cases.push_back({"a folder the system does not let anyone write", QStringLiteral("/sys")});
        return cases;
    }

    // A journey on the folder the panels remember under key: kept is remembered before it starts,
    // elsewhere is a folder where writing works; the program launched with the bracket imported.
    struct Remembering {
        QString kept;
        QString elsewhere;
        VODocument* document = nullptr;
        VODocumentWindow* window = nullptr;
    };
    void launchRemembering(const QString& key, Remembering* journey) {
        journey->kept = QDir::cleanPath(scratch.filePath(QStringLiteral("kept")));
        journey->elsewhere = QDir::cleanPath(scratch.filePath(QStringLiteral("elsewhere")));
        ASSERT_TRUE(QDir().mkpath(journey->kept) && QDir().mkpath(journey->elsewhere));
        vorla::UserDefaults::standard().setObject(journey->kept, key);
        launch();
        journey->document = continueStartup();
        ASSERT_NE(journey->document, nullptr);
        importBracket(journey->document);
        ASSERT_FALSE(HasFatalFailure());
        journey->window = windowOf(journey->document);
    }
};

TEST_F(WriteFailureJourney, ExportAndSaveAsIntoAFolderThatCannotBeWrittenSayTheSystemsReason) {
    const std::vector<Case> cases = refusingFolders();
    ASSERT_FALSE(cases.empty());

    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    // The photographs handed over; the export comes once their picture shows.
    VOImageView* view = window->findChild<VOImageView*>();
    ASSERT_NE(view, nullptr);
    window->resize(1280, 800);
    const vorla::CIImage empty = view->image();
    const VOTestBracket scene(3, 240, 160, VOTestBracket::Content::Scene);
    app().openFiles(scene.paths());
    ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));
    importedPicture(document, view, empty);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Export ▸ To File…, the merged picture as OpenEXR, named into the folder.
        const QString picture = c.folder + QStringLiteral("/Garden.exr");
        chooseMenuItem(window, QStringLiteral("exportToFile:"));
        auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        ASSERT_NE(panel, nullptr);
        auto* format = panel->findChild<QComboBox*>(QStringLiteral("outputType"));
        ASSERT_NE(format, nullptr);
        format->setCurrentIndex(3);
        saveFromPanel(panel, picture);
        ASSERT_FALSE(HasFatalFailure());
        const Alert exported = takeAlert();
        EXPECT_EQ(exported.text, localized("export_render_failed_msg"));
        EXPECT_TRUE(exported.details.contains(picture)) << exported.details.toStdString();
        const QString fileReason = systemRefusal(c.folder, false);
        ASSERT_FALSE(fileReason.isEmpty());
        EXPECT_TRUE(exported.details.contains(fileReason))
            << "expected \"" << fileReason.toStdString() << "\" in: " << exported.details.toStdString();
        EXPECT_FALSE(QFileInfo::exists(picture));
        ASSERT_TRUE(waitFor([&] { return !document->processing() && !QApplication::activeModalWidget(); }));

        // File ▸ Save As… into the same folder says why in the same way.
        const QString package = c.folder + QStringLiteral("/Garden.vorladoc");
        chooseMenuItem(window, QStringLiteral("saveDocumentAs:"));
        ASSERT_TRUE(answerSaveDialog(package));
        const Alert saved = takeAlert();
        EXPECT_EQ(saved.text, localized("document_save_failed_msg"));
        EXPECT_TRUE(saved.details.contains(package)) << saved.details.toStdString();
        const QString folderReason = systemRefusal(c.folder, true);
        ASSERT_FALSE(folderReason.isEmpty());
        EXPECT_TRUE(saved.details.contains(folderReason))
            << "expected \"" << folderReason.toStdString() << "\" in: " << saved.details.toStdString();
        EXPECT_FALSE(QFileInfo::exists(package));
        ASSERT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); }));
    }
    EXPECT_TRUE(document->isDocumentEdited());
}

// File ▸ Save As… into a folder nothing can be written into fails; the next Save As panel starts in
// the folder it started in before, not in the one the save failed in. Only a save that worked
// moves it.
TEST_F(WriteFailureJourney, ASaveThatFailedLeavesTheFolderTheNextSavePanelStartsIn) {
    const std::vector<Case> cases = refusingFolders();
    ASSERT_FALSE(cases.empty());
    Remembering journey;
    ASSERT_NO_FATAL_FAILURE(launchRemembering(VODefaultsKeys::LastDocumentFolder, &journey));
    const QString& kept = journey.kept;
    const QString& elsewhere = journey.elsewhere;
    VODocument* document = journey.document;
    VODocumentWindow* window = journey.window;
    // File ▸ Save As…: the folder its panel starts in.
    const auto saveAsPanelFolder = [&]() -> std::string {
        chooseMenuItem(window, QStringLiteral("saveDocumentAs:"));
        auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        if (!panel || panel->acceptMode() != QFileDialog::AcceptSave) return "<no save panel>";
        return QDir::cleanPath(panel->directory().absolutePath()).toStdString();
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saveAsPanelFolder(), kept.toStdString());
        ASSERT_TRUE(answerSaveDialog(c.folder + QStringLiteral("/Garden.vorladoc")));
        EXPECT_EQ(takeAlert().text, localized("document_save_failed_msg"));
        ASSERT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); }));
    }
    EXPECT_EQ(saveAsPanelFolder(), kept.toStdString()) << "after the saves that failed";
    const QString package = elsewhere + QStringLiteral("/Garden.vorladoc");
    ASSERT_TRUE(answerSaveDialog(package));
    ASSERT_TRUE(waitFor([&] { return QDir::cleanPath(document->fileURL().toLocalFile()) == package; }));
    EXPECT_EQ(saveAsPanelFolder(), elsewhere.toStdString()) << "after the save that worked";
    if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) panel->reject();
}

// Export ▸ To File… into a folder nothing can be written into fails; the next export panel starts in
// the folder it started in before. Only an export that was written moves it.
TEST_F(WriteFailureJourney, AnExportThatFailedLeavesTheFolderTheNextExportPanelStartsIn) {
    const std::vector<Case> cases = refusingFolders();
    ASSERT_FALSE(cases.empty());
    Remembering journey;
    ASSERT_NO_FATAL_FAILURE(launchRemembering(VODefaultsKeys::OutputFolder, &journey));
    const QString& kept = journey.kept;
    const QString& elsewhere = journey.elsewhere;
    VODocument* document = journey.document;
    VODocumentWindow* window = journey.window;
    // Export ▸ To File…: its panel, and the folder it starts in.
    QFileDialog* panel = nullptr;
    const auto exportPanelFolder = [&]() -> std::string {
        chooseMenuItem(window, QStringLiteral("exportToFile:"));
        panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        if (!panel || panel->acceptMode() != QFileDialog::AcceptSave) return "<no export panel>";
        return QDir::cleanPath(panel->directory().absolutePath()).toStdString();
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportPanelFolder(), kept.toStdString());
        saveFromPanel(panel, c.folder + QStringLiteral("/Garden.jpg"));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(takeAlert().text, localized("export_render_failed_msg"));
        ASSERT_TRUE(waitFor([&] { return !document->processing() && !QApplication::activeModalWidget(); }));
    }
    EXPECT_EQ(exportPanelFolder(), kept.toStdString()) << "after the exports that failed";
    const QString picture = elsewhere + QStringLiteral("/Garden.jpg");
    saveFromPanel(panel, picture);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitLong([&] { return QFileInfo(picture).size() > 0 && !document->processing(); }));
    ASSERT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); }));
    EXPECT_EQ(exportPanelFolder(), elsewhere.toStdString()) << "after the export that was written";
    if (panel) panel->reject();
}

} // namespace
} // namespace vo_journey
