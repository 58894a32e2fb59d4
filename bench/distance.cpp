// Speed, memory and accuracy of the signed distance maps.
// Run by hand: build/bin/distance [width height] (default 6000 x 4000, 24 megapixels).
//
// The image is a page: dark text-like strokes on the left half and dark discs on the right half on a
// white ground, every edge pixel's grey its exact area coverage (axis-aligned strokes: the product of the
// overlaps; discs: the coverage integrated column by column), so the signed distance of the discs is known
// analytically. In one run it measures:
//   method 0..3      QVDistanceMapMaker with pixelLength 1 and stopLength 32 into a float destination,
//                    and method 3 into an 8-bit destination as well;
//   cv L2 precise    cv::distanceTransform(DIST_L2, DIST_MASK_PRECISE) of the image thresholded at 128,
//                    both sides, subtracted (bright minus dark);
//   cv L2 mask 5     the same with DIST_MASK_5.
// For each: the wall time, the memory used beyond the source and destination (each run in a child process
// of its own, whose high-water mark of resident memory is reset before the run), and, within 32 pixels of
// the discs' boundaries, the mean and maximum error against the analytic signed distance. Then the ratios
// the tiling and the grey levels are for.

#include "QVDistanceMapMaker.h"
#include "QVImageAdapter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kStop = 32.0f;

struct Disc {
    double cx, cy, r;
};

struct Page {
    int w = 0, h = 0;
    std::vector<unsigned char> grey; // 255 white ground, 0 ink
    std::vector<Disc> discs;
};

double overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// Area of the pixel [x, x + 1] x [y, y + 1] inside the disc, integrated over 64 columns.
double discCoverage(const Disc& d, int x, int y) {
    double area = 0;
    for (int i = 0; i < 64; ++i) {
        const double px = x + (i + 0.5) / 64.0, dx = px - d.cx;
        if (std::fabs(dx) >= d.r) continue;
        const double half = std::sqrt(d.r * d.r - dx * dx);
        area += overlap(d.cy - half, d.cy + half, y, y + 1.0) / 64.0;
    }
    return area;
}

Page makePage(int w, int h) {
    Page page;
    page.w = w;
    page.h = h;
    page.grey.assign(size_t(w) * size_t(h), 255);
    std::vector<float> ink(size_t(w) * size_t(h), 0.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Text: lines of glyph cells, each two or three strokes of 1.5 to 3.5 pixels at fractional positions.
    const int textRight = w / 2 - 100;
    for (double top = 40; top + 30 < h - 40; top += 42)
        for (double left = 40; left + 20 < textRight; left += 19 + 4 * unit(rng)) {
            if (unit(rng) < 0.15) {
                left += 12; // a space
                continue;
            }
            const int strokes = 2 + int(unit(rng) * 2);
            for (int s = 0; s < strokes; ++s) {
                const double t = 1.5 + 2.0 * unit(rng);
                double x0, x1, y0, y1;
                if (unit(rng) < 0.5) { // vertical
                    x0 = left + unit(rng) * 14;
                    x1 = x0 + t;
                    y0 = top + unit(rng) * 6;
                    y1 = top + 22 + unit(rng) * 6;
                } else { // horizontal
                    x0 = left + unit(rng) * 3;
                    x1 = left + 10 + unit(rng) * 6;
                    y0 = top + unit(rng) * 26;
                    y1 = y0 + t;
                }
                for (int y = int(y0); y <= int(y1) && y < h; ++y)
                    for (int x = int(x0); x <= int(x1) && x < w; ++x) {
                        const float c = float(overlap(x0, x1, x, x + 1.0) * overlap(y0, y1, y, y + 1.0));
                        float& v = ink[size_t(y) * size_t(w) + size_t(x)];
                        v = std::min(1.0f, v + c);
                    }
            }
        }
    // Discs on the right half, far enough apart that 32 pixels around each boundary see only that disc.
    for (double cy = 150; cy + 90 + 40 < h; cy += 250)
        for (double cx = w / 2 + 250; cx + 90 + 40 < w; cx += 250) {
            const Disc d{cx + unit(rng) * 10 - 5 + 0.37, cy + unit(rng) * 10 - 5 + 0.61, 20 + 70 * unit(rng)};
            page.discs.push_back(d);
            for (int y = int(d.cy - d.r) - 1; y <= int(d.cy + d.r) + 1; ++y)
                for (int x = int(d.cx - d.r) - 1; x <= int(d.cx + d.r) + 1; ++x) {
                    const double dist = std::hypot(x + 0.5 - d.cx, y + 0.5 - d.cy);
                    float c = dist < d.r - 1.0   ? 1.0f
                              : dist > d.r + 1.0 ? 0.0f
                                                 : float(discCoverage(d, x, y));
                    ink[size_t(y) * size_t(w) + size_t(x)] = c;
                }
        }
    for (size_t i = 0; i < ink.size(); ++i)
        page.grey[i] = static_cast<unsigned char>(std::lround(255.0 * (1.0 - ink[i])));
    return page;
}

long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct Errors {
    double mean = 0, max = 0;
    long count = 0;
};

// Errors within 32 pixels of the disc boundaries; value(x, y) reads the map.
Errors discErrors(const Page& page, const std::function<double(int, int)>& value) {
    Errors e;
    double sum = 0;
    for (const Disc& d : page.discs)
        for (int y = int(d.cy - d.r - 33); y <= int(d.cy + d.r + 33); ++y)
            for (int x = int(d.cx - d.r - 33); x <= int(d.cx + d.r + 33); ++x) {
                const double sd =
                    std::hypot(x + 0.5 - d.cx, y + 0.5 - d.cy) - d.r; // bright (outside) positive
                if (std::fabs(sd) > 32.0) continue;
                const double err = std::fabs(value(x, y) - sd);
                sum += err;
                e.max = std::max(e.max, err);
                ++e.count;
            }
    e.mean = e.count ? sum / double(e.count) : 0;
    return e;
}

struct Result {
    double seconds = 0, extraMiB = 0, meanError = 0, maxError = 0;
};

// Runs work in a child process: the figures come back through a pipe.
Result measure(const std::function<Result()>& work) {
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Result r = work();
        const ssize_t written = write(fds[1], &r, sizeof r);
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r;
    const ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != ssize_t(sizeof r)) std::printf("  (child failed)\n");
    return r;
}

