// Speed and quality of the document-scanning tools on one 12-megapixel page photograph.
// Run by hand: build/bin/page. Prints one line per stage: wall time, the process's peak resident
// memory after it, and the stage's quality figure.
//
// The photograph (4000 x 3000) has known truth: a light text page in perspective, wholly inside
// the frame, on a dark textured background, lit from the left and falling to 60 % at the right.
// Stages: the morphological background at reduction 2, the whites map (reduction 2), normalisation
// by the background, adaptive binarisation (local mean) of the normalised page, binarisation
// against the background, the blur test, both corner detectors; and for comparison Leptonica's
// pixBackgroundNormSimple and OpenCV's adaptiveThreshold (Gaussian, block 51, C 10).
// Quality: the paper's coefficient of variation after each normalisation (lower is flatter), each
// binarisation's agreement with the true text mask over the page, each corner type's worst error
// in pixels (and as a share of the page's diagonal).

#include "../tests/platform_detect/RenderedPages.h"

#include "JXBinarizeFilter.h"
#include "QVBackgroundFilter.h"
#include "QVBlurDetector.h"
#include "QVImageAdapter+CoreImage.h"
#include "QVNormalizeFilter.h"
#include "QVPageDetector.h"

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"

#include <QCoreApplication>

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int W = 4000, H = 3000;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double timed(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* stage, double seconds, const char* quality = "") {
    std::printf("%-44s %8.3f s  peak %7.0f MiB  %s\n", stage, seconds, peakMiB(), quality);
}

// Text lines of letters on the page (u, v in 0..1): strokes about 4 pixels wide at this size.
double ink(double u, double v) {
    if (u < 0.08 || u > 0.92 || v < 0.07 || v > 0.93) return 0;
    const double line = v / 0.03;
    const double inLine = line - std::floor(line);
    if (inLine > 0.42) return 0;
    const int cell = int(u * 120);
    if (cell % 7 == 6 || (int(line) * 5 + cell / 7) % 11 == 3) return 0; // word gaps, short lines
    const double inCell = u * 120 - cell;
    const bool stem = inCell < 0.25;
    const bool bar = inCell < 0.7 && ((cell % 3 == 0 && inLine < 0.07) || (cell % 3 == 1 && std::fabs(inLine - 0.2) < 0.035));
    return (stem || bar) ? 1.0 : 0.0;
}

struct Truth {
    std::vector<std::uint8_t> text;  // 1 on text
    std::vector<std::uint8_t> paper; // 1 on paper away from text and the page's edges
    std::vector<std::uint8_t> page;  // 1 inside the page (for the binarisation agreement)
};

Truth truthOf(const page_photo::Photo& p) {
    Truth t;
    t.text.assign(size_t(W) * H, 0);
    t.paper.assign(size_t(W) * H, 0);
    t.page.assign(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double inside = page_photo::inside(p.corners, x + 0.5, y + 0.5);
            if (inside < 2) continue;
            const size_t i = size_t(y) * W + x;
            t.page[i] = 1;
            double u, v;
            if (!page_photo::pageCoordinates(p.corners, x + 0.5, y + 0.5, u, v)) continue;
            t.text[i] = ink(u, v) > 0.5;
            // Paper: no ink within a few pixels (checked on a small neighbourhood in page units).
            bool clear = inside > 20;
            for (int k = -1; k <= 1 && clear; ++k)
                for (int j = -1; j <= 1 && clear; ++j) clear = ink(u + j * 0.004, v + k * 0.004) == 0;
            t.paper[i] = clear;
        }
    return t;
}

// Coefficient of variation of the luma of RGBA bytes over the paper.
double paperVariation(const std::uint8_t* rgba, int stride, const Truth& t) {
    double n = 0, s = 0, s2 = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!t.paper[size_t(y) * W + x]) continue;
            const std::uint8_t* px = rgba + size_t(y) * size_t(stride) + size_t(x) * 4;
            const double l = 0.3 * px[0] + 0.59 * px[1] + 0.11 * px[2];
            n += 1;
            s += l;
            s2 += l * l;
        }
    const double mean = s / n;
    return std::sqrt(std::max(0.0, s2 / n - mean * mean)) / mean;
}

// Agreement of a black-and-white picture (first byte of each `step`-byte pixel below 128 is black)
// with the text mask, over the page.
double agreement(const std::uint8_t* pixels, int stride, int step, const Truth& t) {
    double n = 0, same = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            if (!t.page[i]) continue;
            n += 1;
            same += ((pixels[size_t(y) * size_t(stride) + size_t(x) * size_t(step)] < 128) == (t.text[i] != 0));
        }
    return same / n;
}

// Pixels of the page wrongly black and wrongly white, as shares of the page.
std::pair<double, double> errors(const std::uint8_t* pixels, int stride, int step, const Truth& t) {
    double n = 0, black = 0, white = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            if (!t.page[i]) continue;
            n += 1;
            const bool isBlack = pixels[size_t(y) * size_t(stride) + size_t(x) * size_t(step)] < 128;
            black += isBlack && !t.text[i];
            white += !isBlack && t.text[i];
        }
    return {black / n, white / n};
}

