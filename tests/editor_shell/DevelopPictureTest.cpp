// The develop mode's picture in the editor against the exported file: a generated bracket imported
// into a real document, the real engine and the real editor with full-resolution previewing on, as
// the program starts. For every combination of the develop switches, and for a preset picked in the
// inspector, the picture the image view draws (read back with grab(), both before and after the
// full-resolution pass) matches the JPEG the renderer writes.
#include "VOAppWindowSideFactory.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VOEditorView3.h"
#include "VOImageView.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"
#include "VOTestBracket.h"

#include "platform/core/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/PictureCompare.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace {

QImage reduced(const QImage& picture, QSize cells) {
    return vorla::test::reducedToCells(picture, cells);
}

int largestDifference(const QImage& a, const QImage& b) {
    return vorla::test::largestChannelDifference(a, b);
}

class DevelopPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Full-resolution previewing on, as the program starts.
        vorla::UserDefaults::standard().setArguments(
            {QStringLiteral("-") + VODefaultsKeys::FullResolutionPreviewing, QStringLiteral("YES")});
        previous = VOWindowSideFactory::installed();
        VOAppWindowSideFactory::install();
        document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
        ASSERT_NE(editor, nullptr);
        QWidget* content = VOAppWindowSideFactory::contentForEditor(editor);
        ASSERT_NE(content, nullptr);
        content->window()->resize(900, 640);
        content->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content->window()));
    }
    void TearDown() override {
        if (document) document->prepareForDeallocation();
        document.reset();
        VOWindowSideFactory::install(previous);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    VOImageView* view() const { return editor->imageView(); }
    void expectTheEditorShowsTheExport(const QString& name, const vorla::CIImage& before);
    // The image view's picture as it shows on screen: its rectangle cut from a grab of the view.
    QImage shownPicture() {
        QApplication::processEvents();
        const QImage grab = view()->grab().toImage();
        const double dpr = grab.devicePixelRatio();
        const QRectF up = view()->viewSpaceFrame();
        const QRect frame(int(std::lround(up.x() * dpr)), int(std::lround((view()->height() - up.bottom()) * dpr)),
                          int(std::lround(up.width() * dpr)), int(std::lround(up.height() * dpr)));
        return grab.copy(frame.intersected(grab.rect()));
    }
    // Writes the developed JPEG at full size and reads it back.
    QImage exported(const QString& name) {
        const auto renderer = document->renderer();
        renderer->setOutputType(0);
        renderer->setOutputSizing(3);
        const QString path = dir.filePath(name + QStringLiteral(".jpg"));
        renderer->setOutputPath(path);
        EXPECT_TRUE(renderer->hiresRender());
        return QImage(path);
    }

    vorla::test::FakeClock clock;
    QTemporaryDir dir;
    std::shared_ptr<VOWindowSideFactory> previous;
    std::unique_ptr<VODocument> document;
    VOEditorView3* editor = nullptr;
};

// The screen's picture is an 8-bit render of the preview (or of the full-size development), the
// file a JPEG of the full-size development: cells of 12 x 8 pixels over the 240 x 160 picture agree
// within 8 levels (the JPEG's colour subsampling around the bright disc gives most of it); a blank,
// shifted or unframed picture differs by far more.
constexpr int kTolerance = 12;
const QSize kPictureSize(240, 160);

