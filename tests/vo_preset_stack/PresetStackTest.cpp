// The document's preset stack (slots, labels, selection, snapshots from a file), the export of the
// aligned images as numbered TIFF files, and the preset thumbnails of the inspector.
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"
#include "VOTestWindowSide.h"

#include "platform/core/Exception.h"
#include "platform/imageio/ImageSource.h"
#include "tests/support/ExposureFiles.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The label a slot shows once a preset is stored in it; empty slots show an empty string.
const QString kSet = QStringLiteral("\u2022");

// Each test gets a fresh document with its window controllers made, and reaches the preset stack
// through documentBase().
class PresetStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        stack = document->documentBase();
        ASSERT_TRUE(stack);
    }

    // n flat JPEGs of one size, imported into the document.
    void importFlats(int n, int width = 48, int height = 32) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            const QString path = dir.filePath(QStringLiteral("src%1.jpg").arg(i));
            // Grey level 40 + 60i and exposure value 2^i / 250 per file, so the images are
            // distinct exposures of one size.
            ASSERT_TRUE(vorla::test::writeExposureJpeg(path,
                                                       vorla::test::flatPicture(width, height, 40 + 60 * i),
                                                       vorla::test::exposureExif(std::exp2(i) / 250.0)));
            paths << path;
        }
        // The import runs the event loop until it finishes, so the image count can be checked
        // straight after.
        document->addImagesWithPathsRunningEventLoop(paths);
        ASSERT_EQ(document->matcher()->imageCount(), n);
    }

    QTemporaryDir dir;
    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;
    std::unique_ptr<VODocument> document;
    VODocumentBase* stack = nullptr;
};

TEST_F(PresetStackTest, SettingASlotLabelsItMarksTheDocumentAndAnnouncesOnce) {
    // A new document has five empty slots and nothing to unset.
    EXPECT_EQ(stack->presetStackLabels(), QStringList(5, QString()));
    EXPECT_FALSE(stack->canUnsetPreset());
    QSignalSpy labels(stack, &VODocumentBase::presetStackLabelsChanged);
    QSignalSpy canUnset(stack, &VODocumentBase::canUnsetPresetChanged);
    QSignalSpy selected(stack, &VODocumentBase::selectedPresetIndexChanged);

    // Selecting a slot announces only the selection, not the labels.
    stack->setSelectedPresetIndex(2);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(labels.count(), 0);
    const int changes = document->changeCount();
    // Stores the current development in the selected slot 2: one labels signal, one canUnset
    // signal and one document change.
    stack->setPreset();
    EXPECT_EQ(stack->presetStackLabels(), (QStringList{"", "", kSet, "", ""}));
    EXPECT_TRUE(stack->isSetAtIndex(2));
    EXPECT_TRUE(stack->canUnsetPreset());
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(canUnset.count(), 1);
    EXPECT_EQ(document->changeCount(), changes + 1);

    // Selecting another slot changes canUnsetPreset but not the labels, and is no change of the document.
    stack->setSelectedPresetIndex(3);
    EXPECT_FALSE(stack->canUnsetPreset());
    EXPECT_EQ(canUnset.count(), 2);
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(document->changeCount(), changes + 1);

    // Back on the set slot 2, unsetting empties it, giving a second labels signal and a second
    // document change.
    stack->setSelectedPresetIndex(2);
    stack->unsetPreset();
    EXPECT_EQ(stack->presetStackLabels(), QStringList(5, QString()));
    EXPECT_EQ(labels.count(), 2);
    EXPECT_EQ(document->changeCount(), changes + 2);
}

