// Speed and accuracy of the bilateral grid.
// Run by hand: build-*/bin/bilateral (or the folder's own output) [--benchmark_filter=...].
//
// BM_BilateralGrid24MP     the grid on a 6000 x 4000 float RGBA buffer of a high-dynamic-range grey
//                          signal, gamma-encoded as the engine filter hands it over (sigmas 16, 0.1);
//                          counter peak_rss_MiB is the process's peak resident memory.
// BM_BilateralFilter24MP   the whole engine filter (grey, gamma, render, grid, back) on the same
//                          signal; skipped without an OpenGL context.
// BM_BaseLayer12MP         the engine filter as the renderer's base layer runs it: a 4032 x 3024
//                          half-float RGBA merge in memory (encoded on the CPU, no engine render);
//                          counter cpu_s is the process's CPU time per iteration (all threads).
// BM_GammaPowers           the filter's gamma powers (Image_filter::signedPowers) on 12 million values
//                          on one thread; BM_GammaPowersStd the same with std::pow value by value.
// BM_BilateralAccuracy     the grid against an exact bilateral filter of the same sigmas
//                          (cv::bilateralFilter on float data) on a 600 x 400 copy; counters
//                          max_diff_pct and mean_diff_pct are percentages of the signal's range.

#include "Image_filter.h"
#include "LBF_Image4.h"
#include "QVBilateralFilter.h"

#include "bench/BenchClock.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <QFloat16>
#include <ctime>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A linear HDR scene: a sky gradient up to 60, a dark interior near 0.002, sharp window frames and
// some noise; w x h values.
std::vector<float> hdrScene(int w, int h) {
    std::vector<float> v(size_t(w) * h);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            float value;
            if (fx > 0.3f && fx < 0.7f && fy > 0.2f && fy < 0.6f)
                value = (int(fx * 40) % 4 == 0) ? 0.01f : 20.0f + 40.0f * fy; // window with frames
            else
                value = 0.002f + 0.3f * fx * fy; // interior
            v[size_t(y) * w + x] = std::max(0.0f, value * (1.0f + noise(rng)));
        }
    return v;
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::vector<float> encodedRGBA(const std::vector<float>& grey) {
    std::vector<float> px(grey.size() * 4, 0.0f);
    for (size_t i = 0; i < grey.size(); ++i)
        px[4 * i] = std::pow(grey[i], 1.0f / 2.2f);
    return px;
}

void BM_BilateralGrid24MP(benchmark::State& state) {
    const int W = 6000, H = 4000;
    const std::vector<float> source = encodedRGBA(hdrScene(W, H));
    std::vector<float> px;
    for (auto _ : state) {
        state.PauseTiming();
        px = source;
        state.ResumeTiming();
        LBF_Image4 image(W, H, px.data());
        Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(image, image, 16.0f, 0.1f, false, &image,
                                                              &image);
        benchmark::ClobberMemory();
    }
    state.counters["peak_rss_MiB"] = peakResidentMiB();
    state.counters["megapixels"] = double(W) * H / 1e6;
}
BENCHMARK(BM_BilateralGrid24MP)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BilateralFilter24MP(benchmark::State& state) {
    const auto context = vorla::CIContext::context();
    if (!context) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const int W = 6000, H = 4000;
    const std::vector<float> grey = hdrScene(W, H);
    QByteArray data(qsizetype(W) * H * 16, '\0');
    auto* px = reinterpret_cast<float*>(data.data());
    for (size_t i = 0; i < grey.size(); ++i) {
        px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = grey[i];
        px[4 * i + 3] = 1;
    }
    const vorla::CIImage input = vorla::CIImage::imageWithBitmapData(
        data, qsizetype(W) * 16, W, H, vorla::kCIFormatRGBAf, vorla::ColorSpace::genericLinearRGB());
    for (auto _ : state) {
        QVBilateralFilter filter;
        filter.setProcessingContext(context);
        filter.setInputImage(input);
        benchmark::DoNotOptimize(filter.outputImage());
    }
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_BilateralFilter24MP)->Unit(benchmark::kMillisecond)->Iterations(2);

