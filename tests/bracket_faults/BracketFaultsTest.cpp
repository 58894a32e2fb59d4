// The bracket processor run as a user would run it, as a child process, against hostile input and
// faults: its exit status, what it says on standard error, the files it leaves in the output folder
// and the old files it must not touch.
#include "platform/imageio/HalfFloat.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"
#include "tests/support/ExposureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using vorla::imageio::PixelData;
using vorla::imageio::SampleType;

const QString kProgram = QStringLiteral(VORLA_PROCESS_PATH);
constexpr int kWidth = 248; // small: runs take a fraction of a second
constexpr int kHeight = 169;

struct ChildRun {
    int exitCode = -1;
    int signal = 0; // the signal that ended the child, 0 when it exited
    QString err;
    QString out;
};

struct RunOptions {
    QStringList environment;                       // extra NAME=value entries
    std::function<void()> inChild;                 // runs in the child between fork and exec
    std::function<void(qint64 pid)> whileRunning;  // runs once the child has started
    QString program = kProgram;
};

// Runs the program to its end; the exit status the shell would see is in exitCode (or signal).
ChildRun runProgram(const QStringList& arguments, const RunOptions& options = {}) {
    QProcess process;
    QStringList environment = QProcess::systemEnvironment();
    environment << options.environment;
    process.setEnvironment(environment);
    if (options.inChild) process.setChildProcessModifier(options.inChild);
    process.start(options.program, arguments);
    ChildRun run;
    if (!process.waitForStarted(10000)) {
        run.err = QStringLiteral("did not start");
        return run;
    }
    if (options.whileRunning) options.whileRunning(process.processId());
    process.waitForFinished(60000);
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() == QProcess::CrashExit) {
        // For a child ended by a signal, QProcess gives the signal's number as the exit code.
        run.signal = process.exitCode();
    } else {
        run.exitCode = process.exitCode();
    }
    return run;
}

// Writes an 8-bit RGB picture as a JPEG with the given EXIF entries.
bool writeJpeg(const QString& path, const QImage& picture, const QVariantMap& exif) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    PixelData pixels = PixelData::allocate(rgb.width(), rgb.height(), 3, SampleType::UInt8);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(pixels.mutableRow(y), rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return vorla::test::writeExposureJpeg(path, pixels, exif);
}

// The sRGB encoding of a linear value in 0..1.
double srgbEncoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// The linear RGB radiance of a made scene: light falling off over eight stops from right to left,
// brighter towards the top, on patches of different reflectance and tint with a fine texture.
std::array<double, 3> sceneRadiance(int x, int y) {
    const double u = double(x) / (kWidth - 1), v = double(y) / (kHeight - 1);
    const double light = std::exp2(-7.0 + 8.0 * u + (1.0 - v));
    const int patch = (x / 31) * 7 + (y / 21) * 3;
    const double reflectance = 0.08 + 0.9 * double((patch * 37) % 11) / 10.0;
    const double texture = 1.0 + 0.25 * std::sin(x * 0.7) * std::sin(y * 0.5);
    const double tint[3] = {1.0, 0.85 + 0.03 * (patch % 5), 0.7 + 0.05 * (patch % 7)};
    return {light * reflectance * texture * tint[0], light * reflectance * texture * tint[1],
            light * reflectance * texture * tint[2]};
}

// The scene photographed `ev` stops from the middle exposure, through the sRGB curve without noise;
// in the middle exposure about 2 % of the pixels are white.
QImage sceneExposure(double ev) {
    static const double scale = [] {
        std::vector<double> brightest;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto rgb = sceneRadiance(x, y);
                brightest.push_back(std::max({rgb[0], rgb[1], rgb[2]}));
            }
        std::nth_element(brightest.begin(), brightest.begin() + ptrdiff_t(brightest.size() * 98 / 100),
                         brightest.end());
        return 1.0 / brightest[brightest.size() * 98 / 100];
    }();
    QImage picture(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto rgb = sceneRadiance(x, y);
            for (int c = 0; c < 3; ++c)
                picture.scanLine(y)[x * 3 + c] =
                    uchar(std::lround(255 * srgbEncoded(std::clamp(scale * std::exp2(ev) * rgb[size_t(c)], 0.0, 1.0))));
        }
    return picture;
}

