// The batch as a user runs it from the program: Window ▸ Batch, photographs added through the
// add dialog, one job selected with a click and removed with the Delete key, the rest run into a
// folder chosen in the folder dialog; the pictures of the kept jobs are written, nothing of the
// removed one. A folder holding a JPEG cut short besides its brackets: the cut file's row names it
// with the decoder's reason before the run, its status and the window after the run say it again,
// and the brackets are written.
#include "tests/app_journeys/AppJourney.h"

#include "VOBatchCollectionItem.h"
#include "VOBatchCollectionView.h"
#include "VOBatchJob.h"
#include "VOBatchManager.h"
#include "VOBatchWindowController.h"
#include "VODocumentWindow.h"

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace vo_journey {
namespace {

class BatchJourney : public AppJourney {
protected:
    // Window ▸ Batch from a new document; the batch window, once it has the keyboard.
    VOBatchWindowController* openBatchWindow() {
        launch();
        VODocument* document = continueStartup();
        if (!document) return nullptr;
        chooseMenuItem(windowOf(document), QStringLiteral("showBatchWindow:"));
        VOBatchWindowController* batch = app().batchWindowController();
        if (!batch || !waitFor([&] { return batch->window()->isVisible() && QApplication::activeWindow() == batch->window(); }))
            return nullptr;
        return batch;
    }
    // The pictures written into folder: each a 96 x 64 picture that decodes.
    static void expectWrittenPictures(const QString& folder, qsizetype count) {
        const QStringList written = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
        ASSERT_EQ(written.size(), count) << written.join(QLatin1Char(' ')).toStdString();
        for (const QString& name : written) {
            const auto picture = vorla::imageio::ImageSource::createWithPath(QDir(folder).filePath(name));
            ASSERT_TRUE(picture && picture->count() > 0) << name.toStdString();
            QString error;
            const vorla::imageio::PixelData pixels = picture->image(0, &error);
            EXPECT_EQ(pixels.width, 96) << name.toStdString() << " " << error.toStdString();
            EXPECT_EQ(pixels.height, 64) << name.toStdString();
        }
    }
    // The dialog the batch window has open, answered with path (a folder or photographs' folder).
    static bool answerBatchDialog(VOBatchWindowController* batch, const QString& path) {
        QFileDialog* dialog = batch->openDialog();
        if (!dialog || !dialog->isVisible()) return false;
        dialog->setDirectory(QFileInfo(path).absolutePath());
        dialog->selectFile(QFileInfo(path).fileName());
        static_cast<QDialog*>(dialog)->accept();
        return waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !batch->openDialog();
        });
    }
};

