// Decoding speed: a 24-megapixel JPEG and a 24-megapixel CFA DNG (both generated into a temporary
// folder) decoded up to an engine-ready buffer through the image I/O layer (ImageSource for the JPEG:
// 8-bit RGB kept encoded; RawDecoder for the DNG: demosaiced 16-bit linear RGB with boost 0 and no
// sharpening, the settings closest to a plain linear development), side by side in the same run with
// the libraries' own command-line tools: `djpeg` (libjpeg-turbo-progs) and `dcraw_emu -4` (libraw-bin,
// 16-bit linear), both writing to /dev/null.
//
// Every decode runs in a fresh process (this program re-executed with --decode-jpeg / --decode-raw, or
// the tool), so wall time and peak resident memory (getrusage of the child) are measured the same way
// for all of them. Each is run three times; the median wall time and the largest peak are printed.
//
//   decode [--runs N] [--keep]      (--keep leaves the generated files in place and prints their folder)

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"
#include "platform/imageio/RawDecoder.h"

#include <QDir>
#include <QTemporaryDir>

#include <tiffio.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace vorla;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A smooth scene with some texture and noise, so that the JPEG compresses like a photograph.
float scene(int x, int y, int channel, std::minstd_rand& random) {
    const double u = double(x) / kWidth, v = double(y) / kHeight;
    const double base = 0.5 + 0.35 * std::sin(6.0 * u + channel) * std::cos(4.0 * v - channel * 0.5);
    const double texture = 0.08 * std::sin(x * 0.21 + y * 0.13 + channel);
    const double noise = (double(random() % 1000) / 1000.0 - 0.5) * 0.04;
    return float(std::clamp(base + texture + noise, 0.0, 1.0));
}

bool writeJpeg(const QString& path) {
    imageio::PixelData pixels = imageio::PixelData::allocate(kWidth, kHeight, 3, imageio::SampleType::UInt8);
    if (pixels.isNull()) return false;
    pixels.colorSpace = ColorSpace::genericRGB();
    std::minstd_rand random(7);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = uchar(std::lround(scene(x, y, c, random) * 255.0f));
    }
    auto destination = imageio::ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
    if (!destination) return false;
    destination->addImage(pixels, {{QStringLiteral("kCGImageDestinationLossyCompressionQuality"), 0.9}});
    return destination->finalize();
}

// An uncompressed 16-bit RGGB Bayer DNG with a colour matrix and white balance, in strips.
bool writeDng(const QString& path) {
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif) return false;
    const uint8_t dngVersion[4] = {1, 4, 0, 0};
    const uint8_t dngBackward[4] = {1, 1, 0, 0};
    const uint16_t patternDim[2] = {2, 2};
    const uint8_t pattern[4] = {0, 1, 1, 2}; // R G / G B
    const float colorMatrix[9] = {0.7f, -0.1f, -0.05f, -0.35f, 1.2f, 0.15f, -0.05f, 0.2f, 0.6f};
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    const uint32_t whiteLevel[1] = {65535};
    const int rowsPerStrip = 16;

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
    TIFFSetField(tif, TIFFTAG_MAKE, "Bench");
    TIFFSetField(tif, TIFFTAG_MODEL, "Synthetic CFA");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, dngBackward);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Bench Synthetic CFA");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21); // D65
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, whiteLevel);

    std::vector<uint16_t> row(kWidth);
    std::minstd_rand random(11);
    bool ok = true;
    for (int y = 0; y < kHeight && ok; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            row[x] = uint16_t(std::lround(scene(x, y, channel, random) * 0.8f * 65535.0f));
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

struct Measure {
    bool ran = false;
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs argv with stdout (and stderr unless `keepStderr`) sent to /dev/null; wall time and peak memory.
Measure runProcess(const std::vector<std::string>& args) {
    Measure m;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout); // our lines before the child's
    const double start = now();
    // fork + exec rather than a vfork-style spawn: a vfork child would carry this process's own peak
    // memory into its figure; a forked child starts from this process's current (small) resident size.
    const pid_t pid = fork();
    if (pid < 0) return m;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) return m;
    m.seconds = now() - start;
    m.ran = true;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) m.ran = false;
    m.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return m;
}

Measure runMany(const std::vector<std::string>& args, int runs) {
    std::vector<double> times;
    Measure result;
    for (int i = 0; i < runs; ++i) {
        const Measure m = runProcess(args);
        if (!m.ran || !m.ok) return m;
        times.push_back(m.seconds);
        result.peakMiB = std::max(result.peakMiB, m.peakMiB);
    }
    std::sort(times.begin(), times.end());
    result.ran = result.ok = true;
    result.seconds = times[times.size() / 2];
    return result;
}