QVariantMap exposureExif(double seconds) {
    return vorla::test::exposureExif(seconds, 8.0, 100);
}

// Files whose names start with "." (temporary files) in a folder.
QStringList hiddenFiles(const QString& folder) {
    QStringList hidden;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.startsWith(QLatin1Char('.'))) hidden << name;
    return hidden;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class BracketFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new QTemporaryDir;
        ASSERT_TRUE(shared->isValid());
        // Three exposures of the made scene, two stops apart.
        const double seconds[] = {1.0 / 64, 1.0 / 16, 1.0 / 4};
        for (int i = 0; i < 3; ++i) {
            pictures[i] = sceneExposure(2.0 * (i - 1));
            times[i] = seconds[i];
        }
        ASSERT_TRUE(makeBracket(bracketFolder(), "frame", {times[0], times[1], times[2]}));
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    // A bracket of the three frames named <prefix>_1.jpg .. <prefix>_3.jpg with those exposure times
    // (negative: no EXIF).
    static bool makeBracket(const QString& folder, const QString& prefix, const std::vector<double>& seconds) {
        QDir().mkpath(folder);
        for (int i = 0; i < 3; ++i) {
            const QVariantMap exif = seconds[size_t(i)] >= 0 ? exposureExif(seconds[size_t(i)]) : QVariantMap();
            if (!writeJpeg(QDir(folder).filePath(QStringLiteral("%1_%2.jpg").arg(prefix).arg(i + 1)), pictures[i],
                           exif))
                return false;
        }
        return true;
    }
    static QString bracketFolder() { return shared->filePath(QStringLiteral("bracket")); }
    static QStringList bracketFiles() {
        QStringList files;
        for (int i = 1; i <= 3; ++i)
            files << QDir(bracketFolder()).filePath(QStringLiteral("frame_%1.jpg").arg(i));
        return files;
    }

    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    void expectSignalsLeaveTheOldPair(const QStringList& environment = {});
    QString out(const QString& name = QStringLiteral("out")) const { return work.filePath(name); }

    static inline QTemporaryDir* shared = nullptr;
    static inline QImage pictures[3];
    static inline double times[3];
    QTemporaryDir work;
};

TEST_F(BracketFaults, ASoundRunWritesBothFilesAndTheSameInputGivesTheSameBytes) {
    ChildRun first = runProgram({QStringLiteral("-o"), out(QStringLiteral("a")), QStringLiteral("--no-align"), bracketFolder()});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString jpg = QDir(out(QStringLiteral("a"))).filePath(QStringLiteral("frame_1_2_3_vorla.jpg"));
    const QString exr = QDir(out(QStringLiteral("a"))).filePath(QStringLiteral("frame_1_2_3_vorla.exr"));
    EXPECT_EQ(first.out, jpg + QLatin1Char('\n') + exr + QLatin1Char('\n'));
    EXPECT_TRUE(hiddenFiles(out(QStringLiteral("a"))).isEmpty());
    EXPECT_FALSE(first.err.contains(QStringLiteral("exposure data")));

    ChildRun second = runProgram({QStringLiteral("-o"), out(QStringLiteral("b")), QStringLiteral("--no-align"), bracketFolder()});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    for (const QString& name : {QStringLiteral("frame_1_2_3_vorla.jpg"), QStringLiteral("frame_1_2_3_vorla.exr")})
        EXPECT_EQ(readAll(QDir(out(QStringLiteral("a"))).filePath(name)), readAll(QDir(out(QStringLiteral("b"))).filePath(name)))
            << name.toStdString();
}

// Sends `signal` to the child as soon as the `count`-th temporary file appears in the folder.
std::function<void(qint64)> signalOnTemporaryFile(const QString& folder, int count, int signal) {
    return [folder, count, signal](qint64 pid) {
        const int fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0) return;
        inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE);
        int seen = 0;
        alignas(inotify_event) char buffer[4096];
        while (seen < count) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
                if (event->len > 0 && QByteArray(event->name).startsWith(".vorla-") &&
                    QByteArray(event->name).endsWith(".tmp"))
                    ++seen;
                i += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::kill(pid_t(pid), signal);
        ::close(fd);
    };
}

