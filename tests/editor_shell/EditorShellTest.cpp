// The editor in a real window on a real document of a generated bracket and the real engine: the
// picture of each editing mode, document observation, layer set-up, zoom limits and controls,
// resizing, hint messages on the fake clock, drops with real drag events, the focus frame and
// the background.
#include "../editor_overlays/EditorTestFixture.h"
#include "VOEditorView3.h"
#include "VOImageNavigationView.h"
#include "VOImageView.h"
#include "VOAppWindowSideFactory.h"
#include "VOThumbView.h"
#include "VOGhostToolbarViewController.h"
#include "VOExtremeDisplayFilter.h"

#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestWindowSide.h"

#include "CIImage+QuorBase.h"
#include "platform/core/Exception.h"
#include "platform/core/UserDefaults.h"
#include "platform/image/CIContext.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The mean colour of an engine image, rendered at 8 x 8 over its extent.
QColor meanOf(const vorla::CIImage& image) {
    if (image.isNull()) return QColor();
    static const auto context = vorla::CIContext::context();
    const vorla::Rect e = image.extent();
    const vorla::CIImage small =
        image.imageByApplyingTransform(vorla::AffineTransform::translation(-e.minX(), -e.minY())
                                           .concat(vorla::AffineTransform::scale(8 / e.width(), 8 / e.height())));
    QImage pixels(8, 8, QImage::Format_RGBA8888_Premultiplied);
    context->render(small, pixels.bits(), pixels.bytesPerLine(), vorla::Rect(0, 0, 8, 8), vorla::kCIFormatRGBA8,
                    vorla::ColorSpace::genericRGB());
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const QColor c = pixels.pixelColor(x, y);
            r += c.redF(), g += c.greenF(), b += c.blueF();
        }
    return QColor::fromRgbF(float(r / 64), float(g / 64), float(b / 64));
}

bool samePicture(const vorla::CIImage& a, const vorla::CIImage& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    const QColor ma = meanOf(a), mb = meanOf(b);
    return a.extent() == b.extent() && std::abs(ma.red() - mb.red()) <= 2 && std::abs(ma.green() - mb.green()) <= 2 &&
           std::abs(ma.blue() - mb.blue()) <= 2;
}

class EditorShellTest : public EditorTestFixture {
protected:
    // The pointer over the editor's middle or over the window beside it. It goes through the
    // editor first: a pointer that does not move sends no enter or leave event.
    void movePointer(bool inside) {
        QCursor::setPos(editor->mapToGlobal(QPoint(20, 20)));
        settle();
        const QPoint middle(editor->width() / 2, editor->height() / 2);
        QCursor::setPos(inside ? editor->mapToGlobal(middle)
                               : window->mapToGlobal(QPoint(editor->width() + 10, editor->height() + 10)));
        settle();
    }
    // Three exposures of a generated scene (a diagonal gradient with a bright disc), brightest
    // first.
    void addBracket(int width = 96, int height = 64) {
        VOMatcher::ImageList images;
        for (int stop = 0; stop < 3; ++stop) {
            QImage pixels(width, height, QImage::Format_RGB888);
            const double gain = std::pow(2.0, -stop);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const double dx = x - width * 0.7, dy = y - height * 0.3;
                    const double scene = (x + y) / double(width + height) + (dx * dx + dy * dy < 100 ? 2.0 : 0.0);
                    const int v = std::clamp(int(std::lround(255 * std::min(1.0, scene * gain))), 0, 255);
                    pixels.setPixelColor(x, y, QColor(v, std::min(255, v + 10), std::max(0, v - 10)));
                }
            const QString path = dir.filePath(QStringLiteral("bracket_%1.png").arg(stop));
            EXPECT_TRUE(pixels.save(path));
            images.push_back(VOImage::imageWithChannelName(QStringLiteral("temp"), path));
        }
        document->matcher()->addImages(images);
        settle();
    }
};