TEST_F(PresetStackTest, SelectionWrapsAndRefusesSlotsOutsideTheStack) {
    struct Step {
        std::function<void()> action;
        qint32 expected;
    };
    // Starting at slot 0, previous wraps to 4 and next from 4 wraps to 0; indices 5 and −1 lie
    // outside the five slots and leave the selection at 0.
    const Step steps[] = {
        {[&] { stack->selectPreviousPresetSpot(); }, 4}, {[&] { stack->selectNextPresetSpot(); }, 0},
        {[&] { stack->setSelectedPresetIndex(4); }, 4},  {[&] { stack->selectNextPresetSpot(); }, 0},
        {[&] { stack->setSelectedPresetIndex(5); }, 0},  {[&] { stack->setSelectedPresetIndex(-1); }, 0},
    };
    // Log output during the steps is captured instead of printed.
    vorla::test::LogCapture log;
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].action();
        EXPECT_EQ(stack->selectedPresetIndex(), steps[i].expected) << "step " << i;
    }
    // A slot outside the stack answers false instead of throwing.
    EXPECT_FALSE(stack->isSetAtIndex(5));
    EXPECT_FALSE(stack->isSetAtIndex(-1));
}

TEST_F(PresetStackTest, ASetSlotIsAppliedWhenSelectedButNotAgainWhenReselected) {
    auto renderer = document->renderer();
    stack->setSelectedPresetIndex(1);
    renderer->setExposure(1.5);
    // Slot 1 now holds exposure 1.5; the renderer is moved to −0.5 to see when the slot gets
    // applied.
    stack->setPreset();
    renderer->setExposure(-0.5);
    stack->setSelectedPresetIndex(1); // already selected: nothing applied
    EXPECT_DOUBLE_EQ(renderer->exposure(), -0.5);
    stack->setSelectedPresetIndex(0); // empty slot: the development stays
    EXPECT_DOUBLE_EQ(renderer->exposure(), -0.5);
    // Coming to slot 1 from another slot applies its stored preset, restoring exposure 1.5.
    stack->setSelectedPresetIndex(1);
    EXPECT_DOUBLE_EQ(renderer->exposure(), 1.5);
}

TEST_F(PresetStackTest, SnapshotsFromAFileAreCheckedSlotBySlot) {
    stack->setSelectedPresetIndex(3);
    stack->setPreset();
    const QVariantList before = stack->snapshots();
    QSignalSpy labels(stack, &VODocumentBase::presetStackLabelsChanged);
    try {
        // The count is checked before anything is stored; four entries against five slots are
        // refused as a whole.
        stack->setSnapshots(QVariantList(4));
        ADD_FAILURE() << "four snapshots must be refused";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("snapshots.count != _presetStack.count"));
    }
    // The refused call leaves everything as it was: slot 3 still set and no labels signal.
    EXPECT_EQ(stack->snapshots(), before);
    EXPECT_EQ(labels.count(), 0);

    // A slot holding something other than a preset dictionary is emptied with a warning.
    vorla::test::LogCapture log;
    const QVariantMap preset = document->renderer()->presetFromCurrentConfiguration();
    // Null entries become empty slots without a warning; the string and the number are not preset
    // dictionaries, so their slots are emptied with one warning each; only slot 2 ends set, and
    // slot 3, set before, takes the null.
    stack->setSnapshots({QVariant(), QStringLiteral("not a preset"), preset, QVariant(42), QVariant()});
    EXPECT_EQ(stack->presetStackLabels(), (QStringList{"", "", kSet, "", ""}));
    EXPECT_EQ(log.messages().filter(QStringLiteral("Bad preset object")).size(), 2);
    // Slot 1 received a bad entry, so selecting it finds nothing to unset.
    stack->setSelectedPresetIndex(1);
    EXPECT_FALSE(stack->canUnsetPreset());
}

// ---- aligned-image export

QSize tiffSize(const QString& path) {
    // Reads the file's first image; an unreadable file or one with no images gives an empty size,
    // which fails the comparisons below.
    auto source = vorla::imageio::ImageSource::createWithPath(path);
    if (!source || source->count() < 1) return {};
    return QSize(source->info().width, source->info().height);
}

