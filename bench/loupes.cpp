// The alignment HUD under load: a real windowed document of seven generated 24-megapixel exposures
// (6000 x 4000) on the offscreen platform with the real engine, in alignment mode with the HUD open
// and a selected reference point. Prints the median and 95th percentile per step of
//  - 100 drag steps in loupe 2, each step ending when all eight loupes (seven images and the
//    preview) have been painted again through bakedRect;
//  - 100 drag steps of the point in the editor (the pick tool), each ending when the editor with
//    its markers has been painted again.
// Run: build/bin/loupes [folder for the generated photographs] (default: a temporary folder).
#include "BenchClock.h"
#include "VOAppWindowSideFactory.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VOEditorView3.h"
#include "VOImageView.h"
#include "VOMatchHUDController.h"
#include "VOMatchView.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"

#include "JXTransparentWindow.h"

#include "platform/core/UserDefaults.h"
#include "platform/image/CIContext.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 6000, Height = 4000, Exposures = 7, Steps = 100;

using vorla::bench::spinUntil;

// Exposure k of a textured scene (a ramp under a fine checker), one stop darker per exposure.
QStringList writeExposures(const QString& folder) {
    QStringList paths;
    for (int k = 0; k < Exposures; ++k) {
        const QString path = QDir(folder).filePath(QStringLiteral("loupes_%1.jpg").arg(k));
        paths.append(path);
        if (QFileInfo::exists(path)) continue;
        QImage pixels(Width, Height, QImage::Format_RGB888);
        for (int y = 0; y < Height; ++y) {
            uchar* row = pixels.scanLine(y);
            for (int x = 0; x < Width; ++x) {
                const double scene = 30 + 180.0 * x / Width + (((x / 16) + (y / 16)) % 2) * 40;
                const uchar v = uchar(std::min(255.0, scene * std::pow(2.0, 3 - k) / 4));
                row[3 * x] = v;
                row[3 * x + 1] = uchar(v * 0.9);
                row[3 * x + 2] = uchar(v * 0.8);
            }
        }
        if (!pixels.save(path, "JPEG", 90)) return {};
    }
    return paths;
}

void print(const char* what, const std::vector<double>& ms) {
    std::printf("%-52s median %8.2f ms   p95 %8.2f ms\n", what, vorla::bench::percentile(ms, 0.5),
                vorla::bench::percentile(ms, 0.95));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);
    QElapsedTimer phase;
    phase.start();
    const QStringList paths = writeExposures(folder);
    if (paths.size() != Exposures) {
        std::fprintf(stderr, "loupes: the exposures could not be written in %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("loupes: %d exposures of %d x %d written in %.1f s\n", Exposures, Width, Height,
                double(phase.restart()) / 1000);

    vorla::UserDefaults::standard().setArguments(
        {QStringLiteral("-") + VODefaultsKeys::FullResolutionPreviewing, QStringLiteral("NO")});
    VOAppWindowSideFactory::install();
    auto document = std::make_unique<VODocument>(false);
    document->makeWindowControllers();
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
    QWidget* content = VOAppWindowSideFactory::contentForEditor(editor);
    auto* hud = dynamic_cast<VOMatchHUDController*>(document->matchHUDController());
    if (!editor || !content || !hud) {
        std::fprintf(stderr, "loupes: no editor or HUD\n");
        return 1;
    }
    content->resize(1024, 768 + 48);
    content->show();
    document->addImagesWithPaths(paths);
    if (!spinUntil([&] { return !document->isImporting() && document->hasImages(); }, 600000)) {
        std::fprintf(stderr, "loupes: the exposures did not load\n");
        return 1;
    }
    const auto matcher = document->matcher();
    std::printf("loupes: %lld images loaded in %.1f s; %s\n", qlonglong(matcher->imageCount()),
                double(phase.restart()) / 1000, qPrintable(vorla::CIContext::rendererDescription()));

    // Alignment mode with one selected point: the HUD opens.
    document->setEditingMode(VOEditingModeAlignment);
    document->renderer()->setHasImageAlignment(true);
    matcher->addReferencePoint(0.45, 0.55);
    matcher->selectPoint(matcher->referencePoints().back());
    std::atomic<int> bakes{0};
    VORenderer* renderer = document->renderer().get();
    hud->setBaker([&bakes, renderer](const vorla::Rect& rect, const vorla::CIImage& image) {
        ++bakes;
        return renderer->bakedRect(rect, image);
    });
    hud->showWindow();
    JXTransparentWindow* window = hud->window();
    if (!QTest::qWaitForWindowExposed(window)) std::fprintf(stderr, "loupes: the HUD was not exposed\n");
    window->repaint();
    QCoreApplication::processEvents();
    std::printf("loupes: HUD of %zu loupes open (first paint %.1f s)\n", hud->zoomViews().size(),
                double(phase.restart()) / 1000);
    if (hud->zoomViews().size() != size_t(Exposures) + 1) {
        std::fprintf(stderr, "loupes: expected %d loupes\n", Exposures + 1);
        return 1;
    }

    // 100 drag steps in loupe 2, each followed by the paint of the whole HUD.
    {
        VOMatchView* loupe = hud->zoomViews()[2].get();
        const QPoint from(loupe->width() / 2, loupe->height() / 2);
        std::vector<double> ms;
        int bakesPerStep = 0;
        QTest::mousePress(loupe, Qt::LeftButton, {}, from);
        window->repaint();
        for (int i = 0; i < Steps; ++i) {
            const int start = bakes;
            const QPoint at = from + QPoint((i % 20) - 10, ((i / 20) % 5) - 2);
            QElapsedTimer timer;
            timer.start();
            QTest::mouseEvent(QTest::MouseMove, loupe, Qt::NoButton, {}, at);
            window->repaint();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            bakesPerStep = bakes - start;
        }
        QTest::mouseRelease(loupe, Qt::LeftButton, {}, from);
        print("loupe drag step (8 loupes repainted)", ms);
        std::printf("  bakes per step: %d\n", bakesPerStep);
    }

    // 100 drag steps of the point in the editor with the pick tool.
    {
        editor->setTool(VOEditorTool::PickPoint);
        editor->zoomToFit();
        content->repaint();
        QCoreApplication::processEvents();
        editor->finishOverlayAnimations();
        const auto point = matcher->referencePoints().back();
        double coords[2] = {0, 0};
        point->getCoords(coords, qint32(matcher->referenceImageIndex()));
        VOImageView* view = editor->imageView();
        const QSizeF size(view->imageLayer()->bounds().size());
        const QPoint from = view->imageLayer()->mapToScene(QPointF(coords[0] * size.width(), coords[1] * size.height())).toPoint();
        std::vector<double> ms;
        QTest::mousePress(editor, Qt::LeftButton, {}, from);
        if (editor->trackingState() != VOEditorView3::TrackingState::DraggingObject)
            std::fprintf(stderr, "loupes: the editor did not pick the point\n");
        for (int i = 0; i < Steps; ++i) {
            const QPoint at = from + QPoint((i % 20) - 10, ((i / 20) % 5) - 2);
            QElapsedTimer timer;
            timer.start();
            QTest::mouseEvent(QTest::MouseMove, editor, Qt::NoButton, {}, at);
            editor->repaint();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        QTest::mouseRelease(editor, Qt::LeftButton, {}, from);
        print("editor drag step (point markers)", ms);
    }

    document->prepareForDeallocation();
    return 0;
}
