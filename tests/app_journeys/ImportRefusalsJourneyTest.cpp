// Photographs handed over together with files that cannot be read: a camera file whose picture data
// is missing (its header whole, stating a size other than the photographs') and a JPEG cut short.
// The readable photographs come in, and one alert names each file left out with its reason: the
// camera file as unreadable, not as a photograph of another size. Camera files whose picture data is
// zeros are named in words a photographer reads, without the libraries' accounts of them.
#include "tests/app_journeys/AppJourney.h"

#include "VOMatcher.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace vo_journey {
namespace {

class ImportRefusalsJourney : public AppJourney {};

TEST_F(ImportRefusalsJourney, OneAlertNamesEachUnreadableFileWithItsReason) {
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/IMG_1361_pruned.dng"));
    // Named so that the photographs come first in the step's order: the first of them is the
    // bracket's reference when the other files are looked at.
    const QDir folder(scratch.path());
    QStringList photographs;
    for (qsizetype i = 0; i < bracket.paths().size(); ++i) {
        photographs << folder.filePath(QStringLiteral("a-%1.jpg").arg(i));
        ASSERT_TRUE(QFile::copy(bracket.paths()[i], photographs.last()));
    }
    const QString cut = folder.filePath(QStringLiteral("b-cut.jpg"));
    ASSERT_TRUE(QFile::copy(bracket.paths().first(), cut));
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() * 2 / 3));
    const QString zeroed = folder.filePath(QStringLiteral("c-zeroed.dng"));
    ASSERT_TRUE(QFile::copy(vorla::test::sharedDataPath(QStringLiteral("raw/IMG_1361_pruned.dng")), zeroed));

    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    app().openFiles(photographs + QStringList{cut, zeroed});
    ASSERT_TRUE(waitLong([&] { return !document->isImporting() && document->matcher()->imageCount() == 3; }));

    // One alert: the two files, each on its line with why it could not be read.
    auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_NE(box, nullptr) << "no alert";
    EXPECT_EQ(box->text(), QStringLiteral("Some photos could not be read"));
    const QString text = box->informativeText();
    EXPECT_FALSE(text.contains(QStringLiteral("size and orientation"))) << text.toStdString();
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("b-cut.jpg: ")) && lines[1].size() > 11) << text.toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("c-zeroed.dng: ")) && lines[2].contains(QStringLiteral("no readable picture")))
        << text.toStdString();
    ASSERT_TRUE(answerAlert(QStringLiteral("OK")));

    // No other alert follows it.
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(document->matcher()->imageCount(), 3);
}

TEST_F(ImportRefusalsJourney, CameraFilesOfZerosAreNamedInPlainWords) {
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/IMG_1361_pruned.dng"));
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/RAW_KODAK_DC50.KDC"));
    const QDir folder(scratch.path());
    QStringList photographs;
    for (qsizetype i = 0; i < bracket.paths().size(); ++i) {
        photographs << folder.filePath(QStringLiteral("a-%1.jpg").arg(i));
        ASSERT_TRUE(QFile::copy(bracket.paths()[i], photographs.last()));
    }
    // Camera files whose headers stay and whose every later byte is zero: LibRaw refuses the DNG,
    // which is then read as the TIFF it also is; the Kodak file opens in LibRaw, whose unpacking fails.
    const struct {
        const char* source;
        const char* copy;
    } cameraFiles[] = {{"raw/IMG_1361_pruned.dng", "b-zeros.dng"}, {"raw/RAW_KODAK_DC50.KDC", "c-zeros.KDC"}};
    QStringList zeroed;
    for (const auto& file : cameraFiles) {
        QFile source(vorla::test::sharedDataPath(QString::fromLatin1(file.source)));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        ASSERT_GT(bytes.size(), 8192);
        zeroed << folder.filePath(QString::fromLatin1(file.copy));
        QFile copy(zeroed.last());
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        ASSERT_EQ(copy.write(bytes.left(4096) + QByteArray(bytes.size() - 4096, '\0')), bytes.size());
    }

    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    app().openFiles(photographs + zeroed);
    ASSERT_TRUE(waitLong([&] { return !document->isImporting() && document->matcher()->imageCount() == 3; }));

    auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_NE(box, nullptr) << "no alert";
    const QString text = box->informativeText();
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("b-zeros.dng: the file holds no readable picture")) << text.toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("c-zeros.KDC: the file holds no readable picture")) << text.toStdString();
    const auto expectNoLibraryText = [](const QString& message) {
        for (const char* library : {"TIFF", "RAW", "scanline", "bytes", "error"})
            EXPECT_FALSE(message.contains(QLatin1String(library), Qt::CaseInsensitive))
                << library << ": " << message.toStdString();
    };
    expectNoLibraryText(text);
    ASSERT_TRUE(answerAlert(QStringLiteral("OK")));

    // Each handed over alone is decoded whole (the road of a bracket's first photograph and of a
    // package's photographs), not only checked small: the same plain words.
    for (const QString& file : zeroed) {
        SCOPED_TRACE(file.toStdString());
        app().openFiles({file});
        auto* alone = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
        ASSERT_NE(alone, nullptr) << "no alert";
        const QString message = alone->informativeText();
        EXPECT_TRUE(message.endsWith(QFileInfo(file).fileName() + QStringLiteral(": the file holds no readable picture")))
            << message.toStdString();
        expectNoLibraryText(message);
        ASSERT_TRUE(answerAlert(QStringLiteral("OK")));
    }
}

} // namespace
} // namespace vo_journey
