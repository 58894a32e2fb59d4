// The road a photographer takes through the program, with real clicks and keys, reading what the
// screen shows: the sample bracket imported, its first preview, the develop mode, each develop
// switch and each preset thumbnail, undo and redo through the menu, save, close, reopen, export
// as JPEG and as 16-bit TIFF, and quit. Every step asserts what the user sees: a picture in the
// editor (not an empty view), pictures on the preset thumbnails, the edits back after reopening,
// the files written whole.
//
// With VORLA_JOURNEY_SCREENSHOTS set, the develop view with vignetting and the preset pictures are
// saved there.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOEditorView3.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"

#include "platform/imageio/ImageSource.h"
#include "tests/support/PictureCompare.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace vo_journey {
namespace {

// The sample bracket of the repository: three photographs of a garden at night.
QStringList sampleBracket() {
    const QDir folder(QStringLiteral(VORLA_TEST_DATA_DIR "/../../samples/kebun_samsung_note9"));
    QStringList paths;
    for (const char* name : {"5.jpg", "7.jpg", "9.jpg"})
        if (folder.exists(QString::fromLatin1(name))) paths << folder.filePath(QString::fromLatin1(name));
    return paths;
}

QImage reduced(const QImage& picture, QSize cells = QSize(12, 8)) {
    return vorla::test::reducedToCells(picture, cells);
}

int largestDifference(const QImage& a, const QImage& b) {
    return vorla::test::largestChannelDifference(a, b);
}

// A picture, not an empty view: of some size, and its areas differ in brightness (an empty view
// or a blank thumbnail is one flat colour).
bool showsAPicture(const QImage& picture) {
    if (picture.width() < 16 || picture.height() < 16) return false;
    const QImage cells = reduced(picture, QSize(16, 16));
    int darkest = 255, brightest = 0;
    for (int y = 0; y < cells.height(); ++y)
        for (int x = 0; x < cells.width(); ++x) {
            const int level = qGray(cells.pixel(x, y));
            darkest = std::min(darkest, level);
            brightest = std::max(brightest, level);
        }
    return brightest - darkest >= 12;
}

// The picture inside a preset thumbnail's card, read from the screen.
QImage thumbnailPicture(VOPresetThumbView* thumb) {
    const QImage grab = thumb->grab().toImage();
    const double dpr = grab.devicePixelRatio();
    const QRectF inner = thumb->pictureRect().adjusted(1, 1, -1, -1);
    return grab.copy(QRectF(inner.topLeft() * dpr, inner.size() * dpr).toRect());
}

class PhotographerJourney : public AppJourney {
protected:
    VOEditorView3* editor() const { return dynamic_cast<VOEditorView3*>(document->previewEditor()); }
    VOImageView* view() const { return editor()->imageView(); }
    const VOInspectorViewController::Outlets& inspector() const {
        return dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    }
    VODocumentWindow* window() const { return windowOf(document); }

    // The image view's picture as it shows on screen: its rectangle cut from a grab of the view.
    QImage shownPicture() const { return vo_journey::shownPicture(view()); }

    // Waits for the editor's new picture after a change (before: the image shown until then) and
    // answers it as the screen shows it, with the sharper tiles once they are in (the preview shows
    // meanwhile, coarser).
    QImage newPicture(const vorla::CIImage& before, const char* what) const {
        return vo_journey::newPicture(view(), before, what);
    }

    // Clicks the develop switch bound to keyPath and answers the picture that follows.
    QImage toggleSwitch(const char* keyPath) {
        auto* box = window()->findChild<QCheckBox*>(QString::fromLatin1(keyPath));
        EXPECT_NE(box, nullptr) << keyPath;
        if (!box) return {};
        EXPECT_TRUE(box->isVisible()) << keyPath;
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        return newPicture(before, keyPath);
    }

    // Export ▸ To File… with the format chosen in the panel's accessory; waits for the file.
    void exportAs(int outputType, const QString& path) {
        chooseMenuItem(window(), QStringLiteral("exportToFile:"));
        auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        ASSERT_NE(panel, nullptr);
        auto* format = panel->findChild<QComboBox*>(QStringLiteral("outputType"));
        ASSERT_NE(format, nullptr);
        format->setCurrentIndex(outputType);
        saveFromPanel(panel, path);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitLong([&] {
            return !panel->isVisible() && QFileInfo(path).size() > 0 && !document->processing();
        })) << path.toStdString();
    }