// Runs the processor once for each signal case, signalled while it writes, and checks that it ends
// by that signal leaving the old pair and no temporary file.
void BracketFaults::expectSignalsLeaveTheOldPair(const QStringList& environment) {
    struct Case {
        const char* what;
        int temporaryFile; // the first is made for the JPEG, the third for the OpenEXR file
        int signal;
    };
    const Case cases[] = {{"SIGINT during the JPEG", 1, SIGINT},
                          {"SIGTERM during the OpenEXR file", 3, SIGTERM},
                          {"SIGHUP during the OpenEXR file", 3, SIGHUP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On a busy machine the child can finish its small writes before the signal reaches it; such
        // a run proves nothing about an interrupted write, so it is tried again a few times.
        for (int attempt = 1;; ++attempt) {
            const QString folder =
                out(QString::fromLatin1(c.what).replace(' ', '_') + QStringLiteral("_%1").arg(attempt));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString jpg = QDir(folder).filePath(QStringLiteral("pair.jpg"));
            const QString exr = QDir(folder).filePath(QStringLiteral("pair.exr"));
            ASSERT_TRUE(writeAll(jpg, "old jpeg") && writeAll(exr, "old exr"));
            RunOptions options;
            options.environment = environment;
            options.whileRunning = signalOnTemporaryFile(folder, c.temporaryFile, c.signal);
            const ChildRun run = runProgram({QStringLiteral("-o"), folder, QStringLiteral("-n"), QStringLiteral("pair"),
                                             QStringLiteral("--no-align"), bracketFolder()},
                                            options);
            // Both old files, or (had the signal come after the renames) both new ones.
            const bool oldPair = readAll(jpg) == "old jpeg" && readAll(exr) == "old exr";
            const bool newPair = readAll(jpg).startsWith("\xFF\xD8") && readAll(exr).startsWith("\x76\x2F\x31\x01");
            EXPECT_TRUE(oldPair || newPair);
            EXPECT_TRUE(hiddenFiles(folder).isEmpty()) << hiddenFiles(folder).join(' ').toStdString();
            if (newPair && attempt < 5) continue;
            EXPECT_EQ(run.signal, c.signal) << "exit code " << run.exitCode << ": " << run.err.toStdString();
            EXPECT_TRUE(oldPair) << "the signal came too late to test the interrupted write";
            break;
        }
    }
}

TEST_F(BracketFaults, ASignalDuringEitherWriteLeavesNoTemporaryFileAndTheOldPair) {
    expectSignalsLeaveTheOldPair();
}

TEST_F(BracketFaults, ASignalTakenByALibrarysThreadLeavesNoTemporaryFileAndTheOldPair) {
    // A library loaded with the program starts threads before main() that block no signal (a BLAS
    // with a thread per core does): the kernel delivers the signals to one of them.
    const QString library = QStringLiteral(VORLA_FOREIGN_THREADS_LIBRARY);
    ASSERT_TRUE(QFileInfo::exists(library)) << library.toStdString();
    QString preload = library;
    const QString already = qEnvironmentVariable("LD_PRELOAD");
    if (!already.isEmpty()) preload += QLatin1Char(' ') + already;
    expectSignalsLeaveTheOldPair({QStringLiteral("LD_PRELOAD=") + preload,
                                  // a sanitizer build checks that its runtime is loaded first
                                  QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0")});
}

TEST_F(BracketFaults, ASignalTheProcessWasStartedIgnoringStaysIgnored) {
    // Run under nohup, the program ignores SIGHUP: the run goes on and writes its pair.
    const QString folder = out(QStringLiteral("nohup"));
    ASSERT_TRUE(QDir().mkpath(folder));
    RunOptions options;
    options.inChild = [] { std::signal(SIGHUP, SIG_IGN); };
    options.whileRunning = signalOnTemporaryFile(folder, 1, SIGHUP);
    const ChildRun run = runProgram({QStringLiteral("-o"), folder, QStringLiteral("-n"), QStringLiteral("pair"),
                                     QStringLiteral("--no-align"), bracketFolder()},
                                    options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(readAll(QDir(folder).filePath(QStringLiteral("pair.jpg"))).startsWith("\xFF\xD8"));
    EXPECT_TRUE(hiddenFiles(folder).isEmpty()) << hiddenFiles(folder).join(' ').toStdString();
}

TEST_F(BracketFaults, OutputsThatCannotBeWrittenFailTheRunAndKeepTheOldPair) {
    // A file-size limit lets the JPEG be written but not the OpenEXR file; SIGXFSZ is ignored so the
    // write fails with EFBIG instead of killing the process.
    const QString full = out(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    ASSERT_TRUE(writeAll(QDir(full).filePath(QStringLiteral("pair.jpg")), "old jpeg"));
    RunOptions limited;
    limited.environment << QStringLiteral("XDG_DATA_HOME=") + work.filePath(QStringLiteral("data"));
    limited.inChild = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100 * 1024, 100 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    ChildRun run = runProgram({QStringLiteral("-o"), full, QStringLiteral("-n"), QStringLiteral("pair"),
                          QStringLiteral("--no-align"), bracketFolder()},
                         limited);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("could not write ") + QDir(full).filePath(QStringLiteral("pair.exr"))))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pair.jpg")});
    EXPECT_EQ(readAll(QDir(full).filePath(QStringLiteral("pair.jpg"))), "old jpeg");

    // A folder where the JPEG should go: refused before the work, nothing written.
    const QString blocked = out(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(QDir(blocked).filePath(QStringLiteral("pair.jpg"))));
    run = runProgram({QStringLiteral("-o"), blocked, QStringLiteral("-n"), QStringLiteral("pair"),
                      QStringLiteral("--no-align"), bracketFolder()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("pair.jpg is a folder"))) << run.err.toStdString();
    EXPECT_EQ(QDir(blocked).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(BracketFaults, AnUnwritableFolderOrABadNameIsRefusedBeforeAnyImageIsRead) {
    // Root may write anywhere in an ordinary folder; a kernel folder refuses new files even to it.
    QString unwritable = QStringLiteral("/proc/self");
    if (::geteuid() != 0) {
        unwritable = out(QStringLiteral("readonly"));
        ASSERT_TRUE(QDir().mkpath(unwritable));
        QFile::setPermissions(unwritable, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    ChildRun run = runProgram({QStringLiteral("-v"), QStringLiteral("-o"), unwritable, bracketFolder()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot write in"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("load "))) << "images were read first";

    const QString tooLong(300, QLatin1Char('n'));
    for (const QString& name : {tooLong, QStringLiteral("a/b"), QStringLiteral("..")}) {
        run = runProgram({QStringLiteral("-v"), QStringLiteral("-o"), out(), QStringLiteral("-n"), name, bracketFolder()});
        EXPECT_EQ(run.exitCode, 2) << name.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("load "))) << name.toStdString();
    }
    // A run that fails removes the folders it made, and only those.
    const QString made = out(QStringLiteral("new/deeper"));
    const QString junk = work.filePath(QStringLiteral("junk.jpg"));
    ASSERT_TRUE(writeAll(junk, "no picture"));
    run = runProgram({QStringLiteral("-o"), made, junk});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("new"))));
    EXPECT_TRUE(QFileInfo::exists(work.path()));
}

TEST_F(BracketFaults, LongNamesKeepTheOutputNameWithinTheFileNameLimit) {
    const QString folder = work.filePath(QStringLiteral("long"));
    // Three names of 91 bytes (two-byte characters among them) with no common beginning.
    const QString stem = QString(20, QChar(u'\u00e9')) + QString(50, QLatin1Char('x'));
    QStringList files;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 3; ++i) {
        const QString name = QDir(folder).filePath(QStringLiteral("%1%2.jpg").arg(QChar(u'A' + i)).arg(stem));
        ASSERT_TRUE(QFile::copy(bracketFiles()[i], name));
        files << name;
    }
    ChildRun run = runProgram(QStringList{QStringLiteral("-o"), out(), QStringLiteral("--no-align"), QStringLiteral("--no-exr")} + files);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString written = QFileInfo(run.out.trimmed()).fileName();
    EXPECT_EQ(written, QStringLiteral("A") + stem + QStringLiteral("_and_2_more_vorla.jpg"));
    EXPECT_LE(written.toUtf8().size(), 255);

    // A given name just within the limit works, temporary names and all.
    const QString longest = QString(125, QChar(u'\u00e9')); // 250 bytes
    run = runProgram({QStringLiteral("-o"), out(), QStringLiteral("-n"), longest, QStringLiteral("--no-align"), bracketFolder()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(out()).filePath(longest + QStringLiteral(".exr"))));
}

TEST_F(BracketFaults, DamagedAndOversizedFilesAreSkippedWithTheDecodersReason) {
    const QByteArray good = readAll(bracketFiles()[0]);
    QByteArray corrupt = good;
    for (int i = 0; i < 40; ++i)
        corrupt[corrupt.size() / 2 + i] = char(0x5A ^ i);
    // A TIFF header claiming 16000 x 16000 RGB pixels in 8-bit strips, in a file of 1 KB.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto entry = [&tiff](quint16 tag, quint16 type, quint32 count, quint32 value) {
        tiff.append(char(tag & 0xFF)).append(char(tag >> 8)).append(char(type & 0xFF)).append(char(type >> 8));
        for (int k = 0; k < 4; ++k)
            tiff.append(char((count >> (8 * k)) & 0xFF));
        for (int k = 0; k < 4; ++k)
            tiff.append(char((value >> (8 * k)) & 0xFF));
    };
    tiff.append(char(8)).append(char(0));
    entry(256, 4, 1, 16000);  // width
    entry(257, 4, 1, 16000);  // height
    entry(258, 3, 1, 8);      // bits per sample
    entry(259, 3, 1, 1);      // no compression
    entry(262, 3, 1, 2);      // RGB
    entry(273, 4, 1, 200);    // strip offset
    entry(277, 3, 1, 3);      // samples per pixel
    entry(279, 4, 1, 768000000);
    tiff.append(QByteArray(4, '\0'));
    tiff.append(QByteArray(1024 - tiff.size(), '\0'));

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* extension;
        const char* reason;
    };
    const Case cases[] = {
        {"changed bytes in the scan", corrupt, "jpg", "JPEG: Corrupt JPEG data"},
        {"truncated JPEG", good.left(good.size() / 2), "jpg", "JPEG: Premature end of JPEG file)"},
        {"oversized TIFF header", tiff, "tif", "TIFF: the header claims 16000 x 16000 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString bad = work.filePath(QStringLiteral("bad.") + QLatin1String(c.extension));
        ASSERT_TRUE(writeAll(bad, c.bytes));
        const ChildRun run = runProgram(QStringList{QStringLiteral("-o"), out(), QStringLiteral("-n"), QStringLiteral("two"),
                                               QStringLiteral("--no-align"), bad} +
                                   bracketFiles().mid(1));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(bad + QStringLiteral(": cannot be read (") + QLatin1String(c.reason)))
            << run.err.toStdString();
        // The decoder's reason is found once, not after a second decode's fallback lines.
        const qsizetype reason = run.err.indexOf(QLatin1String(c.reason));
        const qsizetype fallback = run.err.indexOf(QStringLiteral("Reverting to regular image"));
        EXPECT_TRUE(fallback < 0 || reason < fallback) << run.err.toStdString();
        QFile::remove(bad);
    }
    // Seven oversized headers fail the import at once, without allocating their claims.
    QStringList seven;
    for (int i = 0; i < 7; ++i) {
        seven << work.filePath(QStringLiteral("huge%1.tif").arg(i));
        ASSERT_TRUE(writeAll(seven.last(), tiff));
    }
    const ChildRun run = runProgram(QStringList{QStringLiteral("-o"), out()} + seven);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no exposure could be read"))) << run.err.toStdString();
}

TEST_F(BracketFaults, FoldersAreListedByTheImportableTypesInNaturalOrder) {
    // OpenEXR files named out of order: 10 comes after 9.
    const QString exrFolder = work.filePath(QStringLiteral("exr"));
    ASSERT_TRUE(QDir().mkpath(exrFolder));
    const char* names[] = {"shot_9.exr", "shot_10.exr", "shot_11.EXR"};
    for (int i = 0; i < 3; ++i) {
        const QImage rgb = pictures[i].convertToFormat(QImage::Format_RGB888);
        PixelData pixels = PixelData::allocate(kWidth, kHeight, 4, SampleType::Float32);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<float*>(pixels.mutableRow(y));
            for (int x = 0; x < kWidth * 4; ++x)
                row[x] = x % 4 == 3 ? 1.0f : std::pow(rgb.constScanLine(y)[x / 4 * 3 + x % 4] / 255.0f, 2.2f);
        }
        auto destination = vorla::imageio::ImageDestination::createWithPath(
            QDir(exrFolder).filePath(QLatin1String(names[i])), QStringLiteral("com.ilm.openexr-image"));
        ASSERT_TRUE(destination);
        destination->addImage(pixels);
        ASSERT_TRUE(destination->finalize());
    }
    ChildRun run = runProgram({QStringLiteral("-o"), out(), QStringLiteral("--no-align"), QStringLiteral("--no-exr"), exrFolder});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("shot_9_10_11_vorla.jpg")) || run.out.contains(QStringLiteral("shot_10_11_9_vorla.jpg")))
        << run.out.toStdString();

    const QString empty = work.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(writeAll(QDir(empty).filePath(QStringLiteral("notes.txt")), "no pictures here"));
    run = runProgram({QStringLiteral("-o"), out(), empty});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(empty + QStringLiteral(": no images (readable types: jpg, jpeg")))
        << run.err.toStdString();
}