using vorla::bench::processCpuSeconds;

void BM_BaseLayer12MP(benchmark::State& state) {
    const int W = 4032, H = 3024;
    const std::vector<float> grey = hdrScene(W, H);
    QByteArray data(qsizetype(W) * H * 8, '\0');
    auto* px = reinterpret_cast<qfloat16*>(data.data());
    for (size_t i = 0; i < grey.size(); ++i) {
        // A little colour, so that the luma is a real mix.
        px[4 * i] = qfloat16(grey[i] * 1.1f);
        px[4 * i + 1] = qfloat16(grey[i]);
        px[4 * i + 2] = qfloat16(grey[i] * 0.8f);
        px[4 * i + 3] = qfloat16(1.0f);
    }
    const vorla::CIImage input = vorla::CIImage::imageWithBitmapData(
        data, qsizetype(W) * 8, W, H, vorla::kCIFormatRGBAh, vorla::ColorSpace::genericLinearRGB(),
        vorla::CIAlphaMode::Skipped);
    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        QVBilateralFilter filter;
        filter.setInputImage(input);
        benchmark::DoNotOptimize(filter.outputImage());
        cpu += processCpuSeconds() - before;
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(BM_BaseLayer12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

std::vector<float> gammaValues() {
    std::vector<float> v(size_t(4032) * 3024);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 8.0f);
    for (float& x : v)
        x = u(rng) * u(rng);
    return v;
}

void BM_GammaPowers(benchmark::State& state) {
    const std::vector<float> source = gammaValues();
    std::vector<float> v = source;
    for (auto _ : state) {
        Image_filter::signedPowers(v.data(), v.size(), 1.0f / 2.2f);
        Image_filter::signedPowers(v.data(), v.size(), 2.2f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GammaPowers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GammaPowersStd(benchmark::State& state) {
    const std::vector<float> source = gammaValues();
    std::vector<float> v = source;
    for (auto _ : state) {
        for (float power : {1.0f / 2.2f, 2.2f})
            for (float& x : v)
                x = std::copysign(std::pow(std::fabs(x), power), x);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GammaPowersStd)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BilateralAccuracy(benchmark::State& state) {
    const int W = 6000, H = 4000, w = 600, h = 400;
    const std::vector<float> full = hdrScene(W, H);
    cv::Mat fullMat(H, W, CV_32F, const_cast<float*>(full.data())), small;
    cv::resize(fullMat, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::pow(small, 1.0 / 2.2, small);
    // The same sigmas at the reduced scale: the spatial sigma shrinks with the image.
    const float spatial = 16.0f * float(w) / float(W), value = 0.1f;
    double maxDiff = 0, meanDiff = 0, range = 0;
    for (auto _ : state) {
        std::vector<float> px(size_t(w) * h * 4, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[(size_t(y) * w + x) * 4] = small.at<float>(y, x);
        LBF_Image4 image(w, h, px.data());
        Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(image, image, spatial, value, false, &image,
                                                              &image);
        cv::Mat exact;
        cv::bilateralFilter(small, exact, -1, value, spatial, cv::BORDER_REPLICATE);
        double lo, hi;
        cv::minMaxLoc(small, &lo, &hi);
        range = hi - lo;
        maxDiff = meanDiff = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double d = std::abs(double(px[(size_t(y) * w + x) * 4]) - exact.at<float>(y, x));
                maxDiff = std::max(maxDiff, d);
                meanDiff += d;
            }
        meanDiff /= double(w) * h;
    }
    state.counters["max_diff_pct"] = 100.0 * maxDiff / range;
    state.counters["mean_diff_pct"] = 100.0 * meanDiff / range;
}
BENCHMARK(BM_BilateralAccuracy)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
