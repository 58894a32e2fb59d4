// Importing a bracket into a headless document: seven generated 24-megapixel JPEGs, then seven
// copies of a small camera RAW file, with the document's loading queue at 4 and at 1 operation at a
// time, in one run. For each it prints the wall time of the import step and the longest stall of the
// main thread while it ran (the largest gap between the ticks of a 1 ms timer), and per set the
// speed-up of 4 over 1, of the whole step and of its loading part (until the images are in the
// matcher; RAW decodes are gated two at a time, so their ceiling is 2). Then the main thread's
// longest stall during a drop of 200 photographs on the batch window and during "reveal in file
// manager" with a file manager that never answers (import_stalls.h).
//
// Then the import's memory: drops of 15 and of 60 generated 12-megapixel JPEGs of one size into an
// empty headless document (seven are kept), each printed with the peak resident memory of the
// step above what the process held before it. Only the files kept are decoded, so both peaks must
// be equal within 10 %.
//
//   import [--keep DIR] [--stalls-only] [--peak-only]
// --keep writes the generated files into DIR (and leaves them there); --stalls-only measures the
// windows' stalls alone; --peak-only runs only the memory part.
#include "VODocument.h"
#include "VOMatcher.h"

#include "bench/BenchClock.h"
#include "bench/import_stalls.h"
#include "platform/core/OperationQueue.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelData.h"
#include "tests/support/ExposureFiles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include <malloc.h>
#include <time.h>

namespace {

using vorla::bench::peakMiB;
using vorla::bench::processCpuSeconds;
using vorla::bench::resetPeak;

// CPU time of the calling thread, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Result {
    double seconds = 0;
    double loadedSeconds = 0; // until the images were in the matcher (the rest is the step's end)
    double longestStallMs = 0;
    double cpuSeconds = 0; // the process's CPU time over the step (all threads)
    double stallBusyMs = 0; // the main thread's own CPU time within the longest stall
    int peakLoads = 0;      // the most loading operations seen running at once
    qint64 images = 0;
};

// A 24-megapixel JPEG with texture (so that it costs what a photograph costs to decode), one grey
// level offset per exposure.
bool writeJpeg(const QString& path, int index) {
    constexpr int kW = 6000, kH = 4000;
    auto pixels = vorla::imageio::PixelData::allocate(kW, kH, 3, vorla::imageio::SampleType::UInt8);
    std::mt19937 random(unsigned(17 + index));
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < kH; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < kW; ++x) {
            const int base = 30 + 25 * index + ((x / 64 + y / 64) % 2) * 40 + (x * 60) / kW;
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uchar(std::clamp(base + noise(random) + 8 * c, 0, 255));
        }
    }
    return vorla::test::writeExposureJpeg(path, pixels,
                                          vorla::test::exposureExif((1 << index) / 1000.0, 8.0, 100));
}

Result importOnce(const QStringList& files, int concurrency) {
    VODocument document(true);
    document.imageLoadingQueue()->setMaxConcurrentOperationCount(concurrency);
    Result result;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    double cpuAtTick = threadCpuMs();
    // A gap in which the main thread used little CPU was mostly spent waiting for another thread, or
    // for a core on a loaded machine; a gap it spent computing is its own work.
    const auto tick = [&] {
        const double gap = sinceTick.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs();
        if (gap > result.longestStallMs) {
            result.longestStallMs = gap;
            result.stallBusyMs = cpu - cpuAtTick;
        }
        cpuAtTick = cpu;
        sinceTick.restart();
    };
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        tick();
        int running = 0;
        for (const auto& operation : document.imageLoadingQueue()->operations())
            if (operation->isExecuting()) ++running;
        result.peakLoads = std::max(result.peakLoads, running);
    });
    QElapsedTimer wall;
    QObject::connect(&document, &VODocument::isImportingChanged, [&] {
        if (!document.isImporting() && result.loadedSeconds == 0)
            result.loadedSeconds = wall.nsecsElapsed() / 1e9;
    });
    const double cpuBefore = processCpuSeconds();
    wall.start();
    sinceTick.start();
    ticker.start();
    document.addImagesWithPathsRunningEventLoop(files);
    ticker.stop();
    result.seconds = wall.nsecsElapsed() / 1e9;
    result.cpuSeconds = processCpuSeconds() - cpuBefore;
    // The step's end itself runs on the main thread: it counts as a stall too.
    tick();
    result.images = document.matcher()->imageCount();
    return result;
}