bool installed(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void printRow(const char* what, const Measure& m, const char* status = nullptr) {
    if (status)
        std::printf("  %-34s %s\n", what, status);
    else if (!m.ran)
        std::printf("  %-34s could not be started\n", what);
    else if (!m.ok)
        std::printf("  %-34s failed\n", what);
    else
        std::printf("  %-34s %8.3f s   %8.1f MiB peak\n", what, m.seconds, m.peakMiB);
}

void printRatio(const Measure& ours, const Measure& theirs) {
    if (ours.ok && theirs.ok && theirs.seconds > 0)
        std::printf("  ratio (ours / tool): time %.2f, peak memory %.2f (target: time within 1.3)\n",
                    ours.seconds / theirs.seconds, theirs.peakMiB > 0 ? ours.peakMiB / theirs.peakMiB : 0.0);
}

// The child side: one decode, its in-process time on stderr; exit status 0 on success.
int decodeChild(const char* mode, const char* path) {
    const double start = now();
    imageio::PixelData pixels;
    QString error;
    if (std::strcmp(mode, "--decode-jpeg") == 0) {
        auto source = imageio::ImageSource::createWithPath(QString::fromLocal8Bit(path));
        if (source) pixels = source->image(0, &error);
    } else {
        imageio::RawDecoder decoder(QString::fromLocal8Bit(path));
        if (decoder.isValid()) {
            imageio::RawParameters parameters = decoder.parameters();
            parameters.boost = 0.0;
            parameters.sharpening = false;
            decoder.setParameters(parameters);
            pixels = decoder.outputImage();
            error = decoder.errorString();
        }
    }
    if (pixels.isNull()) {
        std::fprintf(stderr, "decode failed: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "decoded %dx%d, %d channels, %d bits in %.3f s\n", pixels.width, pixels.height,
                 pixels.channels, pixels.bitsPerSample(), now() - start);
    return 0;
}

// Resident size of this process now, in MiB (the floor of every child's peak figure).
double residentMiB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atof(line + 6);
    std::fclose(f);
    return kib / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const bool ok = writeJpeg(folder + QStringLiteral("/bench.jpg")) &&
                        writeDng(folder + QStringLiteral("/bench.dng"));
        return ok ? 0 : 1;
    }
    if (argc == 3 &&
        (std::strcmp(argv[1], "--decode-jpeg") == 0 || std::strcmp(argv[1], "--decode-raw") == 0))
        return decodeChild(argv[1], argv[2]);

    int runs = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
    }

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vorla-bench-decode-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    folder.setAutoRemove(!keep);
    const QString jpegPath = folder.filePath(QStringLiteral("bench.jpg"));
    const QString dngPath = folder.filePath(QStringLiteral("bench.dng"));

    std::printf("generating %dx%d (%.1f megapixels) test files in %s\n", kWidth, kHeight,
                kWidth * double(kHeight) / 1e6, qPrintable(folder.path()));
    const std::string self = "/proc/self/exe";
    char exe[4096] = {};
    const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    const std::string program = n > 0 ? std::string(exe, size_t(n)) : std::string(argv[0]);
    // Generated in a child, so that this process stays small while it measures.
    if (!runProcess({program, "--generate", folder.path().toStdString()}).ok) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    std::printf("peak figures include this process's resident size at the start of each child: %.1f MiB\n",
                residentMiB());
    const std::string jpeg = jpegPath.toStdString(), dng = dngPath.toStdString();

    std::printf("\nJPEG (8-bit RGB), median of %d runs, each a fresh process\n", runs);
    const Measure oursJpeg = runMany({program, "--decode-jpeg", jpeg}, runs);
    printRow("Vorla ImageSource", oursJpeg);
    if (installed("djpeg")) {
        const Measure tool = runMany({"djpeg", "-outfile", "/dev/null", jpeg}, runs);
        printRow("djpeg", tool);
        printRatio(oursJpeg, tool);
    } else {
        printRow("djpeg", Measure(), "not installed");
    }

    std::printf("\nCFA DNG (16-bit linear RGB), median of %d runs, each a fresh process\n", runs);
    const Measure oursRaw = runMany({program, "--decode-raw", dng}, runs);
    printRow("Vorla RawDecoder", oursRaw);
    if (installed("dcraw_emu")) {
        // -4: 16-bit linear without brightening; -Z -: the output to standard output (sent to /dev/null).
        const Measure tool = runMany({"dcraw_emu", "-4", "-Z", "-", dng}, runs);
        printRow("dcraw_emu -4", tool);
        printRatio(oursRaw, tool);
    } else {
        printRow("dcraw_emu", Measure(), "not installed");
    }
    return 0;
}
