// Undistortion of a 12-megapixel photograph: the middle exposure of the kebun bracket (4032 x 3024,
// 8-bit sRGB) resampled through a barrel model (k1 = -0.1, k2 = 0.02, principal point at the centre,
// focal length the image width) by JXUndistortFilter on the engine, from the 8-bit source into an 8-bit
// result in memory, and by OpenCV (cv::initUndistortRectifyMap + cv::remap, bilinear, the same model in
// OpenCV's convention: rows down, pixel centres on whole numbers), map creation included. Both write
// black/transparent where the model reads outside the photograph.
//
// Runs rounds back to back, each timing the filter, OpenCV and the engine's render of the same photograph
// without the filter (its fixed cost of colour conversion and read-back), and prints the median times, the
// median of the per-round ratios (the machine may be shared: a ratio compares runs made under one load),
// the peak resident memory of one run of each (VmHWM, reset before the run; the source and result
// buffers are already resident), and the mean and maximum difference (in 8-bit steps) of the two
// results 16 pixels away from the borders. The photograph is uploaded once before the rounds, as an
// open document holds it.
// Run by hand: build/bin/undistort [photo.jpg [rounds]]

#include "BenchClock.h"
#include "JXCameraDistortion.h"
#include "JXUndistortFilter.h"

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"
#include "platform/imageio/ImageSource.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QCoreApplication>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using vorla::bench::now;
using vorla::bench::peakMiB;
using vorla::bench::resetPeak;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral(VORLA_BENCH_TESTDATA_DIR "/kebun_samsung_note9/7.jpg");
    const auto source = vorla::imageio::ImageSource::createWithPath(path);
    if (!source) {
        std::printf("cannot read %s\n", qPrintable(path));
        return 1;
    }
    const vorla::imageio::PixelData pixels = source->image();
    if (pixels.isNull() || pixels.channels != 3 || pixels.sampleType != vorla::imageio::SampleType::UInt8) {
        std::printf("%s: not an 8-bit RGB photograph\n", qPrintable(path));
        return 1;
    }
    const int W = pixels.width, H = pixels.height;
    auto ctx = vorla::CIContext::context();
    if (!ctx) {
        std::printf("no engine context (no EGL display)\n");
        return 1;
    }
    std::printf("renderer: %s\n", qPrintable(vorla::CIContext::rendererDescription()));
    std::printf("photograph: %s, %d x %d, 8-bit RGB\n", qPrintable(path), W, H);

    // The model in the engine's image space (y up, pixel centres at .5).
    const double k1 = -0.1, k2 = 0.02, focal = W;
    const JXCameraDistortion model(k1, k2, 0, 0, W * 0.5, H * 0.5, focal, focal, W, H);
    cv::Mat ours(H, W, CV_8UC3), theirs(H, W, CV_8UC3), plain(H, W, CV_8UC3);

    // --- Engine ---
    const vorla::CIImage input = vorla::CIImage::imageWithBitmapData(
        pixels.data, pixels.bytesPerRow, W, H, vorla::kCIFormatRGB8, vorla::ColorSpace::genericRGB());
    JXUndistortFilter filter;
    filter.setInputImage(input);
    filter.setParametersFromCameraDistortion(model);
    const vorla::CIImage output = filter.outputImage();
    if (output.isNull()) {
        std::printf("no filter output (kernel missing?)\n");
        return 1;
    }
    // Rows down and centres on whole numbers: cx' = cx - 0.5, cy' = (H - cy) - 0.5 (p1 would change sign).
    const cv::Mat src(H, W, CV_8UC3, const_cast<char*>(pixels.data.constData()), size_t(pixels.bytesPerRow));
    const cv::Matx33d K(focal, 0, W * 0.5 - 0.5, 0, focal, H - H * 0.5 - 0.5, 0, 0, 1);
    const cv::Mat dist = (cv::Mat_<double>(1, 4) << k1, k2, 0, 0);

    const auto renderOurs = [&] {
        JXUndistortFilter f;
        f.setInputImage(input);
        f.setParametersFromCameraDistortion(model);
        return ctx->render(f.outputImage(), ours.data, qsizetype(ours.step), vorla::Rect(0, 0, W, H),
                           vorla::kCIFormatRGB8, vorla::ColorSpace::genericRGB());
    };
    const auto renderPlain = [&] {
        return ctx->render(input, plain.data, qsizetype(plain.step), vorla::Rect(0, 0, W, H),
                           vorla::kCIFormatRGB8, vorla::ColorSpace::genericRGB());
    };
    const auto renderTheirs = [&] {
        cv::Mat map1, map2;
        cv::initUndistortRectifyMap(K, dist, cv::noArray(), K, cv::Size(W, H), CV_16SC2, map1, map2);
        cv::remap(src, theirs, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    };
    // Wall time of a job, and the processor time of all the process's threads during it (the work
    // done, which a loaded machine stretches less than the wall time).
    const auto cpuNow = vorla::bench::processCpuSeconds;
    const auto timed = [&](const auto& job, std::vector<double>& cpu) {
        const double t0 = now(), c0 = cpuNow();
        job();
        cpu.push_back(cpuNow() - c0);
        return now() - t0;
    };

    // Warm-up: compiles the programs and uploads the photograph once, as an open document would have.
    ctx->render(output, ours.data, qsizetype(ours.step), vorla::Rect(0, 0, 256, 256), vorla::kCIFormatRGB8,
                vorla::ColorSpace::genericRGB());
    renderPlain();
    renderTheirs();

    // Peak memory of one run of each, measured apart.
    resetPeak();
    const double oursBase = peakMiB();
    if (!renderOurs()) {
        std::printf("render failed\n");
        return 1;
    }
    const double oursPeak = peakMiB();
    resetPeak();
    const double theirsBase = peakMiB();
    renderTheirs();
    const double theirsPeak = peakMiB();

    // Rounds back to back, each timing all three jobs, so that the ratios compare runs made under the
    // same load of the machine.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::vector<double> oursTimes, theirsTimes, plainTimes, ratios, plainRatios, oursCpu, theirsCpu, plainCpu;
    for (int i = 0; i < rounds; ++i) {
        const double a = timed(renderOurs, oursCpu);
        const double b = timed(renderTheirs, theirsCpu);
        const double c = timed(renderPlain, plainCpu);
        oursTimes.push_back(a);
        theirsTimes.push_back(b);
        plainTimes.push_back(c);
        ratios.push_back(a / b);
        plainRatios.push_back(c / b);
    }
    const auto median = [](const std::vector<double>& v) { return vorla::bench::percentile(v, 0.5); };

    // --- Difference, 16 pixels in from the borders ---
    const int m = 16;
    double sum = 0;
    int worst = 0;
    size_t count = 0;
    for (int y = m; y < H - m; ++y) {
        const uchar* a = ours.ptr(y);
        const uchar* b = theirs.ptr(y);
        for (int x = m * 3; x < (W - m) * 3; ++x) {
            const int d = std::abs(int(a[x]) - int(b[x]));
            sum += d;
            worst = std::max(worst, d);
            ++count;
        }
    }
    std::printf("rounds: %d (medians; ratios taken within each round)\n", rounds);
    std::printf("JXUndistortFilter: %.3f s (processor %.3f s), peak resident %.0f MiB (%.0f MiB at the start)\n",
                median(oursTimes), median(oursCpu), oursPeak, oursBase);
    std::printf("OpenCV map + remap: %.3f s (processor %.3f s), peak resident %.0f MiB (%.0f MiB at the start)\n",
                median(theirsTimes), median(theirsCpu), theirsPeak, theirsBase);
    std::printf("engine render of the photograph without the filter: %.3f s (processor %.3f s; %.2f times OpenCV)\n",
                median(plainTimes), median(plainCpu), median(plainRatios));
    std::printf("time ratio (ours / OpenCV): %.2f (target <= 1.5; lowest %.2f, highest %.2f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("difference 16 px in from the borders: mean %.3f / 255 (target <= 1), max %d / 255\n",
                sum / double(count), worst);
    return 0;
}
