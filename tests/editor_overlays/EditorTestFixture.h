/*
 * Builds a 640 x 480 window holding a VOEditorView3 tied to a fresh document with full-resolution
 * previewing off, and takes it down again in reverse order, turning previewing back on. addBracket
 * writes three ramp PNGs into a temporary directory and hands them to the document's matcher.
 * settle pumps events and then finishes the overlay animations, so opacity and scale checks see
 * end values rather than values partway through an animation. The helpers turn image points into
 * the positions markers are expected at, and read the editor back as RGB32 pixels.
 */
#pragma once
// A real editor in a real window on a real document (generated bracket of a grey ramp, real engine).
#include "VOEditorOverlays.h"
#include "VOEditorView3.h"
#include "VOImageView.h"

#include "VODefaultsKeys.h"
#include "VODevelopProbe.h"
#include "VODocument.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestWindowSide.h"

#include "platform/core/UserDefaults.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

class EditorTestFixture : public ::testing::Test {
protected:
    // The previewing default is set before the document is made, and the editor gets its document
    // before awakeFromNib. A processEvents after show lets the first layout happen before any test
    // code runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setPreviewing(false);
        document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
        // The editor has the window as its Qt parent, so window.reset() in TearDown destroys it
        // and the raw pointer is then left dangling.
        editor = new VOEditorView3(window.get());
        editor->setGeometry(0, 0, 640, 480);
        editor->setDocument(document.get());
        editor->awakeFromNib();
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // The editor drops the document before the window and the document are destroyed, so it
        // holds no pointer to a document that is already gone.
        editor->setDocument(nullptr);
        window.reset();
        document.reset();
        setPreviewing(true);
    }
    static void setPreviewing(bool on) {
        vorla::UserDefaults::standard().setArguments(
            {QStringLiteral("-") + VODefaultsKeys::FullResolutionPreviewing, on ? "YES" : "NO"});
    }
    // Three exposures of a horizontal grey ramp, brightest first.
    void addBracket(int width = 400, int height = 300) {
        VOMatcher::ImageList images;
        for (int stop = 0; stop < 3; ++stop) {
            QImage pixels(width, height, QImage::Format_RGB888);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // The ramp runs from 40 on the left and is halved once per stop. For example,
                    // at x = 200 of 400 the three exposures give 120, 80 and 60.
                    const int v = int(std::lround(40 + 160.0 * x / width / (1 << stop)));
                    pixels.setPixelColor(x, y, QColor(v, v, v));
                }
            const QString path = dir.filePath(QStringLiteral("ramp_%1.png").arg(stop));
            EXPECT_TRUE(pixels.save(path));
            images.push_back(VOImage::imageWithChannelName(QStringLiteral("temp"), path));
        }
        document->matcher()->addImages(images);
        settle();
    }
    void settle() {
        // Five rounds of events come first so that changes posted while handling other events are
        // also handled. Finishing the animations last fixes the overlays at their targets.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        editor->finishOverlayAnimations();
    }
    VOImageView* view() const { return editor->imageView(); }
    // A marker's or handle's centre in the editor's points.
    QPointF onEditor(const QGraphicsItem* item) const { return item->mapToScene(QPointF(0, 0)); }
    QPointF expectedMarker(const QPointF& imagePoint) const {
        // The point goes from the image layer into the view-space layer and is then floored plus
        // 0.5, putting it on a pixel centre. For example, 100.7 gives 100.5.
        const QPointF p = view()->imageLayer()->mapToItem(view()->viewSpaceImageLayer(), imagePoint);
        return QPointF(std::floor(p.x()) + 0.5, std::floor(p.y()) + 0.5);
    }
    QImage grab() const {
        // A single pass of events and no finishing of animations, because it is const; callers
        // settle first where the overlays matter.
        settle_const();
        return editor->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    void settle_const() const { QApplication::processEvents(); }

    // These are declared before the document and window, so they are destroyed after them and
    // outlive every object that might use them.
    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;
    QTemporaryDir dir;
    std::unique_ptr<VODocument> document;
    std::unique_ptr<QWidget> window;
    VOEditorView3* editor = nullptr;
};