void runSet(const char* name, const QStringList& files, double ceiling) {
    std::printf("%s (%lld files)\n", name, qlonglong(files.size()));
    Result at[2];
    const int concurrency[2] = {4, 1};
    for (int k = 0; k < 2; ++k) {
        at[k] = importOnce(files, concurrency[k]);
        // CPU over wall time: how many cores the step kept busy. A decoder that already spreads one
        // file over the worker pool leaves the queue little to add.
        std::printf("  queue %d: %7.2f s (loaded and added after %.2f s), %lld images, longest main-thread "
                    "stall %6.1f ms (%.1f ms of it computing), CPU %.2f s = %.1f cores busy of %u, at most "
                    "%d loads at once\n",
                    concurrency[k], at[k].seconds, at[k].loadedSeconds, at[k].images, at[k].longestStallMs,
                    at[k].stallBusyMs, at[k].cpuSeconds,
                    at[k].seconds > 0 ? at[k].cpuSeconds / at[k].seconds : 0.0,
                    std::thread::hardware_concurrency(), at[k].peakLoads);
        std::fflush(stdout);
    }
    if (at[0].seconds > 0 && at[0].loadedSeconds > 0)
        std::printf("  speed-up of 4 over 1: %.2fx whole step, %.2fx loading (ceiling %.0fx)\n",
                    at[1].seconds / at[0].seconds, at[1].loadedSeconds / at[0].loadedSeconds, ceiling);
}

// The resident memory of the process now, in MiB.
double residentMiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %lf", &kib) == 1) break;
    std::fclose(status);
    return kib / 1024.0;
}

// A 12-megapixel JPEG with texture, as a camera's photograph costs to decode.
bool writePhotograph(const QString& path, int index) {
    constexpr int kW = 4000, kH = 3000;
    auto pixels = vorla::imageio::PixelData::allocate(kW, kH, 3, vorla::imageio::SampleType::UInt8);
    std::mt19937 random(unsigned(101 + index));
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < kH; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < kW; ++x) {
            const int base = 40 + 20 * (index % 8) + ((x / 50 + y / 50) % 2) * 30;
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uchar(std::clamp(base + noise(random) + 6 * c, 0, 255));
        }
    }
    return vorla::test::writeExposureJpeg(path, pixels,
                                          vorla::test::exposureExif((1 << (index % 8)) / 1000.0, 8.0, 100));
}

// The peak resident memory of one import step of the files into an empty headless document, above
// the memory held before it (after the allocator has given back what earlier steps freed).
double importPeakMiB(const QStringList& files, qint64* kept) {
    malloc_trim(0);
    const double before = residentMiB();
    resetPeak();
    double peak = 0;
    {
        VODocument document(true);
        document.addImagesWithPathsRunningEventLoop(files);
        *kept = document.matcher()->imageCount();
        peak = peakMiB();
    }
    return peak - before;
}

