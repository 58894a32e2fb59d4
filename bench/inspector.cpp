// The inspector in a real window on the sample bracket in the develop mode: 100 steps of the
// exposure slider (each step a real value change through the slider's binding), first with the
// histogram pane shown, then with the preset thumbnails in its place (histogram hidden). For each it
// prints the median and the largest main-thread stall per step (the largest gap between the ticks of
// a 1 ms timer while the step settles) and the histogram's update time (from the step to the end of
// the worker's pass, median and largest). A hidden pane's histogram view stays attached to the
// document and keeps updating; a third run detaches it, for the cost of the steps alone.
//
//   inspector [bracket folder]
// Without an argument the bundled sample bracket is used.
#include "BenchClock.h"
#include "VODocument.h"
#include "VOHistogramView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOAppWindowSideFactory.h"

#include "JXSlider.h"
#include "platform/core/KeyValueObserving.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) { return vorla::bench::percentile(std::move(values), 0.5); }

struct Run {
    std::vector<double> stalls;  // ms, largest timer gap per step
    std::vector<double> updates; // ms, step to the end of the histogram pass
};

Run drive(JXSlider* slider, VOHistogramView* histogram, bool histogramShown) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.nsecsElapsed();
    double largestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        largestGap = std::max(largestGap, (now - lastTick) / 1e6);
        lastTick = now;
    });
    ticker.start();
    for (int step = 0; step < 100; ++step) {
        largestGap = 0;
        lastTick = clock.nsecsElapsed();
        const std::uint64_t before = histogram->completedUpdates();
        const qint64 start = clock.nsecsElapsed();
        slider->setValue(300 + (step % 2 ? 400 : 0) + step);
        double updated = -1;
        QElapsedTimer settle;
        settle.start();
        // Let the step settle: the histogram's pass when it is shown, else a fixed 60 ms.
        while (settle.elapsed() < (histogramShown ? 5000 : 60)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (histogramShown && updated < 0 && histogram->completedUpdates() > before) {
                updated = (clock.nsecsElapsed() - start) / 1e6;
                break;
            }
        }
        if (histogramShown) {
            // A few more ticks after the pass, so the redisplay is part of the step.
            QElapsedTimer tail;
            tail.start();
            while (tail.elapsed() < 20) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        const qint64 now = clock.nsecsElapsed();
        largestGap = std::max(largestGap, (now - lastTick) / 1e6);
        run.stalls.push_back(largestGap);
        if (updated >= 0) run.updates.push_back(updated);
    }
    return run;
}

void print(const char* name, const Run& run) {
    std::printf("%-18s stall median %7.2f ms  largest %7.2f ms", name, median(run.stalls),
                run.stalls.empty() ? 0.0 : *std::max_element(run.stalls.begin(), run.stalls.end()));
    if (!run.updates.empty())
        std::printf("  histogram update median %7.2f ms  largest %7.2f ms (%zu passes)", median(run.updates),
                    *std::max_element(run.updates.begin(), run.updates.end()), run.updates.size());
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(VORLA_BENCH_SOURCE_DIR "/samples/kebun_samsung_note9");
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files))
        paths.append(QDir(folder).filePath(name));
    if (paths.isEmpty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", qPrintable(folder));
        return 1;
    }
    VOAppWindowSideFactory::install();
    auto* document = new VODocument(false);
    auto* inspector = dynamic_cast<VOInspectorViewController*>(document->inspectorViewController());
    if (!inspector) {
        std::fprintf(stderr, "no inspector\n");
        return 1;
    }
    QWidget window;
    window.resize(320, 1000);
    inspector->view()->setParent(&window);
    inspector->view()->setGeometry(0, 0, 300, 1000);
    window.show();

    QElapsedTimer importClock;
    importClock.start();
    document->addImagesWithPathsRunningEventLoop(paths);
    std::printf("imported %lld images in %.0f ms\n", qlonglong(document->matcher()->imageCount()),
                double(importClock.elapsed()));
    document->setEditingMode(VOEditingModeDevelop);
    vorla::KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 1);
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const auto& outlets = inspector->outlets();
    const Run shown = drive(outlets.exposureSlider, outlets.histogramView, true);
    vorla::KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 0);
    // The histogram pane is out of the stack (its view stays attached to the document, as in the
    // application); the slider stays bound (its pane is only hidden).
    const Run hidden = drive(outlets.exposureSlider, outlets.histogramView, false);
    // For reference: the slider steps with the histogram view detached (no histogram work at all).
    outlets.histogramView->setDocument(nullptr);
    const Run detached = drive(outlets.exposureSlider, outlets.histogramView, false);
    print("histogram shown", shown);
    print("histogram hidden", hidden);
    print("histogram detached", detached);
    std::printf("median stall added by the histogram: %.2f ms (target at most 10 ms)\n",
                median(shown.stalls) - median(hidden.stalls));
    // The hidden pane's view still counts at every step: against no histogram work at all.
    std::printf("median stall added by the histogram against none: %.2f ms\n",
                median(shown.stalls) - median(detached.stalls));

    document->prepareForDeallocation();
    delete document;
    VOWindowSideFactory::install(nullptr);
    return 0;
}
