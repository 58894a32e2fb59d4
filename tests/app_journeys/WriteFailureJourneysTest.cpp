// Writing where nothing can be written, as a user meets it: the merged picture exported with
// Export ▸ To File, and the document saved with File ▸ Save As, into a folder the system refuses
// (one even the superuser cannot write, and a "folder" that is really a file). Each alert says what could not be written and the system's own reason for it; nothing is
// left at the path.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOImageView.h"
#include "VOMatcher.h"

#include "tests/support_widgets/ModalDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

class WriteFailureJourney : public AppJourney {};

TEST_F(WriteFailureJourney, ExportAndSaveAsIntoAFolderThatCannotBeWrittenSayTheSystemsReason) {
    // A plain file where the folder should be: refused to everyone ("Not a directory").
    const QString plainFile = scratch.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    struct Case {
        const char* name;
        QString folder;
    };
    std::vector<Case> cases{{"a file for a folder", plainFile}};
    // A folder of the kernel's, which even the superuser cannot write into ("Permission denied").
    if (QFileInfo(QStringLiteral("/sys")).isDir() && !systemRefusal(QStringLiteral("/sys"), false).isEmpty())
        cases.push_back({"a folder the system does not let anyone write", QStringLiteral("/sys")});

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
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(picture);
        QPushButton* save = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        ASSERT_TRUE(save && save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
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

} // namespace
} // namespace vo_journey
