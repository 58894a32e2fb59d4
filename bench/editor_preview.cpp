// The editor's picture under load: a real document of the sample bracket (3 x 12 megapixels) in a
// window on the offscreen platform, in develop mode, with the real engine. Prints the median and
// 95th percentile of
//  - 50 exposure changes, each from the setter to the end of the image view's paint in the preview
//    phase, in a 1024 x 768 editor and in a 1600 x 1000 one;
//  - 50 pan steps at actual size;
//  - the full-resolution pass that follows the delay, after a pan step (a new visible part).
// Run: build/bin/editor_preview [folder of the bracket] (default: the bundled sample).
#include "BenchClock.h"
#include "VOAppWindowSideFactory.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VOEditorView3.h"
#include "VOImageView.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "platform/core/UserDefaults.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImportableTypes.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using vorla::bench::spinUntil;

struct Figures {
    double median = 0, p95 = 0;
    int missed = 0;
};

Figures summarise(std::vector<double> ms, int missed) {
    Figures f;
    f.missed = missed;
    f.median = vorla::bench::percentile(ms, 0.5);
    f.p95 = vorla::bench::percentile(std::move(ms), 0.95);
    return f;
}

// Milliseconds from change() to the end of the next picture drawn by the image view.
double timeToPicture(VOImageView* view, const std::function<void()>& change, bool* missed) {
    bool drawn = false;
    const auto connection = QObject::connect(view, &VOImageView::pictureDrawn, [&] { drawn = true; });
    QElapsedTimer timer;
    timer.start();
    change();
    *missed = !spinUntil([&] { return drawn; }, 10000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

void print(const char* what, const Figures& f) {
    std::printf("%-44s median %8.2f ms   p95 %8.2f ms%s\n", what, f.median, f.p95,
                f.missed ? "   (some steps drew nothing)" : "");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(VORLA_BENCH_SOURCE_DIR "/samples/kebun_samsung_note9");
    const QStringList paths = vorla::imageio::imageFilesInFolder(folder);
    if (paths.isEmpty()) {
        std::fprintf(stderr, "editor_preview: no photographs in %s\n", qPrintable(folder));
        return 1;
    }
    vorla::UserDefaults::standard().setArguments(
        {QStringLiteral("-") + VODefaultsKeys::FullResolutionPreviewing, QStringLiteral("YES")});
    VOAppWindowSideFactory::install();
    auto document = std::make_unique<VODocument>(false);
    document->makeWindowControllers();
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
    QWidget* content = VOAppWindowSideFactory::contentForEditor(editor);
    if (!editor || !content) {
        std::fprintf(stderr, "editor_preview: no editor\n");
        return 1;
    }
    // The editor keeps the measured size inside its document window.
    content->window()->show();
    content->resize(1024, 768 + 48);

    QElapsedTimer load;
    load.start();
    document->addImagesWithPaths(paths);
    if (!spinUntil([&] { return !document->isImporting() && document->hasImages(); }, 600000)) {
        std::fprintf(stderr, "editor_preview: the bracket did not load\n");
        return 1;
    }
    document->setEditingMode(VOEditingModeDevelop);
    const auto renderer = document->renderer();
    bool prepared = false;
    renderer->prepareBaseImageWithCompletionHandler([&] { prepared = true; });
    spinUntil([&] { return prepared; }, 600000);
    editor->setImageForCurrentMode();
    editor->zoomToFit();
    QCoreApplication::processEvents();
    std::printf("editor_preview: %lld images of %s, loaded and prepared in %.1f s; %s\n",
                qlonglong(document->matcher()->imageCount()), qPrintable(folder), double(load.elapsed()) / 1000,
                qPrintable(vorla::CIContext::rendererDescription()));
    VOImageView* view = editor->imageView();

    const auto exposureChanges = [&](const char* label) {
        std::vector<double> ms;
        int missed = 0;
        const double base = renderer->exposure();
        for (int i = 0; i < 50; ++i) {
            bool miss = false;
            ms.push_back(timeToPicture(view, [&] { renderer->setExposure(base + 0.02 * ((i % 10) + 1)); }, &miss));
            missed += miss;
        }
        renderer->setExposure(base);
        print(label, summarise(ms, missed));
    };
    exposureChanges("develop change, 1024 x 768 editor");

    // Pan steps at actual size.
    editor->zoomToActualSize();
    QCoreApplication::processEvents();
    {
        std::vector<double> ms;
        int missed = 0;
        for (int i = 0; i < 50; ++i) {
            bool miss = false;
            const QPointF c = view->imageCenter();
            const double step = (i / 10) % 2 ? -20 : 20;
            ms.push_back(timeToPicture(view, [&] { view->setImageCenter(c + QPointF(step, step / 2)); }, &miss));
            missed += miss;
        }
        print("pan step, 1024 x 768 editor", summarise(ms, missed));
    }
    {
        std::vector<double> ms;
        int missed = 0;
        for (int i = 0; i < 5; ++i) {
            bool miss = false;
            // A pan first: the view keeps what it rendered, and the same picture over the same
            // rectangle would only be drawn again.
            const QPointF c = view->imageCenter();
            view->setImageCenter(c + QPointF(i % 2 ? -40 : 40, 20));
            view->requestRedisplay();
            spinUntil([] { return false; }, 50);
            ms.push_back(timeToPicture(view, [&] { view->enterHiresPhase(); }, &miss));
            missed += miss;
        }
        print("full-resolution pass (after the delay)", summarise(ms, missed));
    }

    editor->zoomToFit();
    content->resize(1600, 1000 + 48);
    QCoreApplication::processEvents();
    editor->zoomToFit();
    QCoreApplication::processEvents();
    exposureChanges("develop change, 1600 x 1000 editor");

    document->prepareForDeallocation();
    return 0;
}