// Drops of 15 and 60 photographs of one size: the peak must not grow with the photographs left out.
int runImportPeak(const QString& folder) {
    constexpr int kMost = 60;
    QStringList photographs;
    for (int i = 0; i < kMost; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("photo_%1.jpg").arg(i, 2, 10, QChar(u'0')));
        // Eight distinct exposures; the others are copies under their own names.
        const QString original =
            QDir(folder).filePath(QStringLiteral("photo_%1.jpg").arg(i % 8, 2, 10, QChar(u'0')));
        const bool made =
            QFile::exists(path) || (i < 8 ? writePhotograph(path, i) : QFile::copy(original, path));
        if (!made) {
            std::fprintf(stderr, "import: cannot write %s\n", qPrintable(path));
            return 1;
        }
        photographs << path;
    }
    std::printf("import memory (12-megapixel JPEGs of one size, empty headless document)\n");
    double peaks[2] = {0, 0};
    const int drops[2] = {15, kMost};
    for (int k = 0; k < 2; ++k) {
        qint64 kept = 0;
        peaks[k] = importPeakMiB(photographs.mid(0, drops[k]), &kept);
        std::printf(
            "  drop of %2d photographs: %lld kept, import peak %7.1f MiB above the memory before the step\n",
            drops[k], qlonglong(kept), peaks[k]);
        std::fflush(stdout);
    }
    if (peaks[0] > 0)
        std::printf("  peak of 60 over peak of 15: %.2f (must stay within 1.10)\n", peaks[1] / peaks[0]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The batch window of the stall measurement needs a screen; the offscreen one will do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    std::unique_ptr<QTemporaryDir> temporary;
    const QStringList arguments = app.arguments();
    const int keep = int(arguments.indexOf(QStringLiteral("--keep")));
    if (keep > 0 && keep + 1 < arguments.size()) {
        folder = arguments[keep + 1];
        QDir().mkpath(folder);
    } else {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }

    const bool peakOnly = arguments.contains(QStringLiteral("--peak-only"));
    // --stalls-only: the windows' stalls alone.
    if (arguments.contains(QStringLiteral("--stalls-only"))) {
        vorla::bench::stalls::run(folder);
        return 0;
    }

    // Warm-up: the engine's first context and the decoders' first use are not the import's cost.
    {
        const QString small = QDir(folder).filePath(QStringLiteral("warmup.jpg"));
        auto pixels = vorla::imageio::PixelData::allocate(64, 48, 3, vorla::imageio::SampleType::UInt8);
        auto destination =
            vorla::imageio::ImageDestination::createWithPath(small, QStringLiteral("public.jpeg"));
        if (destination) {
            destination->addImage(pixels);
            destination->finalize();
        }
        VODocument warm(true);
        warm.addImagesWithPathsRunningEventLoop({small});
    }

    if (peakOnly) return runImportPeak(folder);

    QStringList jpegs;
    for (int i = 0; i < 7; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("bracket_%1.jpg").arg(i));
        if (!QFile::exists(path) && !writeJpeg(path, i)) {
            std::fprintf(stderr, "import: cannot write %s\n", qPrintable(path));
            return 1;
        }
        jpegs << path;
    }
    runSet("24-megapixel JPEGs", jpegs, 4);

    // The RAW set copies a photograph of the shared test data, which a clone without ../shared
    // lacks: the set is skipped there, as the suites skip their tests of those photographs.
    const QString raw = QStringLiteral(VORLA_BENCH_TESTDATA_DIR "/raw/RAW_KODAK_DC50.KDC");
    if (!QFileInfo(raw).isFile()) {
        std::printf("RAW copies (RAW_KODAK_DC50.KDC): skipped, shared test photographs absent: no %s\n",
                    qPrintable(raw));
    } else {
        QStringList raws;
        for (int i = 0; i < 7; ++i) {
            const QString path = QDir(folder).filePath(QStringLiteral("raw_%1.KDC").arg(i));
            QFile::remove(path);
            if (!QFile::copy(raw, path)) {
                std::fprintf(stderr, "import: cannot copy %s to %s\n", qPrintable(raw), qPrintable(path));
                return 1;
            }
            raws << path;
        }
        runSet("RAW copies (RAW_KODAK_DC50.KDC)", raws, 2);
    }
    vorla::bench::stalls::run(folder);
    return runImportPeak(folder);
}