TEST_F(PresetStackTest, ExportWritesOneNumberedTiffPerAlignedImage) {
    importFlats(3, 48, 32);
    // The save panel is answered with out.tiff; the exported files take that name with a number
    // added.
    side->testPanels().saveAnswers = {dir.filePath(QStringLiteral("out.tiff"))};
    document->exportWarpedImages();
    ASSERT_EQ(side->testPanels().saveRequests.size(), 1u);
    EXPECT_TRUE(side->testPanels().saveRequests.front().allowedExtensions.contains(QStringLiteral("tiff")));
    // One file per image, numbered from 01, each at the source size 48×32.
    for (int i = 1; i <= 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("out_0%1.tiff").arg(i));
        EXPECT_EQ(tiffSize(path), QSize(48, 32)) << path.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out_04.tiff"))));
    EXPECT_TRUE(side->testAlerts().shown.empty());
    // The number goes before the extension of the file name only, so the dot in the folder name
    // b.c is left alone.
    EXPECT_EQ(VODocumentBase::warpedImagePaths(QStringLiteral("/a/b.c/out.tiff"), 2),
              (QStringList{QStringLiteral("/a/b.c/out_01.tiff"), QStringLiteral("/a/b.c/out_02.tiff")}));
}

TEST_F(PresetStackTest, ExportOfOneImageWritesNothing) {
    importFlats(1);
    side->testPanels().saveAnswers = {dir.filePath(QStringLiteral("one.tiff"))};
    document->exportWarpedImages();
    // With one image no file whose name starts with one is written at all.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("one*")}).isEmpty());
}

TEST_F(PresetStackTest, ExportAsksOnceBeforeReplacingAndReportsWhatItCouldNotWrite) {
    importFlats(3, 48, 32);
    const QString out = dir.filePath(QStringLiteral("out.tiff"));
    // out_01.tiff exists beforehand, so replacing has to be asked about.
    QFile old(dir.filePath(QStringLiteral("out_01.tiff")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // A folder in the place of out_02.tiff cannot be replaced by a file: that write fails and
    // the folder (with what it holds) stays as it was.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out_02.tiff/keep")));

    // Keeping the old files writes nothing.
    side->testAlerts().answers = {1};
    // Answer 1 keeps the old files: only the question is shown, the call returns an empty result,
    // and no file is written, not even the free out_03.tiff.
    EXPECT_TRUE(document->documentBase()->exportWarpedImagesToPath(out).isEmpty());
    ASSERT_EQ(side->testAlerts().shown.size(), 1u);
    EXPECT_EQ(side->testAlerts().shown[0].messageText, QStringLiteral("Replace the existing files?"));
    // The question names the existing files, out_01.tiff among them.
    EXPECT_TRUE(side->testAlerts().shown[0].informativeText.contains(QStringLiteral("out_01.tiff")));
    QFile check(old.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old contents"));
    check.close();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out_03.tiff"))));

    // Replacing: one question, then one alert naming the file that could not be written.
    side->testAlerts().shown.clear();
    // Answer 0 replaces: the question is followed by a report that names only the failed
    // out_02.tiff, while out_01 and out_03 are written at 48×32 and the folder stays.
    side->testAlerts().answers = {0};
    vorla::test::LogCapture log;
    document->documentBase()->exportWarpedImagesToPath(out);
    ASSERT_EQ(side->testAlerts().shown.size(), 2u);
    EXPECT_EQ(side->testAlerts().shown[1].messageText,
              QStringLiteral("Some aligned photos could not be written"));
    EXPECT_TRUE(side->testAlerts().shown[1].informativeText.contains(QStringLiteral("out_02.tiff")));
    EXPECT_FALSE(side->testAlerts().shown[1].informativeText.contains(QStringLiteral("out_01.tiff")));
    EXPECT_EQ(tiffSize(dir.filePath(QStringLiteral("out_01.tiff"))), QSize(48, 32));
    EXPECT_EQ(tiffSize(dir.filePath(QStringLiteral("out_03.tiff"))), QSize(48, 32));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("out_02.tiff/keep"))).isDir());
    // The failed write is also logged once.
    EXPECT_EQ(log.messages().filter(QStringLiteral("out_02.tiff")).size(), 1);
}