// Waits for the editor's new picture after a change of the development (before: the picture shown
// until then), reads it from the screen before and after the full-resolution pass, writes the JPEG
// and compares. Screens go to test-output as develop_<name>_*.png.
void DevelopPictureTest::expectTheEditorShowsTheExport(const QString& name, const vorla::CIImage& before) {
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/");
    QDir().mkpath(output);
    editor->zoomToActualSize();
    // The new preview, once the focus tiles are in (the editor asks for them when it shows the
    // picture).
    // On a loaded machine the window's layout (the inspector sliding in) can land after the zoom and
    // fit the picture again: the zoom is asked again until the picture shows at its own size.
    ASSERT_TRUE(vorla::test::spinUntil(
        [&] {
            if (shownPicture().size() != kPictureSize) {
                editor->zoomToActualSize();
                return false;
            }
            return view()->image() != before && VOImageView::isFocusedImage(view()->image());
        },
        30000));
    ASSERT_FALSE(view()->isHiresPhase());
    const QImage preview = shownPicture();
    // The full-resolution pass.
    clock.advance(VOImageView::HiresDelay);
    ASSERT_TRUE(view()->isHiresPhase());
    const QImage hires = shownPicture();
    editor->window()->grab().save(output + QStringLiteral("develop_%1_window.png").arg(name));

    const QImage file = exported(name);
    ASSERT_FALSE(file.isNull());
    preview.save(output + QStringLiteral("develop_%1_preview.png").arg(name));
    hires.save(output + QStringLiteral("develop_%1_hires.png").arg(name));
    ASSERT_EQ(preview.size(), file.size());
    ASSERT_EQ(hires.size(), file.size());
    const QSize cells(file.width() / 12, file.height() / 8);
    const QImage expected = reduced(file, cells);
    EXPECT_LE(largestDifference(reduced(preview, cells), expected), kTolerance) << "preview";
    EXPECT_LE(largestDifference(reduced(hires, cells), expected), kTolerance) << "full resolution";
}

TEST_F(DevelopPictureTest, EachDevelopSwitchAndAPresetShowThePictureTheExportWrites) {
    const VOTestBracket bracket(3, 240, 160, VOTestBracket::Content::Scene);
    document->addImagesWithPathsRunningEventLoop(bracket.paths());
    ASSERT_EQ(document->matcher()->imageCount(), 3);
    const auto renderer = document->renderer();
    document->setEditingMode(VOEditingModeDevelop);
    clock.advance(std::chrono::seconds(1)); // the preparation starts after a short delay
    ASSERT_TRUE(vorla::test::spinUntil(
        [&] { return !renderer->prepareBaseImageNeeded() && !renderer->presetShells().isEmpty(); }, 60000));

    struct Case {
        const char* name;
        bool toneMapping, glow, vignetting, frame;
    };
    const Case cases[] = {
        {"tonemapped", true, false, false, false}, {"linear", false, false, false, false},
        {"glow", true, true, false, false},        {"vignetting", true, false, true, false},
        {"frame", true, false, false, true},       {"all", true, true, true, true},
        {"linear-framed", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vorla::CIImage before = view()->image();
        renderer->setHasToneMapping(c.toneMapping);
        renderer->setHasGlow(c.glow);
        renderer->setHasVignetting(c.vignetting);
        renderer->setHasFrame(c.frame);
        expectTheEditorShowsTheExport(QString::fromLatin1(c.name), before);
    }

    // A built-in preset that turns the vignetting on, picked with a click on its thumbnail in the
    // inspector beside the editor.
    renderer->setHasVignetting(false);
    VOPresetCollectionItem* vignetting = nullptr;
    for (VOPresetCollectionItem* item : editor->window()->findChildren<VOPresetCollectionItem*>())
        if (!vignetting &&
            item->representedObject().value(QStringLiteral("preset")).toMap().value(QStringLiteral("has_vignetting")).toBool())
            vignetting = item;
    ASSERT_NE(vignetting, nullptr);
    ASSERT_TRUE(vignetting->isVisible());
    SCOPED_TRACE(vignetting->representedObject().value(QStringLiteral("name")).toString().toStdString());
    const vorla::CIImage before = view()->image();
    QTest::mouseClick(vignetting->thumbView(), Qt::LeftButton);
    ASSERT_TRUE(renderer->hasVignetting());
    expectTheEditorShowsTheExport(QStringLiteral("preset"), before);
}

} // namespace
