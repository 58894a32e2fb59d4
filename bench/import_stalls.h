#pragma once
// The main thread's longest stall while photographs come in through the windows, for the import
// benchmark: a drop of 200 generated photographs (forty brackets of five) on the batch window, from
// the drop until the last job is shown, and "reveal in file manager" against a file manager that
// owns its name on a private session bus (dbus-daemon, started here) and never answers, until the
// time-out has opened the folder instead (with an "xdg-open" that does nothing, first on PATH).
// A stall is the largest gap between the ticks of a 1 ms timer; each should stay under 50 ms.
//
// Needs a QApplication (the offscreen platform will do).

#include "VOBatchCollectionView.h"
#include "VOBatchManager.h"
#include "VOBatchWindowController.h"
#include "VOFileRevealer.h"

#include "platform/imageio/PixelData.h"
#include "tests/support/ExposureFiles.h"
#include "tests/support/PrivateSessionBus.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include <time.h>

namespace vorla::bench::stalls {

constexpr double kStallLimitMs = 50;

// The longest gap between the ticks of a 1 ms timer, when it began (ms after the start), and the
// main thread's own processor time within it: a gap spent mostly without computing was spent
// waiting for a core on a loaded machine (or in the kernel), not in the program's own work.
struct Stall {
    double ms = 0;
    double atMs = 0;
    double computingMs = 0;
};

inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until done() holds (checked at every tick) or timeoutMs has passed, and
// answers the longest stall meanwhile; start() is called once the ticks run, so its own time counts.
inline Stall longestStallWhile(const std::function<void()>& start, const std::function<bool()>& done,
                               int timeoutMs, bool* finished = nullptr) {
    QEventLoop loop;
    QElapsedTimer sinceTick, overall;
    Stall longest;
    double cpuAtTick = threadCpuMs();
    bool ended = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    const auto tick = [&] {
        const double gap = sinceTick.nsecsElapsed() / 1e6, cpu = threadCpuMs();
        if (gap > longest.ms) longest = {gap, overall.nsecsElapsed() / 1e6 - gap, cpu - cpuAtTick};
        cpuAtTick = cpu;
        sinceTick.restart();
    };
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        tick();
        if (done()) {
            ended = true;
            loop.quit();
        } else if (overall.hasExpired(timeoutMs)) {
            loop.quit();
        }
    });
    QTimer::singleShot(0, [&] {
        tick();
        start();
    });
    overall.start();
    sinceTick.start();
    ticker.start();
    loop.exec();
    if (finished) *finished = ended;
    return longest;
}

inline void printStall(const Stall& stall) {
    std::printf("longest main-thread stall %.1f ms at %.0f ms (%.1f ms of it computing), %s %.0f ms\n",
                stall.ms, stall.atMs, stall.computingMs, stall.ms < kStallLimitMs ? "under" : "NOT under",
                kStallLimitMs);
    std::fflush(stdout);
}