TEST_F(EditorShellTest, EachEditingModeShowsItsPicture) {
    addBracket();
    const auto renderer = document->renderer();
    const auto selected = document->selectedImage();
    ASSERT_NE(selected, nullptr);

    document->setEditingMode(VOEditingModeImage);
    editor->setImageForCurrentMode();
    EXPECT_TRUE(samePicture(view()->image(), selected->loresImage()));
    EXPECT_TRUE(samePicture(view()->hiresImage(), selected->hiresImage()));

    for (VOEditingMode mode : {VOEditingModeAlignment, VOEditingModeCropFrame}) {
        document->setEditingMode(mode);
        editor->setImageForCurrentMode();
        EXPECT_TRUE(samePicture(view()->image(), renderer->meanImageHires(false))) << mode;
        EXPECT_TRUE(samePicture(view()->hiresImage(), renderer->meanImageHires(true))) << mode;
    }

    // Develop while the base image is prepared: the selected source image.
    document->setEditingMode(VOEditingModeDevelop);
    if (renderer->prepareBaseImageNeeded()) {
        editor->setImageForCurrentMode();
        EXPECT_TRUE(samePicture(view()->image(), selected->loresImage()));
    }
    bool prepared = false;
    renderer->prepareBaseImageWithCompletionHandler([&] { prepared = true; });
    ASSERT_TRUE(vorla::test::spinUntil([&] { return prepared && !renderer->prepareBaseImageNeeded(); }, 60000));
    editor->setImageForCurrentMode();
    EXPECT_TRUE(samePicture(view()->image(), renderer->loresDevelopedImage()));
    EXPECT_TRUE(samePicture(view()->hiresImage(), renderer->developedImage()));
    EXPECT_EQ(VOImageView::isFocusedImage(view()->image()), renderer->focusedImageReady());

    document->setEditingMode(VOEditingModeGhosts);
    editor->setImageForCurrentMode();
    const float ev = renderer->previewExposure();
    EXPECT_TRUE(samePicture(view()->image(), jx_imageWithExposureDelta(renderer->loresMergedImage(), ev)));

    // A mode without a picture: nothing shown.
    document->setEditingMode(7);
    editor->setImageForCurrentMode();
    EXPECT_TRUE(view()->image().isNull());
    EXPECT_TRUE(view()->hiresImage().isNull());
}

TEST_F(EditorShellTest, GhostToolbarSlidesInWithGhostZones) {
    addBracket();
    document->setEditingMode(VOEditingModeGhosts);
    EXPECT_EQ(editor->ghostToolbar(), nullptr); // zones off: not even made
    document->renderer()->setUsesGhostZones(true);
    ASSERT_NE(editor->ghostToolbar(), nullptr);
    QWidget* toolbar = editor->ghostToolbar()->view();
    EXPECT_EQ(toolbar->parentWidget(), editor);
    // The slide is a real 0.25 s animation.
    ASSERT_TRUE(vorla::test::spinUntil([&] { return toolbar->y() == editor->height() - toolbar->height(); }));
    EXPECT_EQ(toolbar->width(), editor->width());
    EXPECT_TRUE(editor->ghostToolbar()->checkBox(2)->isVisibleTo(editor));
    EXPECT_FALSE(editor->ghostToolbar()->checkBox(3)->isVisibleTo(editor));
    document->setEditingMode(VOEditingModeDevelop);
    ASSERT_TRUE(vorla::test::spinUntil([&] { return toolbar->y() == editor->height(); }));
}

TEST_F(EditorShellTest, DisabledDisplayContextHoldsThePicture) {
    addBracket();
    document->setEditingMode(VOEditingModeImage);
    document->setSelectedImageIndexes({0});
    settle();
    const vorla::CIImage shown = view()->image();
    document->renderer()->setDisplayContextDisabled(true);
    document->setSelectedImageIndexes({2});
    settle();
    EXPECT_EQ(view()->image(), shown);
    document->renderer()->setDisplayContextDisabled(false);
    document->setSelectedImageIndexes({1});
    settle();
    EXPECT_NE(view()->image(), shown);
    EXPECT_TRUE(samePicture(view()->image(), document->selectedImage()->loresImage()));
}

TEST_F(EditorShellTest, CropModeHidesTheNavigator) {
    addBracket();
    editor->imagesDidChange();
    EXPECT_FALSE(editor->navViewForceHide());
    document->setEditingMode(VOEditingModeCropFrame);
    EXPECT_TRUE(editor->navViewForceHide());
    document->setEditingMode(VOEditingModeDevelop);
    EXPECT_FALSE(editor->navViewForceHide());
}

