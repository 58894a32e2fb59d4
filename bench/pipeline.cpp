// The whole road, bracket to files, as the console program takes it (one batch job: load, automatic
// alignment, merge, then the develop's base layer and the JPEG while the OpenEXR file is written from
// the merge, then the rest of that write; --serial: the JPEG, then the OpenEXR file): for the sample
// bracket, the St. Louis bracket, a 7-exposure bracket (1 EV steps made from the sample's frames) and a
// 3-exposure 24-megapixel bracket (the sample enlarged), the wall time and peak memory of each stage,
// the bytes of peak memory per pixel of one exposure, and checks of the result (upright, EXIF kept,
// clipping, the encoded mean, median and 99th percentile). In the same run it times the peers on the
// same files, middle exposure first (luminance-hdr-cli with automatic alignment and the durand
// operator; align_image_stack + enfuse), when they are installed (bench/pipeline.sh installs them).
// Then it merges the synthetic still-life bracket made from a real radiance map and prints the median
// luminance error in EV of our merge and of OpenCV's CalibrateDebevec + MergeDebevec against the
// ground truth.
//
//   pipeline [--no-peers] [--no-24mp] [--only NAME] [--no-quality] [--no-scaling] [--keep DIR] [--serial]
//            [--roads] [--no-align]
// --only runs one bracket (kebun, stlouis, kebun7 or kebun24mp); --no-quality skips the merge-quality
// part, --no-scaling the merge of three, five and seven exposures side by side;
// --serial writes the JPEG and the OpenEXR file one after the other instead of overlapped;
// --roads also writes each bracket's JPEG through the document's export (the application's road) and
// prints its figures and its difference from the console's JPEG; --no-align merges unaligned on both
// roads (the application's default).
#include "VOBatchJob.h"
#include "VODocument.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "bench/BenchClock.h"
#include "bench/BenchPeers.h"
#include "platform/core/LargePages.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#ifdef VORLA_BENCH_HAS_OPENCV_PHOTO
#include <opencv2/photo.hpp>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using vorla::imageio::ImageSource;
using vorla::imageio::PixelData;
namespace keys = vorla::imageio::keys;
using namespace vorla::bench;

namespace {

double residentMiB(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    return 0;
}
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}


// Pearson correlation of two grey images of one size.
double correlation(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat fa, fb;
    a.convertTo(fa, CV_64F);
    b.convertTo(fb, CV_64F);
    fa -= cv::mean(fa)[0];
    fb -= cv::mean(fb)[0];
    const double d = std::sqrt(fa.dot(fa) * fb.dot(fb));
    return d > 0 ? fa.dot(fb) / d : 0;
}

cv::Mat greyOf(const PixelData& p, int width, int height) {
    cv::Mat rgb(p.height, p.width, CV_8UC(p.channels), const_cast<char*>(p.data.constData()),
                size_t(p.bytesPerRow));
    cv::Mat grey, small;
    cv::cvtColor(rgb, grey, p.channels == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    cv::resize(grey, small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return small;
}

// The encoded tones of an 8-bit picture: mean, median and 99th percentile of its red, green and blue
// samples, from 0 to 1.
struct Tones {
    double mean = 0, median = 0, p99 = 0;
};

Tones tonesOf(const PixelData& pixels) {
    std::array<qint64, 256> counts{};
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < pixels.height; ++y) {
        const uchar* row = pixels.row(y);
        for (int x = 0; x < pixels.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uchar v = row[x * pixels.channels + std::min(c, pixels.channels - 1)];
                ++counts[v];
                sum += v;
                ++n;
            }
    }
    Tones tones;
    if (n == 0) return tones;
    auto level = [&](double share) {
        qint64 seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += counts[size_t(v)];
            if (double(seen) >= share * double(n)) return v / 255.0;
        }
        return 1.0;
    };
    tones.mean = sum / double(n) / 255.0;
    tones.median = level(0.5);
    tones.p99 = level(0.99);
    return tones;
}

