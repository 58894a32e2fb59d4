// The batch as a user runs it from the program: Window ▸ Batch, photographs added through the
// add dialog, one job selected with a click and removed with the Delete key, the rest run into a
// folder chosen in the folder dialog; the pictures of the kept jobs are written, nothing of the
// removed one.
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
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

namespace vo_journey {
namespace {

class BatchJourney : public AppJourney {
protected:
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
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    chooseMenuItem(windowOf(document), QStringLiteral("showBatchWindow:"));
    VOBatchWindowController* batch = app().batchWindowController();
    ASSERT_NE(batch, nullptr);
    QWidget* window = batch->window();
    ASSERT_TRUE(waitFor([&] { return window->isVisible() && QApplication::activeWindow() == window; }))
        << "the batch window takes the keyboard";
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
    const QStringList written = QDir(out).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    ASSERT_EQ(written.size(), 2) << written.join(QLatin1Char(' ')).toStdString();
    for (const QString& name : written) {
        const auto picture = vorla::imageio::ImageSource::createWithPath(QDir(out).filePath(name));
        ASSERT_TRUE(picture && picture->count() > 0) << name.toStdString();
        QString error;
        const vorla::imageio::PixelData pixels = picture->image(0, &error);
        EXPECT_EQ(pixels.width, 96) << name.toStdString() << " " << error.toStdString();
        EXPECT_EQ(pixels.height, 64) << name.toStdString();
    }
}

} // namespace
} // namespace vo_journey