TEST_F(EditorShellTest, ToggleRenderModeOnlyLogsItsName) {
    addBracket();
    settle();
    const int mode = document->editingMode();
    const int changes = document->changeCount();
    {
        vorla::test::LogCapture log(true);
        editor->toggleRenderMode();
        EXPECT_EQ(log.messages(JXLogFlagVerbose), QStringList{QStringLiteral("toggleRenderMode:")});
    }
    settle();
    EXPECT_EQ(document->editingMode(), mode);
    EXPECT_EQ(document->changeCount(), changes);
}

TEST_F(EditorShellTest, DocumentIsObservedOnceAndReleasedExactly) {
    const int attached = editor->documentObservationCount();
    const int centreObservers = document->notificationCenter()->observerCount();
    EXPECT_GT(attached, 5);
    editor->setDocument(document.get()); // the same document: nothing more
    EXPECT_EQ(editor->documentObservationCount(), attached);
    EXPECT_EQ(document->notificationCenter()->observerCount(), centreObservers);
    editor->setDocument(nullptr);
    EXPECT_EQ(editor->documentObservationCount(), 0);
    EXPECT_EQ(document->notificationCenter()->observerCount(), centreObservers - 5);
    // Detached: model changes reach the editor no more.
    addBracket();
    EXPECT_TRUE(view()->image().isNull());
    editor->setDocument(document.get());
    EXPECT_EQ(editor->documentObservationCount(), attached);
}

TEST_F(EditorShellTest, AnEditorThatOutlivesItsDocumentLetsGoOfItCleanly) {
    // A second editor (no layers) on a document that goes first: the document's notification
    // centre goes with it; detaching afterwards lets go of every observation without reaching
    // into the centre.
    VOEditorView3 other;
    {
        VODocument gone(true);
        other.setDocument(&gone);
        EXPECT_GT(other.documentObservationCount(), 5);
    }
    other.setDocument(nullptr);
    EXPECT_EQ(other.documentObservationCount(), 0);
    // It observes a live document as before.
    const int centreObservers = document->notificationCenter()->observerCount();
    other.setDocument(document.get());
    EXPECT_EQ(document->notificationCenter()->observerCount(), centreObservers + 5);
    other.setDocument(nullptr);
    EXPECT_EQ(document->notificationCenter()->observerCount(), centreObservers);
}

TEST_F(EditorShellTest, SecondLayerSetUpRaises) {
    try {
        editor->setupLayers();
        FAIL() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Can't setup layers twice"));
    }
}

TEST_F(EditorShellTest, ZoomLimitsAndActions) {
    // Without images: -1 and 1.
    EXPECT_EQ(editor->minLogZoom(), -1.0f);
    EXPECT_EQ(editor->maxLogZoom(), 1.0f);
    // 4000 x 3000 in an inset 1000 x 750.
    EXPECT_FLOAT_EQ(VOEditorView3::minLogZoomFor(1000, 750, 4000, 3000), -2.0f);
    // The same ratio with a real document: 400 x 300 in an editor whose inset is 100 x 75.
    addBracket(400, 300);
    editor->resize(100 + 128, 75 + 128);
    EXPECT_FLOAT_EQ(editor->minLogZoom(), -2.0f);
    EXPECT_FLOAT_EQ(editor->maxLogZoom(), 2.0f);
    editor->zoomToMaximum();
    editor->zoomIn();
    EXPECT_FLOAT_EQ(editor->logZoom(), 2.0f);
    EXPECT_DOUBLE_EQ(view()->imageScale(), 4.0);
    editor->zoomToActualSize();
    EXPECT_FLOAT_EQ(editor->logZoom(), 0.0f);
    editor->zoomOut();
    EXPECT_FLOAT_EQ(editor->logZoom(), -0.5f);
    // Too small for the inset, or even 50 x 50: finite limits, a finite scale.
    for (int side : {100, 50}) {
        editor->resize(side, side);
        EXPECT_TRUE(std::isfinite(editor->minLogZoom())) << side;
        EXPECT_TRUE(std::isfinite(editor->maxLogZoom())) << side;
        editor->zoomToFit();
        EXPECT_TRUE(std::isfinite(view()->imageScale())) << side;
        EXPECT_GT(view()->imageScale(), 0) << side;
    }
    // Non-finite requests leave the zoom alone.
    const float before = editor->logZoom();
    editor->setLogZoom(std::numeric_limits<float>::quiet_NaN());
    editor->setLogZoom(std::numeric_limits<float>::infinity());
    EXPECT_EQ(editor->logZoom(), before);
}