// Checks of a written JPEG against the middle exposure turned upright.
void checkResult(const QString& jpeg, const QString& middleExposure) {
    auto out = ImageSource::createWithPath(jpeg);
    auto mid = ImageSource::createWithPath(middleExposure);
    if (!out || !mid) {
        std::printf("  result: cannot read back\n");
        return;
    }
    const PixelData pixels = out->image();
    const QVariantMap exif = out->properties().value(keys::ExifDictionary).toMap();
    const QVariantMap tiff = out->properties().value(keys::TIFFDictionary).toMap();
    // The middle exposure upright: the image layer's oriented thumbnail.
    const PixelData upright = mid->thumbnail(1024);
    const int w = 256, h = std::max(1, int(256.0 * pixels.height / pixels.width));
    const cv::Mat a = greyOf(pixels, w, h);
    const cv::Mat b = greyOf(upright, w, h);
    cv::Mat rotated;
    cv::rotate(b, rotated, cv::ROTATE_180);
    qint64 white = 0, black = 0;
    for (int y = 0; y < pixels.height; ++y) {
        const uchar* row = pixels.row(y);
        for (int x = 0; x < pixels.width; ++x) {
            const uchar* p = row + x * pixels.channels;
            white += (p[0] == 255 && p[1] == 255 && p[2] == 255);
            black += (p[0] == 0 && p[1] == 0 && p[2] == 0);
        }
    }
    const double n = double(pixels.width) * pixels.height;
    const Tones tones = tonesOf(pixels);
    std::printf("  result: %dx%d, orientation %d, camera %s, exposure time kept %s, "
                "corr upright %.3f vs 180 deg %.3f, white %.2f %%, black %.2f %%, "
                "mean %.3f median %.3f 99th %.3f\n",
                pixels.width, pixels.height, out->orientation(),
                qPrintable(tiff.value(keys::TIFFModel).toString()),
                exif.contains(keys::ExifExposureTime) ? "yes" : "NO", correlation(a, b),
                correlation(a, rotated), 100.0 * white / n, 100.0 * black / n, tones.mean, tones.median,
                tones.p99);
}

struct StageClock {
    QElapsedTimer clock;
    double baseMiB = 0;
    double worstMiB = 0;
    void start() {
        baseMiB = residentMiB("VmRSS");
        worstMiB = 0;
        resetPeak();
        clock.start();
    }
    void stage(const char* name) {
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double peak = residentMiB("VmHWM");
        worstMiB = std::max(worstMiB, peak - baseMiB);
        std::printf("  %-8s %7.2f s   peak %7.0f MiB (+%.0f)\n", name, seconds, peak, peak - baseMiB);
        std::fflush(stdout);
        resetPeak();
        clock.restart();
    }
};

bool serialOutputs = false;
bool aligns = true;
bool comparesRoads = false;

// The pixels of one exposure (its stored size, from its properties).
double pixelsOf(const QString& file) {
    auto source = ImageSource::createWithPath(file);
    if (!source) return 0;
    const QVariantMap properties = source->properties();
    return properties.value(keys::PixelWidth).toDouble() * properties.value(keys::PixelHeight).toDouble();
}

// The console road: one batch job, set up as vorla-process sets it up, on a worker thread while this
// thread runs the event loop (the import's end and the job's hand-overs need it). Answers the JPEG
// written, empty when the job failed.
QString runConsoleRoad(const Bracket& bracket, const QString& outFolder, StageClock& clock) {
    VOBatchJob job;
    job.setSourcePaths(bracket.files, false);
    job.setMakesUniqueNames(false);
    job.setAutoAligns(aligns && bracket.files.size() > 1);
    job.setWritesDocumentWhenAlignmentFails(false);
    job.setPresetIndex(-1);
    job.setOutputSizing(3);
    job.setOutputFormat(0);
    job.setExtraOutputFormats({3});
    job.setOutputName(bracket.name + "_vorla");
    job.setOverlapsOutputs(!serialOutputs);
    // "dev+jpeg": the develop's base layer and the JPEG (while the OpenEXR file is written from the
    // merge, unless --serial); "exr": the wait for that write after the JPEG, or the whole write.
    job.setStepHandler([&](const QString& step) {
        clock.stage(step == "jpeg" ? "dev+jpeg" : qPrintable(step));
    });
    QThread* worker = QThread::create(
        [&] { job.processToOutputDirectory(outFolder, [] { QCoreApplication::quit(); }); });
    worker->start();
    QCoreApplication::exec();
    worker->wait();
    delete worker;
    if (job.flags() & VOBatchJob::AlignmentFailed) std::printf("  alignment failed: merged unaligned\n");
    if (job.flags() & VOBatchJob::RenderFailed) {
        std::printf("  WRITE FAILED: %s\n", qPrintable(job.outputError()));
        return {};
    }
    return job.outputImagePath();
}

