// Undistortion of a 12-megapixel photograph: the middle exposure of the kebun bracket (4032 x 3024,
// 8-bit sRGB) resampled through a barrel model (k1 = -0.1, k2 = 0.02, principal point at the centre,
// focal length the image width) by JXUndistortFilter on the engine, from the 8-bit source into an 8-bit
// result in memory, and by OpenCV (cv::initUndistortRectifyMap + cv::remap, bilinear, the same model in
// OpenCV's convention: rows down, pixel centres on whole numbers), map creation included. Both write
// black/transparent where the model reads outside the photograph.
//
// Prints the best of three wall times of each, the ratio, the engine's time for the same render without
// the filter (its fixed cost of upload, colour conversion and read-back), the peak resident memory of each
// phase (VmHWM, reset before the phase; the source and result buffers are already resident), and the mean and
// maximum difference (in 8-bit steps) of the two results 16 pixels away from the borders.
// Run by hand: build/bin/undistort [photo.jpg]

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
#include <fstream>
#include <string>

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
    cv::Mat ours(H, W, CV_8UC3), theirs(H, W, CV_8UC3);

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
    // Warm-up: compiles the program once.
    ctx->render(output, ours.data, qsizetype(ours.step), vorla::Rect(0, 0, 256, 256), vorla::kCIFormatRGB8,
                vorla::ColorSpace::genericRGB());
    resetPeak();
    const double oursBase = peakMiB();
    double oursBest = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = now();
        const vorla::CIImage fresh = [&] {
            JXUndistortFilter f;
            f.setInputImage(input);
            f.setParametersFromCameraDistortion(model);
            return f.outputImage();
        }();
        if (!ctx->render(fresh, ours.data, qsizetype(ours.step), vorla::Rect(0, 0, W, H),
                         vorla::kCIFormatRGB8, vorla::ColorSpace::genericRGB())) {
            std::printf("render failed\n");
            return 1;
        }
        oursBest = std::min(oursBest, now() - t0);
    }
    const double oursPeak = peakMiB();
    // The engine's own cost of the same render without the filter: upload, conversions, read-back.
    double plainBest = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = now();
        ctx->render(input, ours.data, qsizetype(ours.step), vorla::Rect(0, 0, W, H), vorla::kCIFormatRGB8,
                    vorla::ColorSpace::genericRGB());
        plainBest = std::min(plainBest, now() - t0);
    }
    // The result again, overwritten by the plain render.
    ctx->render(output, ours.data, qsizetype(ours.step), vorla::Rect(0, 0, W, H), vorla::kCIFormatRGB8,
                vorla::ColorSpace::genericRGB());

    // --- OpenCV ---
    const cv::Mat src(H, W, CV_8UC3, const_cast<char*>(pixels.data.constData()), size_t(pixels.bytesPerRow));
    // Rows down and centres on whole numbers: cx' = cx - 0.5, cy' = (H - cy) - 0.5 (p1 would change sign).
    const cv::Matx33d K(focal, 0, W * 0.5 - 0.5, 0, focal, H - H * 0.5 - 0.5, 0, 0, 1);
    const cv::Mat dist = (cv::Mat_<double>(1, 4) << k1, k2, 0, 0);
    resetPeak();
    const double theirsBase = peakMiB();
    double theirsBest = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = now();
        cv::Mat map1, map2;
        cv::initUndistortRectifyMap(K, dist, cv::noArray(), K, cv::Size(W, H), CV_16SC2, map1, map2);
        cv::remap(src, theirs, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        theirsBest = std::min(theirsBest, now() - t0);
    }
    const double theirsPeak = peakMiB();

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
    std::printf("JXUndistortFilter: %.3f s, peak resident %.0f MiB (%.0f MiB at the start)\n", oursBest,
                oursPeak, oursBase);
    std::printf("OpenCV map + remap: %.3f s, peak resident %.0f MiB (%.0f MiB at the start)\n", theirsBest,
                theirsPeak, theirsBase);
    std::printf("engine render of the photograph without the filter: %.3f s\n", plainBest);
    std::printf("time ratio (ours / OpenCV): %.2f (target <= 1.5)\n", oursBest / theirsBest);
    std::printf("difference 16 px in from the borders: mean %.3f / 255 (target <= 1), max %d / 255\n",
                sum / double(count), worst);
    return 0;
}
