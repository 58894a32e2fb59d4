// Export ▸ Save Output to Desktop, as a user meets it: the item is offered only once an export has
// written a picture; it then copies that picture onto the Desktop under its name, replacing an
// earlier copy; and when the Desktop cannot take it (a plain file where the Desktop folder should
// be) an alert says so as a failed export does, with the path and the system's reason.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOImageView.h"
#include "VOMatcher.h"

#include "tests/support_widgets/ModalDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>

namespace vo_journey {
namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DesktopCopyJourney : public AppJourney {
protected:
    void SetUp() override {
        AppJourney::SetUp();
        desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    }
    // The suite's home keeps its Desktop a folder for the journeys after this one.
    void TearDown() override {
        if (QFileInfo(desktop).isFile()) QFile::remove(desktop);
        AppJourney::TearDown();
    }
    QString desktop;
};

TEST_F(DesktopCopyJourney, OfferedOnceAnExportIsWrittenAndAFailedCopySaysWhy) {
    ASSERT_FALSE(desktop.isEmpty());
    QDir(desktop).removeRecursively();
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    VOImageView* view = window->findChild<VOImageView*>();
    ASSERT_NE(view, nullptr);
    const vorla::CIImage empty = view->image();
    app().openFiles(bracket.paths());
    ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));
    importedPicture(document, view, empty);

    // Nothing exported yet: nothing to copy, and the item says so by being disabled.
    QAction* item = window->actionNamed(QStringLiteral("saveOutputToDesktop:"));
    ASSERT_NE(item, nullptr);
    window->validateMenus();
    EXPECT_FALSE(item->isEnabled()) << "offered before any export";
    EXPECT_TRUE(window->actionNamed(QStringLiteral("exportToFile:"))->isEnabled());

    // Export ▸ To File: the picture written, the item offered; it copies the picture to the Desktop,
    // and again over the first copy.
    const QString exported = scratch.filePath(QStringLiteral("Garden.jpg"));
    chooseMenuItem(window, QStringLiteral("exportToFile:"));
    ASSERT_TRUE(answerSaveDialog(exported));
    ASSERT_TRUE(waitLong([&] { return QFileInfo(exported).size() > 0 && !document->processing(); }));
    ASSERT_TRUE(waitFor([&] { return !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(waitFor([&] { return item->isEnabled(); })) << "offered once the export is written";
    const QString copy = QDir(desktop).filePath(QStringLiteral("Garden.jpg"));
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        chooseMenuItem(window, QStringLiteral("saveOutputToDesktop:"));
        ASSERT_TRUE(waitFor([&] { return QFileInfo(copy).isFile(); }));
        EXPECT_EQ(contents(copy), contents(exported));
        EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Garden.jpg")});
    }

    // A plain file where the Desktop folder should be: an alert as a failed export shows, with the
    // path of the copy and the system's reason.
    ASSERT_TRUE(QDir(desktop).removeRecursively());
    {
        QFile plain(desktop);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
    }
    chooseMenuItem(window, QStringLiteral("saveOutputToDesktop:"));
    auto* alert = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_NE(alert, nullptr) << "a failed copy says so";
    screenshot(alert, QStringLiteral("desktop-copy-failed"));
    const QString text = alert->text();
    const QString details = alert->informativeText();
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    EXPECT_EQ(text, VODocumentStrings::localized(QStringLiteral("export_desktop_copy_failed_msg")));
    EXPECT_TRUE(details.contains(copy)) << details.toStdString();
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    EXPECT_TRUE(details.contains(reason))
        << "expected \"" << reason.toStdString() << "\" in: " << details.toStdString();
    EXPECT_EQ(contents(desktop), QByteArray("not a folder"))
        << "the file in the Desktop's place is left as it was";
    EXPECT_TRUE(contents(QDir::home().filePath(QStringLiteral("Garden.jpg"))).isEmpty())
        << "no copy elsewhere";
}

} // namespace
} // namespace vo_journey