// The application's road: the document imports the bracket (aligned as the console road aligns it),
// and its export renders the JPEG at full size on its render thread while this thread runs the event
// loop. Answers the JPEG written, empty when the export failed.
QString runExportRoad(const Bracket& bracket, const QString& outFolder) {
    VODocument document(true);
    document.addImagesWithPathsRunningEventLoop(bracket.files);
    if (document.matcher()->imageCount() < 1) return {};
    if (aligns && document.matcher()->imageCount() > 1) document.match();
    auto renderer = document.renderer();
    const QString path = outFolder + "/" + bracket.name + "_export.jpg";
    renderer->setOutputType(0);
    renderer->setOutputSizing(3);
    renderer->setOutputPath(path);
    const bool written = document.beginBlockingRendering();
    document.prepareForDeallocation();
    return written ? path : QString();
}

// The two JPEGs side by side: each one's tones and their largest and mean difference in levels.
void compareRoads(const QString& console, const QString& exported) {
    auto a = ImageSource::createWithPath(console);
    auto b = ImageSource::createWithPath(exported);
    if (!a || !b) {
        std::printf("  roads: cannot read back\n");
        return;
    }
    const PixelData p = a->image(), q = b->image();
    const Tones tp = tonesOf(p), tq = tonesOf(q);
    std::printf("  console road:  mean %.3f median %.3f 99th %.3f\n", tp.mean, tp.median, tp.p99);
    std::printf("  export road:   mean %.3f median %.3f 99th %.3f\n", tq.mean, tq.median, tq.p99);
    if (p.width != q.width || p.height != q.height) {
        std::printf("  roads: sizes differ\n");
        return;
    }
    int worst = 0;
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(p.row(y)[x * p.channels + c]) - int(q.row(y)[x * q.channels + c]));
                worst = std::max(worst, d);
                sum += d;
            }
    std::printf("  roads differ by at most %d levels, %.3f on average\n", worst,
                sum / (3.0 * p.width * p.height));
}

double runOurs(const Bracket& bracket, const QString& outFolder, double* bytesPerPixel) {
    std::printf("%s: Vorla (%lld exposures)\n", qPrintable(bracket.name), qlonglong(bracket.files.size()));
    QElapsedTimer total;
    total.start();
    StageClock clock;
    clock.start();
    const double pixels = pixelsOf(bracket.files.front());
    const QString jpeg = runConsoleRoad(bracket, outFolder, clock);
    const double seconds = total.nsecsElapsed() / 1e9;
    *bytesPerPixel = pixels > 0 ? clock.worstMiB * 1048576.0 / pixels : 0;
    std::printf("  total    %7.2f s   peak above start %.0f MiB = %.1f bytes per pixel of one exposure\n",
                seconds, clock.worstMiB, *bytesPerPixel);
    if (jpeg.isEmpty()) return -1;
    checkResult(jpeg, middleFirst(bracket.files).front());
    if (comparesRoads) {
        const QString exported = runExportRoad(bracket, outFolder);
        if (exported.isEmpty())
            std::printf("  export road: WRITE FAILED\n");
        else
            compareRoads(jpeg, exported);
    }
    return seconds;
}


// ---- Seven exposures ----

