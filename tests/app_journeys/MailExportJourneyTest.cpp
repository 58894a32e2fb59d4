// Export ▸ Mail where no mail program can take the picture: the alert says so, and names no file (the
// picture written for the mail is removed, since nothing will ever read it).
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VORenderer.h"

#include "platform/core/FileUtilities.h"

#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace vo_journey {
namespace {

class MailExport : public AppJourney {};

TEST_F(MailExport, WithoutAMailProgramTheAlertSaysSoAndNamesNoFile) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    importBracket(document);
    ASSERT_FALSE(HasFatalFailure());

    // No xdg-email anywhere on the search path.
    QTemporaryDir bin;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    chooseMenuItem(windowOf(document), QStringLiteral("exportToMail:"));
    auto* sheet = vorla::test::activeModalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"), 20000);
    ASSERT_NE(sheet, nullptr);
    auto* button = sheet->findChild<QPushButton*>(QStringLiteral("continueButton"));
    ASSERT_TRUE(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    auto* alert = vorla::test::activeModalDialog<QMessageBox>(QString(), 120000);
    qputenv("PATH", oldPath);
    ASSERT_NE(alert, nullptr);

    const QString written = document->renderer()->outputPath();
    EXPECT_FALSE(written.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(written)) << "nothing will read it: it is gone";
    EXPECT_EQ(alert->text(), VODocumentStrings::localized(QStringLiteral("export_mail_failed_msg")));
    const QString details = alert->informativeText();
    EXPECT_TRUE(details.contains(
        VODocumentStrings::localized(QStringLiteral("export_helper_not_started")).arg(QStringLiteral("xdg-email"))))
        << details.toStdString();
    // Neither the file nor the folder it was in: both are gone.
    EXPECT_FALSE(details.contains(QFileInfo(written).fileName())) << details.toStdString();
    EXPECT_FALSE(details.contains(vorla::files::privateTemporaryDirectory())) << details.toStdString();
    ASSERT_TRUE(answerAlert(QStringLiteral("OK")));
}

} // namespace
} // namespace vo_journey