TEST_F(EditorShellTest, ResizingKeepsAFittedViewFitted) {
    addBracket(400, 300);
    editor->resize(628, 428); // inset 500 x 300: fitted by height, 1
    editor->zoomToFit();
    EXPECT_FLOAT_EQ(editor->logZoom(), 0.0f);
    editor->resize(328, 278); // inset 200 x 150: 0.5
    EXPECT_FLOAT_EQ(editor->logZoom(), -1.0f);
    // A zoomed view keeps its zoom while it stays within the new limits (about -1.4 to 1.4).
    editor->setLogZoom(0.5f);
    editor->resize(278, 241);
    EXPECT_FLOAT_EQ(editor->logZoom(), 0.5f);
}

TEST_F(EditorShellTest, NavigatorFlashesForAZoomMadeWithThePointerOutside) {
    addBracket(400, 300);
    editor->resize(328, 278);
    editor->zoomToFit();
    clock.advance(std::chrono::seconds(1)); // no live resize
    const float lo = editor->minLogZoom();
    struct Case {
        const char* what;
        bool pointerInside;
        float zoom;             // above the fitted zoom by this much
        double shown, afterward; // opacity targets at once and 0.1 s later
    } cases[] = {
        {"outside, zoomed in: a flash", false, 0.5f, 1.0, 0.0},
        {"inside, zoomed in: stays", true, 0.5f, 1.0, 1.0},
        {"outside, fitted: hidden", false, 0.0f, 0.0, 0.0},
        {"inside, fitted: hidden", true, 0.0f, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        movePointer(c.pointerInside);
        ASSERT_EQ(editor->underMouse(), c.pointerInside) << c.what;
        editor->setLogZoom(lo + c.zoom);
        EXPECT_EQ(editor->navigationOpacity(), c.shown) << c.what;
        clock.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(editor->navigationOpacity(), c.afterward) << c.what;
        editor->zoomToFit();
    }
}

TEST_F(EditorShellTest, DuringALiveResizeTheNavigatorStaysInsteadOfFlashing) {
    addBracket(400, 300);
    editor->resize(328, 278);
    movePointer(false);
    ASSERT_FALSE(editor->underMouse());
    const float lo = editor->minLogZoom();
    // One resize on its own is no live resize: a zoom right after it flashes the navigator.
    clock.advance(std::chrono::seconds(1));
    editor->resize(330, 280);
    EXPECT_FALSE(editor->inLiveResize());
    editor->setLogZoom(lo + 0.5f);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(editor->navigationOpacity(), 0.0);
    // Resize events 40 ms apart: a live resize, and the navigator shows without the flash.
    for (int step = 0; step < 3; ++step) {
        clock.advance(std::chrono::milliseconds(40));
        editor->resize(332 + 2 * step, 282 + 2 * step);
    }
    EXPECT_TRUE(editor->inLiveResize());
    editor->setLogZoom(editor->logZoom() + 0.1f);
    EXPECT_EQ(editor->navigationOpacity(), 1.0);
    clock.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(editor->navigationOpacity(), 1.0);
    // The resize has ended once no event came for 0.1 s.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(editor->inLiveResize());
}

TEST_F(EditorShellTest, WheelZoomsWithAltAndPansWithout) {
    addBracket(400, 300);
    editor->resize(328, 278);
    editor->zoomToActualSize();
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(100, 100), editor->mapToGlobal(QPointF(100, 100)), QPoint(), angle, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor, &event);
    };
    editor->setLogZoom(-1.0f);
    wheel(QPoint(0, 1200), Qt::AltModifier); // ten lines
    EXPECT_FLOAT_EQ(editor->logZoom(), -0.5f);
    wheel(QPoint(-1200, 0), Qt::AltModifier); // delivered as horizontal
    EXPECT_FLOAT_EQ(editor->logZoom(), -1.0f);
    wheel(QPoint(0, 120000000), Qt::AltModifier); // clamped
    EXPECT_FLOAT_EQ(editor->logZoom(), editor->maxLogZoom());

    editor->zoomToActualSize();
    view()->setImageCenter(QPointF(0, 0));
    wheel(QPoint(0, 120), Qt::NoModifier);
    EXPECT_EQ(view()->imageCenter(), QPointF(0, 5));
    wheel(QPoint(240, 0), Qt::NoModifier);
    EXPECT_EQ(view()->imageCenter(), QPointF(-10, 5));
    wheel(QPoint(0, 120000000), Qt::NoModifier); // pulled back inside
    EXPECT_TRUE(std::isfinite(view()->imageCenter().y()));
    EXPECT_LE(view()->imageCenter().y(), 150);
}