// Two hundred 3000 x 2000 photographs of one camera in brackets of five (two seconds apart, ten
// minutes between brackets), textured so that their stamps cost what a photograph's do.
inline bool writeDropFolder(const QString& folder, int count) {
    QDir().mkpath(folder);
    constexpr int kW = 3000, kH = 2000;
    auto pixels = vorla::imageio::PixelData::allocate(kW, kH, 3, vorla::imageio::SampleType::UInt8);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < kH; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] =
                    uchar(std::clamp(70 + ((x / 48 + y / 48) % 2) * 50 + noise(random) + 6 * c, 0, 255));
    }
    const QDateTime first(QDate(2024, 5, 1), QTime(9, 0, 0));
    for (int i = 0; i < count; ++i) {
        const QString path =
            QDir(folder).filePath(QStringLiteral("DSC_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0')));
        if (QFile::exists(path)) continue;
        QVariantMap exif = vorla::test::exposureExif((1 << (i % 5)) / 250.0, 8.0, 100);
        exif.insert(
            QStringLiteral("DateTimeOriginal"),
            first.addSecs((i / 5) * 600 + (i % 5) * 2).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        const QVariantMap properties{
            {QStringLiteral("{TIFF}"),
             QVariantMap{{QStringLiteral("Model"), QStringLiteral("Bench Camera")}}}};
        if (!vorla::test::writeExposureJpeg(path, pixels, exif, properties)) return false;
    }
    return true;
}

// A drop of a folder of count photographs on the batch window, shown on screen.
inline void batchDrop(const QString& root, int count) {
    const QString folder = QDir(root).filePath(QStringLiteral("batch_drop"));
    if (!writeDropFolder(folder, count)) {
        std::printf("batch drop: cannot write the photographs in %s\n", qPrintable(folder));
        return;
    }
    VOBatchManager manager;
    VOBatchWindowController controller(&manager);
    controller.showWindow();
    QWidget* target = controller.collectionView();
    QElapsedTimer wall;
    double jobsInSeconds = 0;
    bool finished = false, dropped = false;
    const Stall stall = longestStallWhile(
        [&] {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(folder)});
            // As a drag does: it enters, then drops.
            QDragEnterEvent enter(QPoint(40, 40), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
            QDropEvent drop(QPointF(40, 40), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
            wall.start();
            QApplication::sendEvent(target, &enter);
            QApplication::sendEvent(target, &drop);
            dropped = true;
        },
        [&] {
            if (!dropped || manager.importing()) return false;
            if (jobsInSeconds == 0) jobsInSeconds = wall.nsecsElapsed() / 1e9;
            return true;
        },
        600000, &finished);
    std::printf("batch window, drop of %d photographs: %zu jobs in after %.2f s%s, ", count,
                manager.jobs().size(), jobsInSeconds, finished ? "" : " (timed out)");
    printStall(stall);
}

// "Reveal in file manager" with a file manager that owns its name and never answers.
inline void revealWithSilentFileManager() {
    QTemporaryDir tools;
    vorla::test::PrivateSessionBus bus;
    if (!tools.isValid() || !bus.start()) {
        std::printf("reveal in file manager: skipped (%s)\n", qPrintable(bus.why()));
        return;
    }
    const QByteArray oldPath = qgetenv("PATH"), oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool hadBus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address());
    if (!bus.addFileManager(vorla::test::PrivateSessionBus::Answer::Never)) {
        std::printf("reveal in file manager: skipped (%s)\n", qPrintable(bus.why()));
    } else {
        const QString script = tools.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(tools.path()) + ':' + oldPath);
        const QString shot = tools.filePath(QStringLiteral("shot.jpg"));
        QElapsedTimer wall;
        double seconds = 0;
        bool answered = false, asked = false;
        VOFileRevealer::Outcome outcome{};
        const Stall stall = longestStallWhile(
            [&] {
                wall.start();
                asked = true;
                VOFileRevealer::revealOnDesktop(shot, [&](VOFileRevealer::Outcome o) {
                    seconds = wall.nsecsElapsed() / 1e9;
                    outcome = o;
                    answered = true;
                });
            },
            [&] { return asked && answered; }, 20000);
        const char* what = !answered                                                ? "no outcome"
                           : outcome == VOFileRevealer::Outcome::FolderOpened       ? "folder opened"
                           : outcome == VOFileRevealer::Outcome::ShownByFileManager ? "shown (unexpected)"
                                                                                    : "failed";
        std::printf(
            "reveal in file manager, a name owner that never answers (%d ms time-out): %s after %.2f s, "
            "%lld call(s) received, ",
            VOFileRevealer::busTimeout(), what, seconds, qlonglong(bus.calls().size()));
        printStall(stall);
    }
    bus.stop();
    qputenv("PATH", oldPath);
    if (hadBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Both, after the import's figures.
inline void run(const QString& folder) {
    std::printf("main-thread stalls in the windows\n");
    batchDrop(folder, 200);
    revealWithSilentFileManager();
}

} // namespace vorla::bench::stalls