// A bracket of exposures `evs` (in EV from the middle exposure of `files`) made from the files: each
// from the file whose exposure time lies nearest, its linear light scaled by the difference (sRGB
// decoded, scaled, clipped, encoded), its EXIF exposure time set to match; written as JPEGs into
// `folder`. Empty when a file has no exposure time or cannot be read.
QStringList steppedBracket(const QStringList& files, const std::vector<double>& evs, const QString& folder) {
    struct Frame {
        PixelData pixels;
        QVariantMap properties;
        double seconds;
    };
    std::vector<Frame> frames;
    for (const QString& file : files) {
        auto source = ImageSource::createWithPath(file);
        if (!source) return {};
        Frame frame{source->image(), source->properties(), 0};
        frame.seconds =
            frame.properties.value(keys::ExifDictionary).toMap().value(keys::ExifExposureTime).toDouble();
        if (frame.pixels.isNull() || frame.pixels.sampleType != vorla::imageio::SampleType::UInt8 ||
            !(frame.seconds > 0))
            return {};
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) return {};
    std::vector<double> times;
    for (const Frame& f : frames) times.push_back(f.seconds);
    std::sort(times.begin(), times.end());
    const double middle = times[times.size() / 2];
    auto decode = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
    auto encode = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    QDir().mkpath(folder);
    QStringList out;
    for (size_t i = 0; i < evs.size(); ++i) {
        const double seconds = middle * std::exp2(evs[i]);
        const Frame* nearest = &frames.front();
        for (const Frame& f : frames)
            if (std::abs(std::log2(seconds / f.seconds)) < std::abs(std::log2(seconds / nearest->seconds)))
                nearest = &f;
        const double gain = seconds / nearest->seconds;
        uchar table[256];
        for (int v = 0; v < 256; ++v)
            table[v] = uchar(std::lround(255.0 * encode(std::min(1.0, decode(v / 255.0) * gain))));
        PixelData pixels = nearest->pixels;
        pixels.data.detach();
        for (int y = 0; y < pixels.height; ++y) {
            uchar* row = pixels.mutableRow(y);
            for (int x = 0; x < pixels.width * pixels.channels; ++x)
                if (pixels.channels != 4 || x % 4 != 3) row[x] = table[row[x]];
        }
        QVariantMap properties = nearest->properties;
        QVariantMap exif = properties.value(keys::ExifDictionary).toMap();
        exif.insert(keys::ExifExposureTime, seconds);
        properties.insert(keys::ExifDictionary, exif);
        properties.insert(keys::LossyCompressionQuality, 0.92);
        const QString path = QStringLiteral("%1/step_%2.jpg").arg(folder).arg(i);
        auto destination = vorla::imageio::ImageDestination::createWithPath(path, "public.jpeg");
        if (!destination) return {};
        destination->addImage(pixels, properties);
        if (!destination->finalize()) return {};
        out << path;
    }
    return out;
}

// The merge stage alone (the full-size merge baked, after load and alignment), in seconds.
double mergeStageSeconds(const QStringList& files) {
    VODocument document(true);
    auto renderer = document.renderer();
    document.addImagesWithPathsRunningEventLoop(files);
    if (document.matcher()->imageCount() != files.size()) return -1;
    renderer->setHasImageAlignment(document.matcher()->match());
    QElapsedTimer clock;
    clock.start();
    renderer->prepareMergedImage();
    return clock.nsecsElapsed() / 1e9;
}

// The merge stage of three, five and seven of the seven exposures side by side (medians of
// `rounds` runs, taken in turn so that the machine's load falls alike on each).
void mergeScaling(const QStringList& seven, int rounds) {
    const QStringList three{seven[1], seven[3], seven[5]};
    const QStringList five{seven[1], seven[2], seven[3], seven[4], seven[5]};
    std::vector<double> t3, t5, t7;
    for (int r = 0; r < rounds; ++r) {
        t3.push_back(mergeStageSeconds(three));
        t5.push_back(mergeStageSeconds(five));
        t7.push_back(mergeStageSeconds(seven));
    }
    const double m3 = percentile(t3, 0.5), m5 = percentile(t5, 0.5), m7 = percentile(t7, 0.5);
    std::printf("merge stage, median of %d (EV -2/0/+2, -2..+2, -3..+3 in 1 EV steps):\n", rounds);
    std::printf("  3 exposures %6.2f s\n  5 exposures %6.2f s = %.2f x three\n"
                "  7 exposures %6.2f s = %.2f x three (target <= 2.7)\n\n",
                m3, m5, m3 > 0 ? m5 / m3 : 0, m7, m3 > 0 ? m7 / m3 : 0);
}