TEST_F(EditorShellTest, PinchFlashingAndTemporaryImage) {
    addBracket(400, 300);
    editor->resize(328, 278);
    editor->zoomToActualSize();
    const auto pinch = [&](double value) {
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                                  QPointF(50, 50), QPointF(50, 50), editor->mapToGlobal(QPointF(50, 50)), value,
                                  QPointF(), 0);
        QApplication::sendEvent(editor, &event);
    };
    pinch(1.0); // twice the zoom
    EXPECT_FLOAT_EQ(editor->logZoom(), 1.0f);
    for (double bad : {-1.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
        pinch(bad);
        EXPECT_FLOAT_EQ(editor->logZoom(), 1.0f) << bad;
    }
    // Clipped highlights and shadows flash every second until turned off.
    editor->setFlashingExtremes(true);
    EXPECT_TRUE(view()->isFlashing());
    EXPECT_NE(std::dynamic_pointer_cast<VOExtremeDisplayFilter>(view()->flashFilter()), nullptr);
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(view()->flashIn());
    editor->setFlashingExtremes(false);
    EXPECT_FALSE(view()->isFlashing());
    // The document's temporary image (a pressed thumbnail): that source image at full size.
    VOImageViewServices* services = view();
    services->setTemporaryImage(document->matcher()->imageAt(2));
    EXPECT_TRUE(samePicture(view()->temporaryImage(),
                            document->matcher()->imageAt(2)->imageByScalingToHiresDimensions(
                                document->matcher()->imageAt(2)->loresImage())));
    services->setTemporaryImage(nullptr);
    EXPECT_TRUE(view()->temporaryImage().isNull());
}

TEST_F(EditorShellTest, MessagesFollowTheClock) {
    editor->showMessages({"one", "two"}, 4.0);
    EXPECT_EQ(editor->messageText(), "one");
    EXPECT_TRUE(editor->isMessageShown());
    clock.advance(std::chrono::milliseconds(3999));
    EXPECT_EQ(editor->messageText(), "one");
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(editor->messageText(), "two");
    clock.advance(std::chrono::milliseconds(3999));
    EXPECT_TRUE(editor->isMessageShown());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(editor->isMessageShown());

    // Zero seconds: the first stays until hideMessage.
    editor->showMessages({"stay", "never"}, 0.0);
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(editor->messageText(), "stay");
    EXPECT_TRUE(editor->isMessageShown());
    editor->hideMessage();
    EXPECT_FALSE(editor->isMessageShown());

    // A new call replaces the queue and its pending heartbeat.
    editor->showMessages({"a", "b"}, 4.0);
    clock.advance(std::chrono::seconds(2));
    editor->showMessages({"c"}, 4.0);
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(editor->messageText(), "c");
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(editor->isMessageShown());

    // The box: 10 points in from the top left, 40 high, W - 20 wide, above everything, at the top
    // after a resize.
    EXPECT_EQ(editor->messageBoxRect(), QRectF(10, 10, 620, 40));
    editor->resize(500, 300);
    EXPECT_EQ(editor->messageBox()->boundingRect().adjusted(1, 1, -1, -1), QRectF(10, 10, 480, 40));
    for (QGraphicsItem* item : view()->scene()->items()) {
        if (item != editor->messageBox()) {
            EXPECT_LT(item->zValue(), editor->messageBox()->zValue());
        }
    }
}