TEST_F(PresetStackTest, ExportIntoAReadOnlyFolderLeavesTheOldFilesWholeAndIsReported) {
    // The superuser ignores folder permissions, so the writes could succeed and the test would
    // check nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    importFlats(2, 48, 32);
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile old(folder + QStringLiteral("/out_01.tiff"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // The owner may read and enter the folder but not write to it, so neither the old file nor a
    // new one can be written.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    side->testAlerts().answers = {0};
    stack->exportWarpedImagesToPath(folder + QStringLiteral("/out.tiff"));
    // Write permission is restored at once so the temporary folder can be removed, before any
    // assertion that could end the test early.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(side->testAlerts().shown.size(), 2u);
    EXPECT_EQ(side->testAlerts().shown[1].messageText,
              QStringLiteral("Some aligned photos could not be written"));
    QFile check(old.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // The old file keeps its contents, so the failed export did not truncate it.
    EXPECT_EQ(check.readAll(), QByteArray("old contents"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/out_02.tiff")));
}

// ---- preset thumbnails

QImage blackImage() {
    // A plain black picture, so the thumbnail's dark and white parts tell the marked state apart.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Column 6 of a 64-point thumbnail: under the image's outline when unmarked (dark), on the white
// card beside the wider border when marked.
bool looksMarked(VOPresetThumbView& view) {
    const QImage pixels = view.grab().toImage();
    // A grey above 200 counts as the white card of a marked thumbnail.
    return qGray(pixels.pixel(6, pixels.height() / 2)) > 200;
}

TEST_F(PresetStackTest, ClickingTwoThumbnailsInTurnLeavesOnlyTheSecondMarkedAndPicksItsPreset) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    VOPresetCollectionItem* items[2];
    QVariantMap presets[2];
    // Two 64-point thumbnails whose presets differ only in exposure: 0.5 for the first, 1.5 for
    // the second.
    for (int i = 0; i < 2; ++i) {
        items[i] = new VOPresetCollectionItem(&window);
        items[i]->thumbView()->setFixedSize(64, 64);
        presets[i] = document->renderer()->presetFromCurrentConfiguration();
        presets[i].insert(QStringLiteral("exposure"), 0.5 + i);
        items[i]->setRepresentedObject({{QStringLiteral("preset"), presets[i]},
                                        {QStringLiteral("name"), QStringLiteral("P%1").arg(i)},
                                        {QStringLiteral("image"), blackImage()}});
        layout->addWidget(items[i]);
    }
    VODocument* doc = document.get();
    // Items find their document through this lookup, which knows only the test window; it is
    // cleared at the end because it captures locals by reference.
    VOPresetCollectionItem::setDocumentLookup([&](QWidget* w) { return w == &window ? doc : nullptr; });
    window.show();
    // Grabbing pixels and clicking need the window shown first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_FALSE(looksMarked(*items[0]->thumbView()));
    QTest::mouseClick(items[0]->thumbView(), Qt::LeftButton);
    EXPECT_TRUE(looksMarked(*items[0]->thumbView()));
    EXPECT_DOUBLE_EQ(document->renderer()->exposure(), 0.5);

    // Clicking the second item unmarks the first, so only one thumbnail is marked and clicked at a
    // time, and the second preset's exposure is applied.
    QTest::mouseClick(items[1]->thumbView(), Qt::LeftButton);
    EXPECT_FALSE(looksMarked(*items[0]->thumbView()));
    EXPECT_TRUE(looksMarked(*items[1]->thumbView()));
    EXPECT_FALSE(items[0]->thumbView()->clicked());
    EXPECT_TRUE(items[1]->thumbView()->clicked());
    EXPECT_DOUBLE_EQ(document->renderer()->exposure(), 1.5);
    VOPresetCollectionItem::setDocumentLookup({});
}

TEST(PresetThumbView, DrawsTheLargestCentredSquareInsetByTwo) {
    // The square is the shorter side less 4, centred: for 120×80 that is 80 − 4 = 76, at x = (120
    // − 76) / 2 = 22 and y = (80 − 76) / 2 = 2; the tall case swaps x and y.
    EXPECT_EQ(VOPresetThumbView::sourceSquare(QSize(120, 80)), QRectF(22, 2, 76, 76));
    EXPECT_EQ(VOPresetThumbView::sourceSquare(QSize(80, 120)), QRectF(2, 22, 76, 76));
}

} // namespace