// ---- Merge quality on the synthetic bracket ----

struct Floats {
    int width = 0, height = 0;
    std::vector<float> rgb; // 3 a pixel, top row first
};

Floats floatsOf(const PixelData& p) {
    Floats f;
    f.width = p.width;
    f.height = p.height;
    f.rgb.resize(size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                f.rgb[(size_t(y) * p.width + x) * 3 + c] = p.sample(x, y, std::min(c, p.channels - 1));
    return f;
}

double luminance(const float* p) {
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

// Median |log2(s * L / Lgt)| over the mask, s the median ratio (the best global scale in log terms).
double medianErrorEV(const Floats& merged, const Floats& truth, const std::vector<bool>& mask) {
    std::vector<double> logs;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i]) continue;
        const double a = luminance(&merged.rgb[i * 3]), b = luminance(&truth.rgb[i * 3]);
        if (a > 0 && b > 0) logs.push_back(std::log2(a / b));
    }
    if (logs.empty()) return NAN;
    std::vector<double> sorted = logs;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double offset = sorted[sorted.size() / 2];
    for (double& v : logs)
        v = std::abs(v - offset);
    std::nth_element(logs.begin(), logs.begin() + logs.size() / 2, logs.end());
    return logs[logs.size() / 2];
}

void mergeQuality(const QString& testdata) {
    const QString folder = testdata + "/synthetic_from_exr";
    const QString truthPath = testdata + "/openexr_radiance/StillLife.exr";
    const QStringList files = QDir(folder).entryList({"stilllife_*.jpg"}, QDir::Files, QDir::Name);
    if (files.size() < 2 || !QFileInfo::exists(truthPath)) {
        std::printf("merge quality: synthetic bracket absent\n");
        return;
    }
    auto truthSource = ImageSource::createWithPath(truthPath);
    if (!truthSource) return;
    const Floats truth = floatsOf(truthSource->image());

    std::vector<PixelData> frames;
    QStringList paths;
    for (const QString& f : files) {
        paths << folder + "/" + f;
        frames.push_back(ImageSource::createWithPath(paths.back())->image());
    }
    const int w = frames.front().width, h = frames.front().height;
    if (truth.width != w || truth.height != h) {
        std::printf("merge quality: ground truth size differs\n");
        return;
    }
    // Pixels unclipped and non-black in at least one frame.
    std::vector<bool> mask(size_t(w) * h, false);
    for (const PixelData& p : frames)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uchar* q = p.row(y) + x * p.channels;
                const int m = std::max({q[0], q[1], q[2]});
                if (m > 0 && m < 255) mask[size_t(y) * w + x] = true;
            }

    // Ours: the linear merge, without alignment (the bracket is registered by construction).
    {
        VODocument document(true);
        document.addImagesWithPathsRunningEventLoop(paths);
        auto renderer = document.renderer();
        renderer->setHasImageAlignment(false);
        const vorla::CIImage merged = renderer->mergedImage();
        auto context = vorla::CIContext::context();
        PixelData out = PixelData::allocate(w, h, 4, vorla::imageio::SampleType::Float32);
        if (context && !merged.isNull() &&
            context->render(merged, out.data.data(), out.bytesPerRow, vorla::Rect(0, 0, w, h),
                            vorla::kCIFormatRGBAf, vorla::ColorSpace::genericLinearRGB()))
            std::printf("merge quality (median luminance error, EV): Vorla %.3f\n",
                        medianErrorEV(floatsOf(out), truth, mask));
        else
            std::printf("merge quality: our merge could not be rendered\n");
    }