TEST_F(EditorShellTest, DropsOfImageFilesOnly) {
    const auto drop = [&](QMimeData* data) {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        const bool accepted = enter.isAccepted();
        const double border = editor->dropBorderWidth();
        QDragLeaveEvent leave;
        QApplication::sendEvent(editor, &leave);
        EXPECT_EQ(editor->dropBorderWidth(), 0);
        EXPECT_EQ(border, accepted ? 5 : 0);
        return accepted;
    };
    const auto files = [&](const QStringList& names) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& name : names) urls << QUrl::fromLocalFile(dir.filePath(name));
        data->setUrls(urls);
        return data;
    };
    struct Case {
        const char* what;
        QStringList names;
        bool accepted;
    };
    const Case cases[] = {
        {"images", {"a.jpg", "b.TIF"}, true},
        {"upper-case raw", {"shot.PEF"}, true},
        {"image and text", {"a.jpg", "notes.txt"}, false},
        {"empty list", {}, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMimeData> data(files(c.names));
        EXPECT_EQ(drop(data.get()), c.accepted) << c.what;
    }
    // Remote files are refused; image data alone is accepted and adds nothing.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.jpg"))});
    EXPECT_FALSE(drop(&remote));
    QMimeData imageData;
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    imageData.setImageData(pixels);
    EXPECT_TRUE(drop(&imageData));
    QDragEnterEvent enterWithImage(QPoint(50, 50), Qt::CopyAction, &imageData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enterWithImage);
    QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &imageData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &dropEvent);
    EXPECT_TRUE(dropEvent.isAccepted());
    EXPECT_EQ(editor->dropBorderWidth(), 0);
    EXPECT_FALSE(document->isImporting());
    EXPECT_FALSE(document->hasImages());
    // 10 000 files are looked at, not opened.
    QStringList many;
    for (int i = 0; i < 10000; ++i) many << QStringLiteral("f%1.jpg").arg(i);
    std::unique_ptr<QMimeData> manyData(files(many));
    EXPECT_TRUE(drop(manyData.get()));

    // While a window-modal dialog of the window is open every drop is refused.
    QDialog dialog(window.get());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.show();
    std::unique_ptr<QMimeData> images(files({"a.jpg"}));
    EXPECT_FALSE(drop(images.get()));
    dialog.hide();
    EXPECT_TRUE(drop(images.get()));
}

TEST_F(EditorShellTest, DroppedFilesAreImported) {
    QImage pixels(40, 30, QImage::Format_RGB888);
    pixels.fill(QColor(90, 90, 90));
    ASSERT_TRUE(pixels.save(dir.filePath("dropped.png")));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.filePath("dropped.png"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_EQ(editor->dropBorderWidth(), 5);
    QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor, &dropEvent);
    EXPECT_TRUE(dropEvent.isAccepted());
    EXPECT_EQ(editor->dropBorderWidth(), 0);
    EXPECT_TRUE(vorla::test::spinUntil([&] { return !document->isImporting(); }, 20000));
    EXPECT_TRUE(document->hasImages()) << side->testAlerts().messages().join(" | ").toStdString();
}

TEST_F(EditorShellTest, FocusFrameFollowsTheDefault) {
    addBracket(400, 300);
    editor->resize(328, 278);
    editor->zoomToActualSize();
    // Off: the focus frame is discarded, nothing is requested.
    setPreviewing(false);
    editor->updateFocusFrame();
    EXPECT_TRUE(document->renderer()->requestedFocusFrame().isNull() ||
                document->renderer()->requestedFocusFrame().isEmpty());
    // On: the visible part (328 x 278 points around the centre of 400 x 300) at the device scale.
    setPreviewing(true);
    view()->setImageCenter(QPointF(0, 0));
    editor->updateFocusFrame();
    const auto request = editor->focusFrameRequest();
    EXPECT_EQ(request.frame, QRectF(36, 11, 328, 278));
    EXPECT_DOUBLE_EQ(request.displayScale, view()->devicePixelRatioF());
    const vorla::Rect asked = document->renderer()->requestedFocusFrame();
    EXPECT_EQ(QRectF(asked.origin.x, asked.origin.y, asked.size.width, asked.size.height), request.frame);
}