TEST_F(BracketFaults, UsageErrorsExitTwoAndNameThePresets) {
    struct Case {
        QStringList arguments;
        const char* says;
    };
    const Case cases[] = {
        {{QStringLiteral("--no-such-option"), bracketFolder()}, "no-such-option"},
        {{QStringLiteral("-s"), QStringLiteral("9"), bracketFolder()}, "sizing must be"},
        {{QStringLiteral("-p"), QStringLiteral("preset_none"), bracketFolder()}, "preset_natural"},
        {{work.filePath(QStringLiteral("missing.jpg"))}, "no such file or folder"},
        {{}, "no exposures given"},
    };
    for (const Case& c : cases) {
        const ChildRun run = runProgram(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.says;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
    }
    const ChildRun help = runProgram({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("preset_natural"))) << help.out.toStdString();
}

TEST_F(BracketFaults, AProgramAwayFromItsResourcesStopsAtOnceSayingWhereItLooked) {
    // The program linked into a folder of its own, without share/vorla beside it.
    QTemporaryDir moved(QFileInfo(kProgram).absolutePath() + QStringLiteral("/moved-XXXXXX"));
    ASSERT_TRUE(moved.isValid());
    ASSERT_TRUE(QDir().mkpath(moved.filePath(QStringLiteral("bin"))));
    const QString program = moved.filePath(QStringLiteral("bin/vorla-process"));
    ASSERT_EQ(::link(QFile::encodeName(kProgram).constData(), QFile::encodeName(program).constData()), 0);
    RunOptions options;
    options.program = program;
    const ChildRun run = runProgram({QStringLiteral("-o"), out(), bracketFolder()}, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.count(QStringLiteral("resources")), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QDir::cleanPath(moved.filePath(QStringLiteral("share/vorla")))))
        << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out()));
}