#ifdef VORLA_BENCH_HAS_OPENCV_PHOTO
    std::vector<cv::Mat> images;
    std::vector<float> times;
    for (size_t i = 0; i < frames.size(); ++i) {
        const PixelData& p = frames[i];
        cv::Mat m(p.height, p.width, CV_8UC(p.channels), const_cast<char*>(p.data.constData()),
                  size_t(p.bytesPerRow));
        cv::Mat rgb;
        if (p.channels == 4)
            cv::cvtColor(m, rgb, cv::COLOR_RGBA2RGB);
        else
            rgb = m.clone();
        images.push_back(rgb);
        auto source = ImageSource::createWithPath(paths[int(i)]);
        times.push_back(
            source->properties().value(keys::ExifDictionary).toMap().value(keys::ExifExposureTime).toFloat());
    }
    cv::Mat response, hdr;
    cv::createCalibrateDebevec()->process(images, response, times);
    cv::createMergeDebevec()->process(images, hdr, times, response);
    Floats theirs;
    theirs.width = w;
    theirs.height = h;
    theirs.rgb.assign(reinterpret_cast<const float*>(hdr.data),
                      reinterpret_cast<const float*>(hdr.data) + size_t(w) * h * 3);
    std::printf("merge quality (median luminance error, EV): OpenCV Debevec %.3f\n",
                medianErrorEV(theirs, truth, mask));
#else
    std::printf("merge quality: OpenCV photo module absent, no Debevec comparison\n");
#endif
}

} // namespace

int main(int argc, char** argv) {
    // As the processor does; the peers, started from here, run with the same allocator setting.
    vorla::restartWithLargeHeapPages(argv);
    vorla::mapLargeBuffersSeparately();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool peers = !args.contains("--no-peers");
    const bool big = !args.contains("--no-24mp");
    serialOutputs = args.contains("--serial");
    aligns = !args.contains("--no-align");
    comparesRoads = args.contains("--roads");
    QTemporaryDir temporary;
    QString outFolder = temporary.path();
    const int keep = int(args.indexOf("--keep"));
    if (keep > 0 && keep + 1 < args.size()) {
        outFolder = args[keep + 1];
        QDir().mkpath(outFolder);
    }
    const QString testdata = QStringLiteral(VORLA_BENCH_TESTDATA_DIR);
    const int only = int(args.indexOf("--only"));
    const QString onlyName = only > 0 && only + 1 < args.size() ? args[only + 1] : QString();

    std::vector<Bracket> brackets;
    brackets.push_back(
        {"kebun", imagesIn(QStringLiteral(VORLA_BENCH_SOURCE_DIR "/samples/kebun_samsung_note9"))});
    const QStringList stlouis = imagesIn(testdata + "/stlouis_canon_s3is");
    if (!stlouis.isEmpty()) brackets.push_back({"stlouis", stlouis});
    // Seven exposures, EV -3 .. +3 from the sample's middle exposure, made from its three frames.
    QStringList seven;
    if (onlyName.isEmpty() || onlyName == "kebun7") {
        seven = steppedBracket(brackets.front().files, {-3, -2, -1, 0, 1, 2, 3}, outFolder + "/kebun7");
        if (seven.size() == 7)
            brackets.push_back({"kebun7", seven});
        else
            std::printf("kebun7: the seven-exposure bracket could not be made\n");
    }
    if (big && (onlyName.isEmpty() || onlyName == "kebun24mp")) {
        const QStringList enlarged = enlargedBracket(brackets.front().files, 6000, 4000, outFolder);
        if (!enlarged.isEmpty()) brackets.push_back({"kebun24mp", enlarged});
    }

    for (const Bracket& bracket : brackets) {
        if (!onlyName.isEmpty() && bracket.name != onlyName) continue;
        double bytesPerPixel = 0;
        const double ours = runOurs(bracket, outFolder, &bytesPerPixel);
        if (peers) {
            const double best = runPeers(bracket, outFolder).best();
            if (ours > 0 && best > 0)
                std::printf("  speed: faster peer %.2f s / Vorla %.2f s = %.1fx (target >= 5x)\n", best, ours,
                            best / ours);
        }
        std::printf("  memory: %.1f bytes per pixel (target <= 48)\n\n", bytesPerPixel);
    }
    if (seven.size() == 7 && !args.contains("--no-scaling")) mergeScaling(seven, 5);
    if (!args.contains("--no-quality")) mergeQuality(testdata);
    if (keep > 0) std::printf("files kept in %s\n", qPrintable(outFolder));
    return 0;
}
