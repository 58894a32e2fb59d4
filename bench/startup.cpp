// Start-up of the program: runs the built `vorla` on the offscreen platform with the sample
// bracket's three photographs as arguments, in a fresh home each time, and prints the time from
// process start to the first document window shown, to the photographs read ("images to add:")
// and to the first preview drawn. The moments are read from the program's timestamped log lines
// ("first document window shown", "images to add:", "drawImage done."), so the log's own delay
// does not count.
//
//   startup [runs (default 5)] [path of vorla]
//
// Targets on 8 cores: the window within 1.5 s, the first preview within 3 s.
#include "BenchClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <optional>

namespace {

// The time of day of a timed log line ("HH:mm:ss.zzz: message") in milliseconds since midnight.
std::optional<qint64> lineTime(const QString& line) {
    const QTime time = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
    if (!time.isValid()) return std::nullopt;
    return time.msecsSinceStartOfDay();
}

// Milliseconds from start (time of day) to the first line containing text; none when absent.
std::optional<double> delayTo(const QStringList& lines, const QString& text, qint64 start) {
    for (const QString& line : lines) {
        if (!line.contains(text)) continue;
        const auto when = lineTime(line);
        if (!when) continue;
        qint64 delta = *when - start;
        if (delta < -12 * 3600 * 1000) delta += 24 * 3600 * 1000; // past midnight
        return double(delta);
    }
    return std::nullopt;
}

QStringList logLines(const QString& folder) {
    QStringList lines;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly)) lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return lines;
}

// targetMs 0: no target.
void report(const char* what, const std::vector<double>& samples, int runs, double targetMs) {
    if (samples.empty()) {
        std::printf("%-18s not seen in %d runs\n", what, runs);
        return;
    }
    std::printf("%-18s median %7.0f ms   p95 %7.0f ms   (%zu of %d runs", what,
                vorla::bench::percentile(samples, 0.5), vorla::bench::percentile(samples, 0.95), samples.size(),
                runs);
    if (targetMs > 0)
        std::printf("; target %.0f ms)\n", targetMs);
    else
        std::printf(")\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QCoreApplication::applicationDirPath() + QStringLiteral("/vorla");
    const QString samples = QStringLiteral(VORLA_BENCH_SOURCE_DIR "/samples/kebun_samsung_note9/");
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "no program at %s\n", qPrintable(program));
        return 2;
    }
    std::printf("vorla start-up, offscreen, sample bracket (3 x 4032x3024 JPEG), %d runs\n", runs);
    std::vector<double> window;
    std::vector<double> imported;
    std::vector<double> preview;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("VORLA_DEFAULTS_FILE"), home.filePath(QStringLiteral("defaults.ini")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const qint64 start = QTime::currentTime().msecsSinceStartOfDay();
        process.start(program, {QStringLiteral("-VOShowsStartupWindow"), QStringLiteral("NO"),
                                QStringLiteral("-JXExtendedLogging"), QStringLiteral("YES"),
                                QStringLiteral("-JXLoggerIncludeTiming"), QStringLiteral("YES"),
                                samples + QStringLiteral("5.jpg"), samples + QStringLiteral("7.jpg"),
                                samples + QStringLiteral("9.jpg")});
        if (!process.waitForStarted()) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return 1;
        }
        const QString logFolder = home.filePath(QStringLiteral("data/vorla/Log"));
        QElapsedTimer waited;
        waited.start();
        std::optional<double> shown;
        std::optional<double> read;
        std::optional<double> drawn;
        // Without a preview after 15 s the run ends (a build without document windows draws none).
        while (waited.elapsed() < 15000 && process.state() == QProcess::Running && !drawn) {
            QThread::msleep(20);
            const QStringList lines = logLines(logFolder);
            shown = delayTo(lines, QStringLiteral("first document window shown"), start);
            read = delayTo(lines, QStringLiteral("images to add:"), start);
            drawn = delayTo(lines, QStringLiteral("drawImage done."), start);
        }
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        if (shown) window.push_back(*shown);
        if (read) imported.push_back(*read);
        if (drawn) preview.push_back(*drawn);
        auto text = [](const std::optional<double>& ms) {
            return ms ? QString::number(*ms, 'f', 0).toStdString() : std::string("-");
        };
        std::printf("run %d: window %s ms, photographs read %s ms, first preview %s ms\n", run + 1,
                    text(shown).c_str(), text(read).c_str(), text(drawn).c_str());
    }
    report("window shown", window, runs, 1500);
    report("photographs read", imported, runs, 0);
    report("first preview", preview, runs, 3000);
    return 0;
}
