// A batch of three brackets in one folder: the sample bracket, the St. Louis bracket (its capture
// times moved 2 s apart) and a 3-exposure 24-megapixel bracket (the sample enlarged, with its own
// camera model and capture times; EXIF written with exiv2). The batch
// manager must cut the folder into exactly three jobs, then process them with alignment and JPEG
// output. It prints the wall time of the batch, the peak memory of the run and the peak of each job,
// and, in the same run, the bracket-to-JPEG peers on each bracket (when installed: bench/batch.sh
// installs them) with the faster peer's total. Then the largest job runs alone in a child process,
// whose peak is the measure of the batch's memory.
// Targets: the batch at least 5 times faster than the faster peer's total; the run's peak within
// 1.1 times the peak of its largest job run alone.
//
//   batch [--no-peers] [--keep DIR]
//   batch --alone FILE...      (one job of the given files; prints its wall time and peak)
#include "VOBatchManager.h"

#include "bench/BenchClock.h"
#include "bench/BenchPeers.h"
#include "platform/core/LargePages.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <utility>
#include <vector>

using namespace vorla::bench;

namespace {

constexpr int kBigWidth = 6000, kBigHeight = 4000;

// Writes capture times 2 s apart (and a camera model when given) into the files' EXIF with exiv2,
// leaving the image data as it is. The St. Louis frames were taken 76 to 221 s apart, so the batch
// would rightly split them; the enlarged exposures get a camera of their own.
bool restamp(const QStringList& files, const QDateTime& start, const char* model) {
    try {
        for (int i = 0; i < files.size(); ++i) {
            auto image = Exiv2::ImageFactory::open(files[i].toStdString());
            image->readMetadata();
            Exiv2::ExifData& exif = image->exifData();
            const std::string time =
                start.addSecs(2 * i).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
            exif["Exif.Photo.DateTimeOriginal"] = time;
            exif["Exif.Image.DateTime"] = time;
            if (model) exif["Exif.Image.Model"] = std::string(model);
            image->writeMetadata();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch: cannot write EXIF: %s\n", e.what());
        return false;
    }
    return true;
}

// Aligned JPEG output for every job, as the batch window's defaults would not align.
void configure(VOBatchManager& manager) {
    for (const auto& job : manager.jobs()) {
        job->setAutoAligns(true);
        job->setOutputFormat(0);
        job->setSavesOutput(true);
        job->setCreatesDocument(false);
    }
}

// Processes every job, answering the wall seconds; after each job its peak (MiB) is recorded and
// the mark reset.
double processAll(VOBatchManager& manager, std::vector<double>* jobPeaks) {
    for (const auto& job : manager.jobs())
        QObject::connect(job.get(), &VOBatchJob::stateChanged, &manager, [job = job.get(), jobPeaks, done = false]() mutable {
            if (!job->finished() || !jobPeaks || std::exchange(done, true)) return;
            jobPeaks->push_back(peakMiB());
            resetPeak();
        });
    bool ended = false;
    const double start = now();
    manager.processWithCompletionHandler([&ended] { ended = true; });
    while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return now() - start;
}

void printJobs(const VOBatchManager& manager, const std::vector<double>& jobPeaks) {
    for (size_t i = 0; i < manager.jobs().size(); ++i) {
        const auto& job = manager.jobs()[i];
        std::printf("  job %zu: %lld photographs, flags %d, %s, peak after job %.0f MiB\n", i + 1,
                    qlonglong(job->sourcePaths().size()), job->flags(),
                    qPrintable(QFileInfo(job->outputImagePath()).fileName()),
                    i < jobPeaks.size() ? jobPeaks[i] : 0.0);
    }
}

int runAlone(const QStringList& files, const QString& outFolder) {
    VOBatchManager manager;
    manager.setMakesUniqueNames(true);
    manager.setOutputFolderURL(QUrl::fromLocalFile(outFolder));
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    manager.addJobsFromURLs(urls);
    while (manager.importing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (manager.jobs().size() != 1) {
        std::fprintf(stderr, "batch --alone: %zu jobs instead of one\n", manager.jobs().size());
        return 1;
    }
    configure(manager);
    const double seconds = processAll(manager, nullptr);
    std::printf("alone %.3f %.1f %d\n", seconds, peakMiB(), manager.jobs().front()->flags());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // As the processor does: the batch, the child and the peers run with the same allocator setting.
    vorla::restartWithLargeHeapPages(argv);
    vorla::mapLargeBuffersSeparately();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QTemporaryDir temporary;
    if (!temporary.isValid()) return 1;
    // The batch writes its output folder to the defaults: a file of this run's, never the user's
    // (the child run inherits it).
    if (qEnvironmentVariableIsEmpty("VORLA_DEFAULTS_FILE"))
        qputenv("VORLA_DEFAULTS_FILE", QFile::encodeName(temporary.filePath(QStringLiteral("defaults.ini"))));
    if (!args.isEmpty() && args.front() == QStringLiteral("--alone"))
        return runAlone(args.mid(1), temporary.path());

    const bool peers = !args.contains(QStringLiteral("--no-peers"));
    QString work = temporary.path();
    const int keep = int(args.indexOf(QStringLiteral("--keep")));
    if (keep >= 0 && keep + 1 < args.size()) {
        work = args[keep + 1];
        QDir().mkpath(work);
    }
    const QString folder = work + QStringLiteral("/brackets"), outFolder = work + QStringLiteral("/out"),
                  peerFolder = work + QStringLiteral("/peers");
    QDir().mkpath(folder);
    QDir().mkpath(outFolder);
    QDir().mkpath(peerFolder);

    // The three brackets in one folder; the enlarged one is made beside them.
    std::vector<Bracket> brackets;
    QStringList kebun;
    for (const QString& f : imagesIn(QStringLiteral(VORLA_BENCH_SOURCE_DIR "/samples/kebun_samsung_note9"))) {
        const QString copy = folder + QStringLiteral("/kebun_") + QFileInfo(f).fileName();
        if (!QFile::copy(f, copy)) return 1;
        kebun << copy;
    }
    QStringList stlouis;
    for (const QString& f : imagesIn(QStringLiteral(VORLA_BENCH_TESTDATA_DIR "/stlouis_canon_s3is"))) {
        const QString copy = folder + QStringLiteral("/") + QFileInfo(f).fileName();
        if (!QFile::copy(f, copy)) return 1;
        stlouis << copy;
    }
    const QString bigFolder = work + QStringLiteral("/big");
    QDir().mkpath(bigFolder);
    QStringList big;
    for (const QString& f : enlargedBracket(kebun, kBigWidth, kBigHeight, bigFolder)) {
        const QString moved = folder + QStringLiteral("/big_") + QFileInfo(f).fileName();
        if (!QFile::rename(f, moved)) return 1;
        big << moved;
    }
    if (kebun.size() != 3 || stlouis.isEmpty() || big.size() != 3 || !restamp(stlouis, QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)), nullptr) ||
        !restamp(big, QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)), "Bench 24MP")) {
        std::fprintf(stderr, "batch: cannot prepare the brackets\n");
        return 1;
    }
    brackets.push_back({QStringLiteral("kebun"), kebun});
    brackets.push_back({QStringLiteral("stlouis"), stlouis});
    brackets.push_back({QStringLiteral("kebun24mp"), big});

    double batchSeconds = 0;
    double runPeak = 0;
    {
        VOBatchManager manager;
        manager.setMakesUniqueNames(true);
        manager.setOutputFolderURL(QUrl::fromLocalFile(outFolder));
        const double collectStart = now();
        manager.addJobsFromURLs({QUrl::fromLocalFile(folder)});
        while (manager.importing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        std::printf("collected %lld photographs into %zu jobs in %.2f s (expected 3 jobs)\n",
                    qlonglong(kebun.size() + stlouis.size() + big.size()), manager.jobs().size(),
                    now() - collectStart);
        if (manager.jobs().size() != 3) {
            for (const auto& job : manager.jobs())
                std::printf("  job: %s\n", qPrintable(job->sourcePaths().join(QStringLiteral(", "))));
            std::fprintf(stderr, "batch: the folder was not cut into three jobs\n");
            return 1;
        }
        configure(manager);
        std::vector<double> jobPeaks;
        resetPeak();
        batchSeconds = processAll(manager, &jobPeaks);
        for (double p : jobPeaks) runPeak = std::max(runPeak, p);
        runPeak = std::max(runPeak, peakMiB());
        std::printf("batch: %.2f s, peak %.0f MiB\n", batchSeconds, runPeak);
        printJobs(manager, jobPeaks);
    }

    // The largest job alone, in a fresh process.
    double alonePeak = 0;
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--alone")} + big);
        const bool ok = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        if (ok && fields.size() == 4 && fields[0] == QStringLiteral("alone")) {
            alonePeak = fields[2].toDouble();
            std::printf("largest job alone: %.2f s, peak %.0f MiB, flags %s\n", fields[1].toDouble(), alonePeak,
                        qPrintable(fields[3]));
            std::printf("memory: batch peak / largest job alone = %.2f (target <= 1.1)\n", runPeak / alonePeak);
        } else {
            std::printf("largest job alone: failed\n");
        }
    }

    if (peers) {
        double luminance = 0, fusion = 0;
        bool allLuminance = true, allFusion = true;
        for (const Bracket& bracket : brackets) {
            std::printf("%s (%lld photographs)\n", qPrintable(bracket.name), qlonglong(bracket.files.size()));
            const PeerTimes times = runPeers(bracket, peerFolder);
            allLuminance = allLuminance && times.luminance > 0;
            allFusion = allFusion && times.fusion > 0;
            luminance += times.luminance;
            fusion += times.fusion;
        }
        double faster = -1;
        if (allLuminance) faster = luminance;
        if (allFusion) faster = faster < 0 ? fusion : std::min(faster, fusion);
        if (allLuminance) std::printf("peer luminance-hdr-cli total: %.2f s\n", luminance);
        if (allFusion) std::printf("peer align_image_stack + enfuse total: %.2f s\n", fusion);
        if (faster > 0)
            std::printf("speed: faster peer's total %.2f s / batch %.2f s = %.1fx (target >= 5x)\n", faster,
                        batchSeconds, faster / batchSeconds);
        else
            std::printf("speed: no peer ran on every bracket (bench/batch.sh installs them)\n");
    }
    if (keep >= 0) std::printf("files kept in %s\n", qPrintable(work));
    return 0;
}