// The median luminance ratio, in EV, between two linear pictures of the same size, and the median
// distance of the per-pixel ratios from it (the disagreement left after one global scale).
std::pair<double, double> evDifference(const PixelData& a, const PixelData& b) {
    std::vector<double> ratios;
    auto luminance = [](const PixelData& p, int x, int y) {
        const uchar* row = p.row(y);
        double v[3];
        for (int c = 0; c < 3; ++c) {
            const size_t i = size_t(x) * size_t(p.channels) + size_t(c);
            v[c] = p.sampleType == SampleType::Float32 ? reinterpret_cast<const float*>(row)[i]
                                                       : vorla::imageio::halfToFloat(reinterpret_cast<const uint16_t*>(row)[i]);
        }
        return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
    };
    for (int y = 0; y < a.height; y += 2)
        for (int x = 0; x < a.width; x += 2) {
            const double la = luminance(a, x, y), lb = luminance(b, x, y);
            if (la > 1e-4 && lb > 1e-4) ratios.push_back(std::log2(la / lb));
        }
    if (ratios.empty()) return {0, 99};
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double scale = median(ratios);
    for (double& r : ratios)
        r = std::abs(r - scale);
    return {scale, median(ratios)};
}

PixelData readExr(const QString& path) {
    auto source = vorla::imageio::ImageSource::createWithPath(path);
    return source ? source->image(0) : PixelData();
}