template <typename F> Result timed(F&& run, const std::function<Errors()>& errors) {
    resetPeak();
    const long before = statusKiB("VmRSS:");
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    const long peak = statusKiB("VmHWM:");
    Result r;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.extraMiB = double(peak - before) / 1024.0;
    const Errors e = errors();
    r.meanError = e.mean;
    r.maxError = e.max;
    return r;
}

void print(const char* name, const Result& r) {
    std::printf("%-22s %9.3f s %10.1f MiB %12.4f %12.4f\n", name, r.seconds, r.extraMiB, r.meanError,
                r.maxError);
}

} // namespace

int main(int argc, char** argv) {
    const int w = argc > 2 ? std::atoi(argv[1]) : 6000, h = argc > 2 ? std::atoi(argv[2]) : 4000;
    if (w < 700 || h < 500) {
        std::fprintf(stderr, "usage: distance [width height], at least 700 x 500\n");
        return 2;
    }
    std::printf("distance maps of a %d x %d page (%.1f megapixels), stop %.0f, %ld processors online\n", w, h,
                double(w) * h / 1e6, double(kStop), sysconf(_SC_NPROCESSORS_ONLN));
    const Page page = makePage(w, h);
    std::printf("%zu discs; errors within 32 pixels of their boundaries\n", page.discs.size());
    auto source =
        QVImageAdapter::imageAdapterWithData(const_cast<unsigned char*>(page.grey.data()), std::uint64_t(w),
                                             std::uint64_t(h), std::uint64_t(w), 8, 1, kQVImageFormat_8LUM);
    auto floats = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(std::uint64_t(w), std::uint64_t(h), 0,
                                                                        32, 1, kQVImageFormat_32FLUM);
    auto bytes = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(std::uint64_t(w), std::uint64_t(h), 0,
                                                                       8, 1, kQVImageFormat_8LUM);
    std::memset(floats->imageData(), 0, size_t(floats->totalBytes()));
    std::memset(bytes->imageData(), 0, size_t(bytes->totalBytes()));
    const float* fv = static_cast<const float*>(floats->imageData());
    const unsigned char* bv = static_cast<const unsigned char*>(bytes->imageData());
    auto floatValue = [&](int x, int y) { return double(fv[size_t(y) * size_t(w) + size_t(x)]); };
    auto byteValue = [&](int x, int y) {
        return double(bv[size_t(y) * size_t(w) + size_t(x)]) / 255.0 * 2 * kStop - kStop;
    };

    std::printf("%-22s %11s %14s %12s %12s\n", "run", "wall", "beyond src+dst", "mean error", "max error");
    Result byMethod[4];
    for (int method = 0; method <= 3; ++method) {
        byMethod[method] = measure([&] {
            QVDistanceMapMaker maker;
            maker.setMethod(method);
            maker.setPixelLength(1);
            maker.setStopLength(kStop);
            return timed([&] { maker.processSourceAdapter(*source, *floats); },
                         [&] { return discErrors(page, floatValue); });
        });
        const std::string name = "method " + std::to_string(method) + " float";
        print(name.c_str(), byMethod[method]);
    }
    const Result tiledBytes = measure([&] {
        QVDistanceMapMaker maker;
        maker.setMethod(3);
        maker.setPixelLength(1);
        maker.setStopLength(kStop);
        return timed([&] { maker.processSourceAdapter(*source, *bytes); },
                     [&] { return discErrors(page, byteValue); });
    });
    print("method 3 8-bit", tiledBytes);

    Result opencv[2];
    const int masks[2] = {cv::DIST_MASK_PRECISE, cv::DIST_MASK_5};
    const char* names[2] = {"cv L2 precise", "cv L2 mask 5"};
    for (int i = 0; i < 2; ++i) {
        opencv[i] = measure([&] {
            const cv::Mat src(h, w, CV_8UC1, const_cast<unsigned char*>(page.grey.data()));
            cv::Mat dst(h, w, CV_32FC1, floats->imageData());
            return timed(
                [&] {
                    cv::Mat bright, dark, toDark, toBright;
                    cv::threshold(src, bright, 128, 255, cv::THRESH_BINARY);
                    cv::threshold(src, dark, 128, 255, cv::THRESH_BINARY_INV);
                    cv::distanceTransform(bright, toDark, cv::DIST_L2, masks[i]);
                    cv::distanceTransform(dark, toBright, cv::DIST_L2, masks[i]);
                    cv::subtract(toDark, toBright, dst);
                },
                [&] { return discErrors(page, floatValue); });
        });
        print(names[i], opencv[i]);
    }

    std::printf("\nmethod 2 time / method 3 time:            %6.2f  (target at least 4 on 8 cores)\n",
                byMethod[2].seconds / std::max(1e-9, byMethod[3].seconds));
    std::printf(
        "method 3 memory beyond source and dest:  %6.1f MiB float, %.1f MiB 8-bit  (target under 64)\n",
        byMethod[3].extraMiB, tiledBytes.extraMiB);
    std::printf("method 1 mean error / cv precise:        %6.3f  (target at most 0.5)\n",
                byMethod[1].meanError / std::max(1e-12, opencv[0].meanError));
    return 0;
}