TEST_F(EditorShellTest, PansKeepThePictureUntilFocusTilesAreDropped) {
    addBracket(400, 300);
    editor->resize(328, 278);
    document->setEditingMode(VOEditingModeDevelop);
    const auto renderer = document->renderer();
    bool prepared = false;
    renderer->prepareBaseImageWithCompletionHandler([&] { prepared = true; });
    ASSERT_TRUE(vorla::test::spinUntil([&] { return prepared && !renderer->prepareBaseImageNeeded(); }, 60000));
    setPreviewing(true);
    editor->zoomToActualSize();
    renderer->discardFocusFrame();
    editor->setImageForCurrentMode();
    ASSERT_FALSE(VOImageView::isFocusedImage(view()->image()));
    // Without focus tiles a pan asks for new ones but leaves the picture (the same handle).
    const vorla::CIImage shown = view()->image();
    view()->setImageCenter(view()->imageCenter() + QPointF(10, 5));
    EXPECT_EQ(view()->image(), shown);
    EXPECT_FALSE(renderer->requestedFocusFrame().isEmpty());
    // Once the tiles arrive the focused picture is shown; the next pan drops them, and the picture
    // goes back to the preview blocks.
    ASSERT_TRUE(vorla::test::spinUntil([&] { return VOImageView::isFocusedImage(view()->image()); }, 30000));
    view()->setImageCenter(view()->imageCenter() - QPointF(10, 5));
    EXPECT_FALSE(VOImageView::isFocusedImage(view()->image()));
    EXPECT_FALSE(renderer->focusedImageReady());
}

TEST_F(EditorShellTest, PropertiesAnnounceEachChangeOnce) {
    addBracket();
    editor->zoomToMinimum();
    struct Case {
        const char* property;
        QObject* object;
        QVariant value;
    };
    const Case cases[] = {
        {"logZoom", editor, QVariant(0.5f)},
        {"flashingExtremes", editor, QVariant(true)},
        {"flashingExtremes", editor, QVariant(false)},
        {"displayMode", view(), QVariant(int(VOImageViewServices::DisplayNothing))},
        {"displayMode", view(), QVariant(int(VOImageViewServices::DisplayPicture))},
    };
    for (const Case& c : cases) {
        const QMetaObject* meta = c.object->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(c.property));
        ASSERT_TRUE(property.hasNotifySignal()) << c.property;
        QSignalSpy changed(c.object, property.notifySignal());
        // A new value is announced with that value; the same value again is not announced.
        ASSERT_TRUE(c.object->setProperty(c.property, c.value)) << c.property;
        ASSERT_TRUE(c.object->setProperty(c.property, c.value)) << c.property;
        ASSERT_EQ(changed.count(), 1) << c.property;
        EXPECT_EQ(changed.first().first(), c.value) << c.property;
        EXPECT_EQ(c.object->property(c.property), c.value) << c.property;
    }
}

TEST(EditorBackground, NoiseTileIsSeamless) {
    const QImage tile = VOEditorView3::noiseTile();
    ASSERT_EQ(tile.size(), QSize(512, 512));
    bool varies = false;
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(tile.pixel(0, i), tile.pixel(511, i)) << i;
        EXPECT_EQ(tile.pixel(i, 0), tile.pixel(i, 511)) << i;
        varies |= tile.pixel(0, i) != tile.pixel(0, 0);
    }
    EXPECT_TRUE(varies);
    EXPECT_EQ(VOEditorView3::noiseTile().cacheKey(), tile.cacheKey()); // made once
}