TEST_F(BracketFaults, MissingOrAbsurdExposureDataIsReplacedByEstimates) {
    ChildRun reference = runProgram({QStringLiteral("-o"), out(QStringLiteral("exif")), QStringLiteral("-n"), QStringLiteral("m"),
                                QStringLiteral("--no-align"), bracketFolder()});
    ASSERT_EQ(reference.exitCode, 0) << reference.err.toStdString();
    const PixelData withExif = readExr(QDir(out(QStringLiteral("exif"))).filePath(QStringLiteral("m.exr")));
    ASSERT_FALSE(withExif.isNull());

    struct Case {
        const char* what;
        std::vector<double> seconds; // negative: no EXIF
    };
    const Case cases[] = {
        {"stripped", {-1, -1, -1}},
        {"zero", {0, 0, 0}},
        {"equal", {1.0 / 16, 1.0 / 16, 1.0 / 16}},
        {"absurd", {1e-9, 1.0 / 16, 1e9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = work.filePath(QLatin1String(c.what));
        ASSERT_TRUE(makeBracket(folder, QStringLiteral("frame"), c.seconds));
        const QString written = out(QLatin1String(c.what) + QStringLiteral("-out"));
        const ChildRun run = runProgram({QStringLiteral("-o"), written, QStringLiteral("-n"), QStringLiteral("m"),
                                    QStringLiteral("--no-align"), folder});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("exposure data missing or inconsistent for ")) &&
                    run.err.contains(QStringLiteral("; using estimates")))
            << run.err.toStdString();
        const PixelData merged = readExr(QDir(written).filePath(QStringLiteral("m.exr")));
        ASSERT_FALSE(merged.isNull());
        ASSERT_EQ(merged.width, withExif.width);
        ASSERT_EQ(merged.height, withExif.height);
        const auto [scale, spread] = evDifference(merged, withExif);
        EXPECT_LE(spread, 0.1) << "global scale " << scale << " EV";
    }
}

