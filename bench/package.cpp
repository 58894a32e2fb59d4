// Saving and reopening a document package of seven generated 24-megapixel JPEGs, in one run:
//  - the save (copies of the photographs, data, version, every file flushed, the safe replacement)
//    beside `cp -r` of the same files followed by `sync -f` (target: within 1.5 times);
//  - the reopening: the time until reading returns and until the background re-load ends (target:
//    reading returns in under 5 % of the re-load).
// Best of three of each.
//
//   package
#include "VODocument.h"
#include "VOMatcher.h"

#include "platform/core/FileUtilities.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelData.h"
#include "tests/support/ExposureFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr int kImages = 7;
constexpr int kRuns = 3;

// A 24-megapixel JPEG with a cheap texture so that it compresses like a photograph, not like a flat
// field; one brightness step per exposure.
bool writePhotograph(const QString& path, int index) {
    constexpr int kW = 6000, kH = 4000;
    auto pixels = vorla::imageio::PixelData::allocate(kW, kH, 3, vorla::imageio::SampleType::UInt8);
    quint32 state = 2654435761u * quint32(index + 1);
    for (int y = 0; y < kH; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < 3 * kW; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = uchar(std::clamp(30 + 25 * index + int((x / 3 + y) % 97) + int(state >> 28), 0, 255));
        }
    }
    return vorla::test::writeExposureJpeg(path, pixels,
                                          vorla::test::exposureExif(double(1 << index) / 250.0));
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir work;
    if (!work.isValid()) return 1;
    const QString sources = work.filePath(QStringLiteral("sources"));
    QDir().mkpath(sources);
    QStringList paths;
    for (int i = 0; i < kImages; ++i) {
        paths << QDir(sources).filePath(QStringLiteral("IMG_%1.jpg").arg(i + 1));
        if (!writePhotograph(paths.last(), i)) {
            std::fprintf(stderr, "package: cannot write %s\n", qPrintable(paths.last()));
            return 1;
        }
    }
    VODocument document(true);
    document.addImagesWithPathsRunningEventLoop(paths);
    std::printf("document of %lld photographs (%.1f MB of JPEG)\n", qlonglong(document.matcher()->imageCount()),
                double([&] {
                    qint64 total = 0;
                    for (const QString& p : paths) total += QFileInfo(p).size();
                    return total;
                }()) / 1e6);

    double save = std::numeric_limits<double>::max(), copy = save, returned = save, reloaded = save;
    for (int r = 0; r < kRuns; ++r) {
        const QString package = work.filePath(QStringLiteral("Saved%1.vorladoc").arg(r));
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!document.saveTo(QUrl::fromLocalFile(package), &error)) {
            std::fprintf(stderr, "package: save failed: %s\n", qPrintable(error));
            return 1;
        }
        save = std::min(save, timer.nsecsElapsed() / 1e9);

        const QString copied = work.filePath(QStringLiteral("copy%1").arg(r));
        timer.restart();
        if (!run(QStringLiteral("cp"), QStringList{QStringLiteral("-r"), sources, copied}) ||
            !run(QStringLiteral("sync"), {QStringLiteral("-f"), copied})) {
            std::fprintf(stderr, "package: cp -r or sync -f failed\n");
            return 1;
        }
        copy = std::min(copy, timer.nsecsElapsed() / 1e9);

        VODocument reopened(true);
        bool loaded = false;
        QObject::connect(&reopened, &VODocument::documentImagesDidLoad, [&loaded] { loaded = true; });
        timer.restart();
        if (!reopened.loadFromURL(QUrl::fromLocalFile(package), VODocument::documentTypeName(), &error)) {
            std::fprintf(stderr, "package: open failed: %s\n", qPrintable(error));
            return 1;
        }
        returned = std::min(returned, timer.nsecsElapsed() / 1e9);
        while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        reloaded = std::min(reloaded, timer.nsecsElapsed() / 1e9);
        reopened.prepareForDeallocation();
        vorla::files::removeTree(package);
        vorla::files::removeTree(copied);
    }
    std::printf("save            %8.3f s\n", save);
    std::printf("cp -r + sync -f %8.3f s   save / copy = %.2f (target <= 1.5)\n", copy, save / copy);
    std::printf("open returns    %8.3f s\n", returned);
    std::printf("re-load ends    %8.3f s   return / re-load = %.1f %% (target < 5 %%)\n", reloaded,
                100.0 * returned / reloaded);
    document.prepareForDeallocation();
    return 0;
}