    VODocument* document = nullptr;
};

TEST_F(PhotographerJourney, ImportDevelopEditSaveReopenExportQuit) {
    // Without the sample folder, a generated scene.
    const VOTestBracket scene(3, 240, 160, VOTestBracket::Content::Scene);
    QStringList photographs = sampleBracket();
    if (photographs.size() != 3) photographs = scene.paths();
    launch();
    document = continueStartup();
    ASSERT_NE(document, nullptr);
    window()->resize(1280, 800);

    // Import, as the desktop hands the photographs over: the first preview is a picture.
    const vorla::CIImage empty = view()->image();
    app().openFiles(photographs);
    ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));
    EXPECT_TRUE(showsAPicture(importedPicture(document, view(), empty))) << "the first preview";

    // Develop, with a click on the mode's round marker: the developed picture appears, and the
    // preset thumbnails show pictures.
    const auto renderer = document->renderer();
    {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(inspector().developLogoView, Qt::LeftButton);
        ASSERT_EQ(document->editingMode(), VOEditingModeDevelop);
        ASSERT_TRUE(waitLong(
            [&] { return !renderer->prepareBaseImageNeeded() && !renderer->presetShells().isEmpty(); }));
        EXPECT_TRUE(showsAPicture(newPicture(before, "develop"))) << "the developed picture";
    }
    const QList<VOPresetCollectionItem*> presets =
        inspector().presetGrid->findChildren<VOPresetCollectionItem*>();
    ASSERT_GE(presets.size(), 8);
    QApplication::processEvents();
    for (VOPresetCollectionItem* preset : presets) {
        SCOPED_TRACE(preset->representedObject().value(QStringLiteral("name")).toString().toStdString());
        EXPECT_TRUE(preset->isVisible());
        EXPECT_TRUE(showsAPicture(thumbnailPicture(preset->thumbView()))) << "a preset picture";
    }
    screenshot(inspector().viewV3DevelopPresets, QStringLiteral("preset-pictures"));

    // Each develop switch of the Controls, on and off again, leaves a picture.
    chooseDevelopPane(document, "Controls");
    for (const char* keyPath :
         {"renderer.hasToneMapping", "renderer.hasGlow", "renderer.hasVignetting", "renderer.hasFrame"}) {
        SCOPED_TRACE(keyPath);
        EXPECT_TRUE(showsAPicture(toggleSwitch(keyPath)));
        if (QByteArray(keyPath) == "renderer.hasVignetting") {
            ASSERT_TRUE(renderer->hasVignetting());
            screenshot(window(), QStringLiteral("develop-vignetting"));
        }
        EXPECT_TRUE(showsAPicture(toggleSwitch(keyPath)));
    }

    // Undo and redo through the Edit menu bring the pictures back: vignetting switched, then
    // undone (the picture before it), then redone. (Tone mapped: the linear picture is the merge
    // re-exposed, without glow or vignetting.)
    const bool vignetted = renderer->hasVignetting();
    const QImage withoutChange = reduced(shownPicture());
    const QImage changed = reduced(toggleSwitch("renderer.hasVignetting"));
    ASSERT_NE(renderer->hasVignetting(), vignetted);
    ASSERT_GT(largestDifference(changed, withoutChange), 12) << "the vignetting shows";
    {
        const vorla::CIImage before = view()->image();
        chooseMenuItem(window(), QStringLiteral("undo:"));
        EXPECT_EQ(renderer->hasVignetting(), vignetted);
        EXPECT_LE(largestDifference(reduced(newPicture(before, "undo")), withoutChange), 12) << "undo";
    }
    {
        const vorla::CIImage before = view()->image();
        chooseMenuItem(window(), QStringLiteral("redo:"));
        EXPECT_NE(renderer->hasVignetting(), vignetted);
        EXPECT_LE(largestDifference(reduced(newPicture(before, "redo")), changed), 12) << "redo";
    }

    // Each preset picked with a click on its thumbnail leaves a picture.
    chooseDevelopPane(document, "Presets");
    for (VOPresetCollectionItem* preset : presets) {
        SCOPED_TRACE(preset->representedObject().value(QStringLiteral("name")).toString().toStdString());
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(preset->thumbView(), Qt::LeftButton);
        const QImage picture = newPicture(before, "preset");
        EXPECT_TRUE(showsAPicture(picture));
    }

    // Save, answering the save dialog.
    const QString package = scratch.filePath(QStringLiteral("Garden.vorladoc"));
    chooseMenuItem(window(), QStringLiteral("saveDocument:"));
    ASSERT_TRUE(answerSaveDialog(package));
    ASSERT_TRUE(waitLong([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
    const QVariantMap settings{{QStringLiteral("vignetting"), renderer->hasVignetting()},
                               {QStringLiteral("glow"), renderer->hasGlow()},
                               {QStringLiteral("frame"), renderer->hasFrame()},
                               {QStringLiteral("toneMapping"), renderer->hasToneMapping()}};
    const QImage saved = reduced(shownPicture());

    // Close (another window keeps the program running), then reopen the package as the desktop
    // hands it over: the edits and the picture come back.
    VODocument* other = newDocument();
    ASSERT_NE(other, nullptr);
    const QPointer<VODocument> closing(document);
    chooseMenuItem(window(), QStringLiteral("performClose:"));
    ASSERT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }))
        << "a saved document closes without a question";
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_TRUE(quits.empty());
    document = nullptr;
    app().openFiles({package});
    ASSERT_TRUE(waitLong([&] {
        for (VODocument* open : openDocuments())
            if (open != other && open->matcher()->imageCount() == 3 && !open->isImporting()) document = open;
        return document != nullptr;
    }));
    ASSERT_TRUE(waitFor([&] { return window() && window()->isVisible(); }));
    EXPECT_EQ(document->editingMode(), VOEditingModeDevelop);
    const auto reopened = document->renderer();
    EXPECT_EQ((QVariantMap{{QStringLiteral("vignetting"), reopened->hasVignetting()},
                           {QStringLiteral("glow"), reopened->hasGlow()},
                           {QStringLiteral("frame"), reopened->hasFrame()},
                           {QStringLiteral("toneMapping"), reopened->hasToneMapping()}}),
              settings);
    ASSERT_TRUE(waitLong([&] {
        return !reopened->prepareBaseImageNeeded() && !view()->image().isNull() &&
               VOImageView::isFocusedImage(view()->image());
    }));
    const QImage back = shownPicture();
    EXPECT_TRUE(showsAPicture(back)) << "the reopened picture";
    EXPECT_LE(largestDifference(reduced(back), saved), 12) << "the reopened picture is the saved one";

    // Export as JPEG and as 16-bit TIFF: both written whole, at the photographs' size.
    QImageReader first(photographs.first());
    first.setAutoTransform(true);
    const QSize size = first.size();
    const QString jpeg = scratch.filePath(QStringLiteral("Garden.jpg"));
    const QString tiff = scratch.filePath(QStringLiteral("Garden.tiff"));
    exportAs(0, jpeg);
    ASSERT_FALSE(HasFatalFailure());
    exportAs(2, tiff);
    ASSERT_FALSE(HasFatalFailure());
    const QImage written(jpeg);
    EXPECT_TRUE(written.size() == size || written.size() == size.transposed())
        << written.width() << "x" << written.height();
    EXPECT_TRUE(showsAPicture(written));
    const auto source = vorla::imageio::ImageSource::createWithPath(tiff);
    ASSERT_TRUE(source && source->count() > 0);
    const QVariantMap properties = source->properties(0);
    EXPECT_EQ(properties.value(QStringLiteral("Depth")).toInt(), 16);
    EXPECT_EQ(QSize(properties.value(QStringLiteral("PixelWidth")).toInt(),
                    properties.value(QStringLiteral("PixelHeight")).toInt()),
              written.size());
    QString error;
    EXPECT_EQ(source->image(0, &error).width, written.width()) << error.toStdString();

    // Quit: nothing unsaved is asked about, and the program ends with status 0.
    chooseMenuItem(window(), QStringLiteral("terminate:"));
    EXPECT_TRUE(waitFor([&] { return !quits.empty(); })) << "the program ends";
    EXPECT_EQ(quits, std::vector<int>{0});
    EXPECT_TRUE(openDocuments().isEmpty());
}

} // namespace
} // namespace vo_journey