// ---- The end of a run -------------------------------------------------------------------------------
//
// A thread's end goes on after its function has returned: the C library then runs the thread's
// destructors, where OpenSSL, Qt and the GL driver release what they keep for it. A program that
// returns from main() while one of its threads is still there has those destructors race its
// libraries' exit cleanup: on a busy machine, now and then, a double free or a call into freed memory
// after every file was written. The cases run the programs under a preload that holds each thread's
// destructors back until the thread is joined or the exit handlers have run (the worst order, every
// run), and under one that shuffles thread ends and exit handlers with random delays.

// The environment that preloads the thread-end library in the given mode ("hold" or "random").
QStringList heldThreadEnds(const char* mode) {
    const QString library = QStringLiteral(VORLA_HELD_THREAD_ENDS_LIBRARY);
    EXPECT_TRUE(QFileInfo::exists(library)) << library.toStdString();
    QString preload = library;
    const QString already = qEnvironmentVariable("LD_PRELOAD");
    if (!already.isEmpty()) preload += QLatin1Char(' ') + already;
    return {QStringLiteral("LD_PRELOAD=") + preload, QStringLiteral("VORLA_HELD_THREAD_ENDS=") + QLatin1String(mode),
            QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0")};
}

bool isJpeg(const QString& path) {
    return readAll(path).startsWith("\xFF\xD8");
}

bool isExr(const QString& path) {
    return readAll(path).startsWith("\x76\x2F\x31\x01");
}

TEST_F(BracketFaults, NoRunEndsWhileOneOfItsThreadsIsStillEnding) {
    // A bracket with an unreadable member as well: its import fails on a thread of its own.
    const QString empty = work.filePath(QStringLiteral("empty.jpg"));
    ASSERT_TRUE(writeAll(empty, QByteArray()));
    const QStringList damaged{bracketFiles()[0], empty, bracketFiles()[2]};
    struct Case {
        const char* what;
        const char* mode;
        bool withDamagedMember;
        int runs;
    };
    const Case cases[] = {
        {"held", "hold", false, 2},
        {"held, an empty member", "hold", true, 2},
        {"shuffled", "random", false, 5},
        {"shuffled, an empty member", "random", true, 5},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.runs; ++i) {
            SCOPED_TRACE(testing::Message() << c.what << ", run " << i + 1);
            const QString folder = out(QStringLiteral("end-%1-%2").arg(QLatin1String(c.what)).arg(i));
            RunOptions options;
            options.environment = heldThreadEnds(c.mode);
            const ChildRun run = runProgram(QStringList{QStringLiteral("-o"), folder, QStringLiteral("-n"),
                                                        QStringLiteral("pair")} +
                                                (c.withDamagedMember ? damaged : bracketFiles()),
                                            options);
            EXPECT_EQ(run.signal, 0) << run.err.toStdString();
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(isJpeg(QDir(folder).filePath(QStringLiteral("pair.jpg"))));
            EXPECT_TRUE(isExr(QDir(folder).filePath(QStringLiteral("pair.exr"))));
            EXPECT_TRUE(hiddenFiles(folder).isEmpty()) << hiddenFiles(folder).join(' ').toStdString();
        }
    }
}