TEST_F(BatchJourney, AddRemoveOneJobWithTheDeleteKeyAndRun) {
    VOBatchWindowController* batch = openBatchWindow();
    ASSERT_NE(batch, nullptr) << "the batch window takes the keyboard";
    QWidget* window = batch->window();
    VOBatchManager* manager = app().batchManager();

    // Add: the folder of three brackets, chosen in the add dialog.
    const QString shots = scratch.filePath(QStringLiteral("shots"));
    ASSERT_EQ(writeBatchPhotographs(shots, 3, 2).size(), 6);
    QTest::mouseClick(batch->addButton(), Qt::LeftButton);
    ASSERT_TRUE(answerBatchDialog(batch, shots));
    ASSERT_TRUE(waitFor([&] { return manager->jobs().size() == 3 && !manager->importing(); }));
    VOBatchCollectionView* collection = batch->collectionView();
    ASSERT_TRUE(
        waitFor([&] { return collection->items().size() == 3 && collection->itemAt(1)->isVisible(); }));
    screenshot(window, QStringLiteral("batch-added"));

    // Select the second job with a click on its first stamp; the Delete key, typed into the
    // window, removes it.
    const VOBatchJob* removed = manager->jobs()[1].get();
    const QStringList removedPaths = removed->sourcePaths();
    QTest::mouseClick(collection->itemAt(1)->thumbView(0), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    ASSERT_EQ(batch->selectedJobIndexes(), (std::set<qint64>{1}));
    ASSERT_TRUE(collection->itemAt(1)->isSelected());
    QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
    ASSERT_TRUE(waitFor([&] { return manager->jobs().size() == 2; })) << "Delete removes the selected job";
    for (const auto& job : manager->jobs())
        EXPECT_NE(job->sourcePaths(), removedPaths);
    EXPECT_TRUE(waitFor([&] { return collection->items().size() == 2; }));

    // Run into a folder chosen in the folder dialog: a picture for each kept job.
    const QString out = scratch.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    ASSERT_TRUE(batch->actionButton()->isEnabled());
    QTest::mouseClick(batch->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(answerBatchDialog(batch, out));
    ASSERT_TRUE(waitFor([&] {
        return !manager->processing() && manager->jobs()[0]->finished() && manager->jobs()[1]->finished();
    }));
    screenshot(window, QStringLiteral("batch-done"));
    expectWrittenPictures(out, 2);
}

TEST_F(BatchJourney, AJpegCutShortIsNamedWithTheDecodersReasonAndTheBracketsAreWritten) {
    // Two brackets, and a photograph of another camera (a noisy 640 x 480 picture, well over
    // 20 KB as a JPEG) cut to its first 20 KB, as an interrupted copy leaves it.
    const QString shots = scratch.filePath(QStringLiteral("shots"));
    ASSERT_EQ(writeBatchPhotographs(shots, 2, 2).size(), 4);
    const QString cut = QDir(shots).filePath(QStringLiteral("cut.jpg"));
    vorla::imageio::PixelData noise =
        vorla::imageio::PixelData::allocate(640, 480, 3, vorla::imageio::SampleType::UInt8);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height; ++y)
        for (int x = 0; x < noise.width * 3; ++x) noise.mutableRow(y)[x] = uchar(random.bounded(256));
    ASSERT_TRUE(vorla::test::writeExposureJpeg(cut, noise, vorla::test::exposureExif(1.0 / 60.0)));
    ASSERT_GT(QFileInfo(cut).size(), 40 * 1024);
    ASSERT_TRUE(QFile::resize(cut, 20 * 1024));
    // The decoder's own reason for the cut file, as libjpeg puts it.
    const QString reason = QStringLiteral("Premature end of JPEG file");

    VOBatchWindowController* batch = openBatchWindow();
    ASSERT_NE(batch, nullptr);
    QWidget* window = batch->window();
    VOBatchManager* manager = app().batchManager();
    QTest::mouseClick(batch->addButton(), Qt::LeftButton);
    ASSERT_TRUE(answerBatchDialog(batch, shots));
    ASSERT_TRUE(waitFor([&] { return manager->jobs().size() == 3 && !manager->importing(); }));
    VOBatchCollectionView* collection = batch->collectionView();
    ASSERT_TRUE(waitFor([&] { return collection->items().size() == 3 && collection->itemAt(2)->isVisible(); }));

    // The cut file is a bracket of its own (the widest photograph comes first). Its row shows it
    // unreadable, dark red rather than the grey of a photograph without a stamp, and names it with
    // the decoder's reason: on the row itself and on its stamp.
    ASSERT_EQ(manager->jobs()[0]->sourcePaths(), QStringList{cut});
    VOBatchCollectionItem* cutRow = collection->itemAt(0);
    const QImage stamp = cutRow->thumbView(0)->image();
    ASSERT_FALSE(stamp.isNull());
    const QColor corner = stamp.pixelColor(3, 3);
    EXPECT_GT(corner.red(), corner.green() + 30) << "the stamp of the cut file is the unreadable card";
    auto* named = cutRow->findChild<QLabel*>(QStringLiteral("unreadablePhotographs"));
    ASSERT_NE(named, nullptr) << "the row has no line naming an unreadable photograph";
    EXPECT_TRUE(named->isVisible());
    EXPECT_TRUE(named->text().startsWith(QStringLiteral("cut.jpg: ")) && named->text().contains(reason))
        << named->text().toStdString();
    EXPECT_TRUE(cutRow->thumbView(0)->toolTip().contains(reason)) << cutRow->thumbView(0)->toolTip().toStdString();
    // The brackets' rows name nothing.
    for (int i = 1; i < 3; ++i) {
        auto* line = collection->itemAt(i)->findChild<QLabel*>(QStringLiteral("unreadablePhotographs"));
        EXPECT_TRUE(line && !line->isVisible()) << i;
    }
    screenshot(window, QStringLiteral("batch-cut-added"));

    // Run: the brackets are written as ever; the cut file's status and the window's report at the
    // end of the run give the decoder's reason.
    const QString out = scratch.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QTest::mouseClick(batch->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(answerBatchDialog(batch, out));
    ASSERT_TRUE(waitLong([&] {
        return !manager->processing() &&
               std::all_of(manager->jobs().begin(), manager->jobs().end(), [](const auto& job) { return job->finished(); });
    }));
    screenshot(window, QStringLiteral("batch-cut-done"));
    expectWrittenPictures(out, 2);
    EXPECT_EQ(cutRow->statusView()->property("imageName").toString(), QStringLiteral("status_warning16"));
    const QString toolTip = cutRow->statusView()->toolTip();
    EXPECT_TRUE(toolTip.contains(QStringLiteral("cut.jpg: ")) && toolTip.contains(reason)) << toolTip.toStdString();
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(collection->itemAt(i)->statusView()->property("imageName").toString(), QStringLiteral("status_ok16"));
    auto* report = window->findChild<QLabel*>(QStringLiteral("runReport"));
    ASSERT_NE(report, nullptr) << "the window says nothing at the end of the run";
    EXPECT_TRUE(report->isVisible());
    const QStringList lines = report->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << report->text().toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("2 of 3"))) << report->text().toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("cut.jpg: ")) && lines[1].contains(reason)) << report->text().toStdString();
}

} // namespace
} // namespace vo_journey