TEST_F(EditorShellTest, DevelopModeGrabDarkensTowardsTheBottom) {
    int draws = 0;
    QObject::connect(view(), &VOImageView::pictureDrawn, [&draws] { ++draws; });
    addBracket();
    document->setEditingMode(VOEditingModeDevelop);
    editor->zoomToFit();
    editor->setImageForCurrentMode();
    settle();
    const QImage grab = editor->grab().toImage();
    QDir().mkpath(QCoreApplication::applicationDirPath() + "/../test-output");
    grab.save(QCoreApplication::applicationDirPath() + "/../test-output/editor_develop.png");
    const double dpr = grab.devicePixelRatio();
    // The background at the left edge (outside the picture): lighter at the top than at the bottom.
    const int x = int(5 * dpr);
    const int top = qGray(grab.pixel(x, int(5 * dpr)));
    const int bottom = qGray(grab.pixel(x, grab.height() - int(5 * dpr)));
    EXPECT_GT(top, bottom);
    EXPECT_NEAR(top, 0.15 * 255, 6);
    EXPECT_NEAR(bottom, 0.1 * 255, 6);
    // The picture is in the middle.
    EXPECT_GT(draws, 0);
}

} // namespace

namespace {

// The application's window side over the recording one: real editor, image view and strip, and
// the document's alerts through the real alert presenter.
TEST(AppWindowSide, WindowedDocumentGetsTheRealViewsAndItsAlertsThePresenter) {
    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;
    const auto previous = VOWindowSideFactory::installed();
    VOAppWindowSideFactory::install();
    QTemporaryDir dir;
    {
        auto document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->document(), document.get());
        EXPECT_EQ(document->imageView(), static_cast<VOImageViewServices*>(editor->imageView()));
        auto* strip = dynamic_cast<VOThumbView*>(document->thumbView());
        ASSERT_NE(strip, nullptr);
        QWidget* content = VOAppWindowSideFactory::contentForEditor(editor);
        ASSERT_NE(content, nullptr);
        // The content lives in the document's window, which the alerts are sheets of.
        QWidget* window = content->window();
        ASSERT_NE(window, content);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);

        // Two photographs of different sizes: the second is refused with an alert.
        QImage wide(40, 30, QImage::Format_RGB888), tall(30, 40, QImage::Format_RGB888);
        wide.fill(QColor(120, 120, 120));
        tall.fill(QColor(60, 60, 60));
        ASSERT_TRUE(wide.save(dir.filePath("wide.png")));
        ASSERT_TRUE(tall.save(dir.filePath("tall.png")));
        document->addImagesWithPaths({dir.filePath("wide.png"), dir.filePath("tall.png")});
        QMessageBox* box = nullptr;
        ASSERT_TRUE(vorla::test::spinUntil([&] {
            for (QMessageBox* candidate : window->findChildren<QMessageBox*>())
                if (candidate->isVisible()) box = candidate;
            return box != nullptr;
        }, 20000));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(box->text().isEmpty());
        EXPECT_TRUE(side->testAlerts().shown.empty()); // not the recording fake's
        box->buttons().front()->click();
        ASSERT_TRUE(vorla::test::spinUntil([&] { return !document->isImporting(); }, 20000));
        EXPECT_EQ(document->matcher()->imageCount(), 1);
        // The strip shows the image; the editor its picture.
        EXPECT_TRUE(vorla::test::spinUntil([&] { return strip->thumbnails().size() == 1; }));
        EXPECT_TRUE(vorla::test::spinUntil([&] { return !editor->imageView()->image().isNull(); }));
        document->prepareForDeallocation();
    }
    VOWindowSideFactory::install(previous);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The document watches the views its window owns: views that are gone are gone for it too.
TEST(AppWindowSide, ViewsDestroyedBeforeTheDocumentAreNoLongerItsViews) {
    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;
    const auto previous = VOWindowSideFactory::installed();
    VOAppWindowSideFactory::install();
    {
        auto document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        ASSERT_NE(document->previewEditor(), nullptr);
        ASSERT_NE(document->mainWindow(), nullptr);
        delete VOAppWindowSideFactory::contentForEditor(document->previewEditor());
        EXPECT_EQ(document->previewEditor(), nullptr);
        EXPECT_EQ(document->imageView(), nullptr);
        EXPECT_EQ(document->thumbView(), nullptr);
        EXPECT_NE(document->mainWindow(), nullptr); // the window itself is still there
        document->prepareForDeallocation();         // with no editor to detach
    }
    VOWindowSideFactory::install(previous);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