TEST_F(BracketFaults, TheExampleMakerEndsWithItsPackageWhateverOrderItsThreadsEndIn) {
    for (const char* mode : {"hold", "random"}) {
        SCOPED_TRACE(mode);
        const QString package = out(QStringLiteral("example-%1.vorladoc").arg(QLatin1String(mode)));
        RunOptions options;
        options.environment = heldThreadEnds(mode);
        options.program = QStringLiteral(VORLA_MAKE_EXAMPLE_PATH);
        const ChildRun run = runProgram(QStringList{package} + bracketFiles(), options);
        EXPECT_EQ(run.signal, 0) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(QFileInfo(package).isDir());
        EXPECT_TRUE(QFileInfo::exists(QDir(package).filePath(QStringLiteral("data"))));
    }
}

// Sends SIGTERM `delayMs` after the OpenEXR file of the pair is renamed into place, the last write
// of a run: the signal then comes while the run ends.
std::function<void(qint64)> signalWhileEnding(const QString& folder, int delayMs) {
    return [folder, delayMs](qint64 pid) {
        const int fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0) return;
        inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_MOVED_TO);
        bool renamed = false;
        alignas(inotify_event) char buffer[4096];
        while (!renamed) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + i);
                if (event->len > 0 && QByteArray(event->name) == "pair.exr") renamed = true;
                i += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::close(fd);
        if (!renamed) return;
        ::usleep(useconds_t(delayMs) * 1000);
        ::kill(pid_t(pid), SIGTERM);
    };
}

TEST_F(BracketFaults, ASignalWhileARunEndsEndsItCleanly) {
    // From right after the last rename through the program's end and its exit handlers (stretched by
    // the shuffling preload): the run either ends as it would have, or by the signal, never by a crash,
    // and leaves the new pair whole.
    for (int delayMs : {0, 2, 5, 10, 20, 40, 80}) {
        SCOPED_TRACE(testing::Message() << "signal " << delayMs << " ms after the last rename");
        const QString folder = out(QStringLiteral("late-%1").arg(delayMs));
        ASSERT_TRUE(QDir().mkpath(folder));
        RunOptions options;
        options.environment = heldThreadEnds("random");
        options.whileRunning = signalWhileEnding(folder, delayMs);
        const ChildRun run = runProgram({QStringLiteral("-o"), folder, QStringLiteral("-n"), QStringLiteral("pair"),
                                         QStringLiteral("--no-align"), bracketFolder()},
                                        options);
        EXPECT_TRUE(run.exitCode == 0 || run.signal == SIGTERM)
            << "exit code " << run.exitCode << ", signal " << run.signal << ": " << run.err.toStdString();
        EXPECT_TRUE(isJpeg(QDir(folder).filePath(QStringLiteral("pair.jpg"))));
        EXPECT_TRUE(isExr(QDir(folder).filePath(QStringLiteral("pair.exr"))));
        EXPECT_TRUE(hiddenFiles(folder).isEmpty()) << hiddenFiles(folder).join(' ').toStdString();
    }
}

} // namespace