QByteArray render(vorla::CIContext& ctx, const vorla::CIImage& image) {
    QByteArray out(qsizetype(W) * H * 4, '\0');
    if (!ctx.render(image, out.data(), W * 4, vorla::Rect(0, 0, W, H), vorla::kCIFormatRGBA8,
                    vorla::ColorSpace::genericRGB()))
        out.clear();
    return out;
}

const std::uint8_t* bytes(const QByteArray& a) {
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    page_photo::Look look;
    look.light = [](double f) { return 1.0 - 0.4 * f; };
    look.ink = ink;
    look.noise = 25;
    const std::array<page_photo::P, 4> corners = {{{1180, 330}, {2880, 420}, {3180, 2700}, {820, 2620}}};
    std::printf("rendering a %d x %d page photograph...\n", W, H);
    page_photo::Photo photo = page_photo::photograph(W, H, corners, look);
    {
        // A little optical softness, so strokes have grey edges as in a real photograph.
        cv::Mat pixels(H, W, CV_8UC4, photo.rgba.data());
        cv::GaussianBlur(pixels, pixels, cv::Size(0, 0), 1.2);
    }
    const Truth truth = truthOf(photo);
    const double diagonal = std::hypot(corners[2].x - corners[0].x, corners[2].y - corners[0].y);

    const auto ctx = vorla::CIContext::context();
    if (!ctx) {
        std::printf("no engine context: nothing measured\n");
        return 1;
    }
    const vorla::CIImage image = vorla::CIImage::imageWithBitmapData(photo.rgba, W * 4, W, H, vorla::kCIFormatRGBA8,
                                                                     vorla::ColorSpace::genericRGB());
    char quality[160];
    double pipeline = 0;

    // Morphological background at reduction 2, scaled back as the normalisation's reference.
    vorla::CIImage background;
    double t = timed([&] {
        QVBackgroundFilter f;
        f.setInputImage(image);
        f.setInputReduction(2);
        background = f.outputImage();
    });
    pipeline += t;
    report("background (mode 0, reduction 2)", t);

    t = timed([&] {
        QVBackgroundFilter f;
        f.setMode(QVBackgroundEstimationIlluminance);
        f.setInputImage(image);
        f.setInputReduction(2);
        (void)f.outputWhitesMap();
    });
    report("whites map (mode 1, reduction 2)", t);

    const vorla::CIImage reference = background.imageByApplyingTransform(vorla::AffineTransform::scale(2, 2));
    QByteArray normalised;
    vorla::CIImage normalisedImage;
    t = timed([&] {
        QVNormalizeFilter f;
        f.setInputImage(image);
        f.setInputReferenceImage(reference);
        normalisedImage = f.outputImage();
        normalised = render(*ctx, normalisedImage);
    });
    const double normalisationRender = t;
    std::snprintf(quality, sizeof quality, "paper CV %.4f (input %.4f)", paperVariation(bytes(normalised), W * 4, truth),
                  paperVariation(bytes(photo.rgba), W * 4, truth));
    report("normalisation (rendered)", t, quality);
    pipeline += timed([&] {
        QVNormalizeFilter f;
        f.setInputImage(image);
        f.setInputReferenceImage(reference);
        normalisedImage = f.outputImage();
    });

    // In the pipeline the normalised page is binarised without being rendered in between.
    QByteArray binary;
    t = timed([&] {
        JXAdaptiveBinarizeFilter f;
        f.setInputImage(normalisedImage);
        binary = render(*ctx, f.outputImage());
    });
    pipeline += t - normalisationRender;
    std::snprintf(quality, sizeof quality, "text agreement %.4f (wrongly black %.4f, white %.4f)",
                  agreement(bytes(binary), W * 4, 4, truth), errors(bytes(binary), W * 4, 4, truth).first,
                  errors(bytes(binary), W * 4, 4, truth).second);
    report("normalise + adaptive binarisation (rendered)", t, quality);

    // The same at a wider threshold, which also spares the grey rims just outside the strokes.
    t = timed([&] {
        JXAdaptiveBinarizeFilter f;
        f.setInputImage(normalisedImage);
        f.setInputThreshold(0.3);
        binary = render(*ctx, f.outputImage());
    });
    std::snprintf(quality, sizeof quality, "text agreement %.4f (wrongly black %.4f, white %.4f)",
                  agreement(bytes(binary), W * 4, 4, truth), errors(bytes(binary), W * 4, 4, truth).first,
                  errors(bytes(binary), W * 4, 4, truth).second);
    report("the same at threshold 0.3", t, quality);

    t = timed([&] {
        JXAdaptiveBinarizeFilter f;
        f.setInputImage(image);
        f.setInputBackground(reference);
        binary = render(*ctx, f.outputImage());
    });
    std::snprintf(quality, sizeof quality, "text agreement %.4f", agreement(bytes(binary), W * 4, 4, truth));
    report("adaptive binarisation against the background", t, quality);

    bool blurry = true;
    t = timed([&] { blurry = QVBlurDetector().isImageBlurry(image); });
    std::snprintf(quality, sizeof quality, "blurred: %s (truth: no)", blurry ? "yes" : "no");
    report("blur test", t, quality);
    // A picture without detail settles nothing early: every part of it is measured.
    const vorla::CIImage flat = vorla::CIImage::imageWithColor(vorla::CIColor(0.6, 0.6, 0.6, 1))
                                    .imageByCroppingToRect(vorla::Rect(0, 0, W, H));
    t = timed([&] { blurry = QVBlurDetector().isImageBlurry(flat); });
    std::snprintf(quality, sizeof quality, "blurred: %s (truth: yes)", blurry ? "yes" : "no");
    report("blur test, uniform picture of the same size", t, quality);

    const QVImageAdapterRef adapter = QVImageAdapter::imageAdapterWithBytes(photo.rgba, W, H, W * 4, 8, 4,
                                                                           kQVImageFormat_32RGBA);
    adapter->setColorspace(vorla::ColorSpace::genericRGB());
    for (const int type : {0, 1}) {
        vorla::Point found[4];
        bool ok = false;
        t = timed([&] { ok = QVPageDetector().detectPageCorners(found, type, 2, *adapter); });
        if (type == 0) pipeline += t;
        // Type 0 answers top-left first, clockwise; type 1 bottom-left first, counter-clockwise.
        const std::array<int, 4> order = type == 0 ? std::array<int, 4>{0, 1, 2, 3} : std::array<int, 4>{3, 2, 1, 0};
        double worst = 0;
        for (int i = 0; i < 4 && ok; ++i) {
            const page_photo::P truthCorner = corners[size_t(order[size_t(i)])];
            worst = std::max(worst, std::hypot(found[i].x - truthCorner.x, found[i].y - (H - truthCorner.y)));
        }
        if (ok)
            std::snprintf(quality, sizeof quality, "worst corner error %.1f px (%.2f %% of the page diagonal)", worst,
                          100 * worst / diagonal);
        else
            std::snprintf(quality, sizeof quality, "no page found");
        report(type == 0 ? "page corners, type 0 (precision 2)" : "page corners, type 1 (high accuracy)", t, quality);
    }
    std::printf("%-44s %8.3f s  (the binarised page rendered once)\n", "background -> normalise -> binarise -> corners",
                pipeline);

    // Peers on the same photograph.
    PIX* pix = pixCreate(W, H, 32);
    for (int y = 0; y < H; ++y) {
        l_uint32* line = pixGetData(pix) + size_t(y) * size_t(pixGetWpl(pix));
        const std::uint8_t* src = bytes(photo.rgba) + size_t(y) * W * 4;
        for (int x = 0; x < W; ++x)
            line[x] = (l_uint32(src[x * 4]) << 24) | (l_uint32(src[x * 4 + 1]) << 16) | (l_uint32(src[x * 4 + 2]) << 8);
    }
    PIX* normalisedPix = nullptr;
    t = timed([&] { normalisedPix = pixBackgroundNormSimple(pix, nullptr, nullptr); });
    if (normalisedPix) {
        QByteArray rgba(qsizetype(W) * H * 4, '\0');
        auto* out = reinterpret_cast<std::uint8_t*>(rgba.data());
        for (int y = 0; y < H; ++y) {
            const l_uint32* line = pixGetData(normalisedPix) + size_t(y) * size_t(pixGetWpl(normalisedPix));
            for (int x = 0; x < W; ++x) {
                std::uint8_t* px = out + (size_t(y) * W + x) * 4;
                px[0] = std::uint8_t(line[x] >> 24);
                px[1] = std::uint8_t(line[x] >> 16);
                px[2] = std::uint8_t(line[x] >> 8);
                px[3] = 255;
            }
        }
        std::snprintf(quality, sizeof quality, "paper CV %.4f", paperVariation(out, W * 4, truth));
        pixDestroy(&normalisedPix);
    } else {
        std::snprintf(quality, sizeof quality, "failed");
    }
    report("Leptonica pixBackgroundNormSimple", t, quality);
    pixDestroy(&pix);

    const cv::Mat rgbaMat(H, W, CV_8UC4, const_cast<char*>(photo.rgba.constData()));
    cv::Mat grey, thresholded;
    t = timed([&] {
        cv::cvtColor(rgbaMat, grey, cv::COLOR_RGBA2GRAY);
        cv::adaptiveThreshold(grey, thresholded, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 51, 10);
    });
    std::snprintf(quality, sizeof quality, "text agreement %.4f (wrongly black %.4f, white %.4f)",
                  agreement(thresholded.data, int(thresholded.step), 1, truth),
                  errors(thresholded.data, int(thresholded.step), 1, truth).first,
                  errors(thresholded.data, int(thresholded.step), 1, truth).second);
    report("OpenCV adaptiveThreshold (Gaussian, 51, 10)", t, quality);
    return 0;
}
