/*
 * Estimates the page background of a scanned image in one of two modes chosen by setMode. In
 * detail-removal mode, a grey, reduced copy of the input goes to QVBackgroundProcessor. In
 * illuminance mode, the input is reduced and small dark detail is closed. findCandidates then
 * finds near-white patches in each 16 × 16 cell through Accumulator runs, and selectControlPoints
 * keeps at most one typical patch per cell. A thin-plate spline through their colours paints one
 * map pixel per cell. The last whites map is held in m_whitesMap and cleared when the mode or the
 * input image changes.
 */
#include "QVBackgroundFilter.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "QVBackgroundProcessor.h"
#include "QVImageAdapter+CoreImage.h"
#include "QVImageAdapter+OpenCV.h"
#include "QVThinPlateSpline.h"
#include "platform/core/Exception.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

using QVBackgroundFilterNS::Accumulator;
using QVBackgroundFilterNS::Candidate;

namespace {

const QString kMissingInput =
    QStringLiteral("self.inputImage == nil || self.inputKernelSize == nil || self.inputReduction == nil");

// Side of a cell in source pixels; the whites map has one pixel per cell, so a 1000 × 700 source
// gives a 63 × 44 map.
constexpr int kCell = 16;

// Luma and chroma of 8-bit R, G, B, computed in double and kept as floats.
void lumaChroma(const std::uint8_t* argb, float* out) {
    // Bytes are A, R, G, B, so index 0 (alpha) is skipped. Example: R, G, B = 255, 128, 0 give
    // luma ≈ 152.02 / 255 ≈ 0.596 and chroma 1.
    const double r = argb[1], g = argb[2], b = argb[3];
    out[0] = float((0.3 * r + 0.59 * g + 0.11 * b) / 255.0);
    out[1] = float((std::max({r, g, b}) - std::min({r, g, b})) / 255.0);
}

} // namespace

bool Accumulator::accumulate(const float* sample) {
    const double luma = sample[0], chroma = sample[1];
    // A run lasts while bright, nearly grey samples stay within 1/17 of the luma of the run's
    // first sample.
    const bool bright = luma > 0.15 && chroma < 0.3;
    if (bright && count == 0) {
        first = sample[0];
        ++count;
        return true;
    }
    if (bright && std::fabs(luma - double(first)) < 1.0 / 17.0) {
        ++count;
        return true;
    }
    // The sample that breaks a run is dropped, not used to start the next one: lumas 0.80, 0.82,
    // 0.90, 0.81 give counts 1, 2, 0, then a new run of 1 starting at 0.81.
    count = 0;
    return false;
}

QVBackgroundFilter::QVBackgroundFilter() : vorla::CIFilter(QStringLiteral("QVBackgroundFilter")) {
    declareInput(vorla::kCIInputImageKey, InputType::Image);
    declareInput(inputReductionKey(), InputType::Number, 1.0);
    declareInput(inputKernelSizeKey(), InputType::Number, 8.0);
    setDefaults();
}

QVBackgroundFilter::~QVBackgroundFilter() {
    invalidateOutputs();
}

QString QVBackgroundFilter::inputReductionKey() {
    return QStringLiteral("inputReduction");
}

QString QVBackgroundFilter::inputKernelSizeKey() {
    return QStringLiteral("inputKernelSize");
}

void QVBackgroundFilter::setMode(QVBackgroundEstimationMode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    invalidateOutputs();
}

bool QVBackgroundFilter::setValue(const QVariant& value, const QString& key) {
    if (key != vorla::kCIInputImageKey) return vorla::CIFilter::setValue(value, key);
    const vorla::CIImage before = inputImage();
    if (!vorla::CIFilter::setValue(value, key)) return false;
    // Only a different image clears the cache; setting the same image again, or a value the base
    // class rejects, keeps it.
    if (!(inputImage() == before)) invalidateOutputs();
    return true;
}

void QVBackgroundFilter::invalidateOutputs() {
    m_whitesMap = vorla::CIImage();
}

vorla::CIImage QVBackgroundFilter::reducedInput() const {
    const vorla::CIImage input = inputImage();
    if (input.isNull() || !valueForKey(inputReductionKey()).isValid()) return {};
    const vorla::Rect extent = input.extent();
    if (extent.isInfinite() || extent.isEmpty()) return {};
    const vorla::Size size = jx_bakingSize(input);
    const double reduction = numberValue(inputReductionKey());
    // The negated comparisons also reject NaN.
    if (!(reduction >= 1) || !(size.width >= 1) || !(size.height >= 1)) return {};
    const auto W = std::uint64_t(size.width), H = std::uint64_t(size.height);
    // The reduction is truncated to an integer and the sizes are divided as integers: W = 1000
    // with reduction 2.7 uses r = 2 and w = 500, while W = 3 with r = 4 gives 0 and a null image.
    const auto r = std::uint64_t(reduction);
    const std::uint64_t w = W / r, h = H / r;
    if (w == 0 || h == 0) return {};
    return input.imageByApplyingTransform(vorla::AffineTransform::scale(double(w) / double(W), double(h) / double(H)));
}

void QVBackgroundFilter::checkInputs() const {
    if (inputImage().isNull() || !valueForKey(inputKernelSizeKey()).isValid() ||
        !valueForKey(inputReductionKey()).isValid())
        vorla::Exception::raise(vorla::InvalidArgumentException, kMissingInput);
}

vorla::CIImage QVBackgroundFilter::outputImage() const {
    if (m_mode != QVBackgroundEstimationDetailRemoval)
        vorla::Exception::raise(vorla::InternalInconsistencyException,
                                QStringLiteral("self.mode != QVBackgroundEstimationDetailRemoval"));
    checkInputs();
    QVBackgroundProcessor processor;
    processor.kernelSize = long(numberValue(inputKernelSizeKey()));
    // Reduction is 1 because reducedInput has already shrunk the image.
    processor.reduction = 1;
    const QVImageAdapterRef grey =
        imageAdapterWithCIImage(reducedInput(), {{kQVImageAdapterForceGrayKey, true}});
    return ciImage(*processor.processSourceAdapter(*grey));
}

vorla::CIImage QVBackgroundFilter::outputWhitesMap() {
    if (m_mode != QVBackgroundEstimationIlluminance)
        vorla::Exception::raise(vorla::InternalInconsistencyException,
                                QStringLiteral("self.mode != QVBackgroundEstimationIlluminance"));
    // The map is recomputed on every call, so it follows the current inputs even though only mode
    // and image changes clear it.
    updateIlluminanceMaps();
    return m_whitesMap;
}

void QVBackgroundFilter::updateIlluminanceMaps() {
    // Only detail removal is refused here, while outputWhitesMap requires the illuminance mode
    // exactly.
    if (m_mode == QVBackgroundEstimationDetailRemoval)
        vorla::Exception::raise(vorla::InternalInconsistencyException,
                                QStringLiteral("self.mode == QVBackgroundEstimationDetailRemoval"));
    checkInputs();
    const QVImageAdapterRef source = imageAdapterWithCIImage(reducedInput());
    QVImageAdapterRef whites;
    getIlluminanceMapsForSource(*source, &whites);
    m_whitesMap = whites ? ciImage(*whites) : vorla::CIImage();
}

std::vector<std::vector<Candidate>> QVBackgroundFilter::findCandidates(const QVImageAdapter& source) {
    const int W = int(source.width()), H = int(source.height());
    const int columns = (W + kCell - 1) / kCell, rows = (H + kCell - 1) / kCell;
    const auto* base = static_cast<const std::uint8_t*>(source.imageData());
    const std::size_t bpr = source.bytesPerRow();
    const auto pixel = [&](int x, int y) { return base + std::size_t(y) * bpr + std::size_t(x) * 4; };

    std::vector<std::vector<Candidate>> cells(std::size_t(columns) * std::size_t(rows));
    float sample[2];
    for (int i = 0; i < rows; ++i) {
        const int hc = std::min(kCell, H - kCell * i);
        // y0 is row 8 of the cell, or the last row of a shorter bottom cell: H = 20 and i = 1 give
        // 16 + min(8, 3) = 19.
        const int y0 = kCell * i + std::min(8, H - kCell * i - 1);
        for (int c = 0; c < columns; ++c) {
            const int wc = std::min(kCell, W - kCell * c);
            std::vector<Candidate>& list = cells[std::size_t(i) * std::size_t(columns) + std::size_t(c)];
            Accumulator horizontal, vertical;
            for (int x = 0; x < wc; ++x) {
                lumaChroma(pixel(kCell * c + x, y0), sample);
                if (!horizontal.accumulate(sample) || horizontal.count != 5) continue;
                const int xc = kCell * c + x - 2;
                vertical.count = 0;
                // The vertical search covers rows 3 to 12 of the cell, so a cell of 3 rows or
                // fewer yields nothing. In a fully white 16 × 16 cell, horizontal runs end at x =
                // 4, 9, 14 and vertical runs at k = 7, 12, giving six candidates: x = 2, 7, 12 by
                // y = 5, 10.
                for (int k = std::min(hc, 3); k < std::min(hc, 13); ++k) {
                    lumaChroma(pixel(xc, kCell * i + k), sample);
                    if (!vertical.accumulate(sample) || vertical.count != 5) continue;
                    // The candidate is the middle of the vertical run of five, and its colour is
                    // read there too (not at the last pixel fed, k): the run's centre is the
                    // sample least likely to touch the detail around the patch.
                    const int yc = kCell * i + k - 2;
                    const std::uint8_t* p = pixel(xc, yc);
                    Candidate candidate;
                    candidate.red = float(p[1] / 255.0);
                    candidate.green = float(p[2] / 255.0);
                    candidate.blue = float(p[3] / 255.0);
                    float middle[2];
                    lumaChroma(p, middle);
                    candidate.luma = middle[0];
                    candidate.chroma = middle[1];
                    candidate.x = xc;
                    candidate.y = yc;
                    list.push_back(candidate);
                    // Resetting after each hit keeps runs disjoint, so further runs in the same
                    // column can add more candidates.
                    vertical.count = 0;
                }
                // The horizontal run restarts after each vertical search, whether or not the
                // search found anything.
                horizontal.count = 0;
            }
        }
    }
    return cells;
}

std::vector<Candidate> QVBackgroundFilter::selectControlPoints(const std::vector<std::vector<Candidate>>& cells) {
    // Page-wide statistics in double; the variance is clamped at 0 so a uniform page keeps its
    // candidates (mean(x^2) - mean(x)^2 can round below 0).
    double n = 0, sl = 0, sl2 = 0, sc = 0, sc2 = 0;
    for (const auto& list : cells)
        for (const Candidate& c : list) {
            n += 1;
            sl += c.luma;
            sl2 += double(c.luma) * c.luma;
            sc += c.chroma;
            sc2 += double(c.chroma) * c.chroma;
        }
    double meanLuma = 0, meanChroma = 0, sdLuma = 0, sdChroma = 0;
    if (n > 0) {
        meanLuma = sl / n;
        meanChroma = sc / n;
        sdLuma = std::sqrt(std::max(0.0, sl2 / n - meanLuma * meanLuma));
        sdChroma = std::sqrt(std::max(0.0, sc2 / n - meanChroma * meanChroma));
    }
    JXLogVerbose("Mean: Luma={} Chroma={}", QString::asprintf("%f", meanLuma), QString::asprintf("%f", meanChroma));
    JXLogVerbose("Stdev: Luma={} Chroma={}", QString::asprintf("%f", sdLuma), QString::asprintf("%f", sdChroma));

    std::vector<Candidate> selected;
    for (const auto& list : cells)
        for (const Candidate& c : list)
            if (std::fabs(c.luma - meanLuma) <= 2 * sdLuma + 1e-6 &&
                std::fabs(c.chroma - meanChroma) <= 2 * sdChroma + 1e-6) {
                selected.push_back(c);
                break;
            }
    if (selected.size() <= QVBackgroundFilterNS::kMaxWhitePoints) return selected;
    // A dense solve over every cell of a large page would run for hours: keep an even spread.
    const std::size_t step =
        (selected.size() + QVBackgroundFilterNS::kMaxWhitePoints - 1) / QVBackgroundFilterNS::kMaxWhitePoints;
    std::vector<Candidate> kept;
    for (std::size_t i = 0; i < selected.size(); i += step) kept.push_back(selected[i]);
    return kept;
}

void QVBackgroundFilter::getIlluminanceMapsForSource(QVImageAdapter& source, QVImageAdapterRef* whites,
                                                     std::size_t* controlPoints) {
    // Only 8-bit ARGB with four components and a non-zero size is accepted; anything else raises
    // with reason "1".
    if (source.format() != kQVImageFormat_32ARGB || source.bitsPerComponent() != 8 ||
        source.componentsPerPixel() != 4 || source.width() == 0 || source.height() == 0)
        vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("1"));
    const int W = int(source.width()), H = int(source.height());

    // Close small dark detail: 3 x 3 maximum, then minimum, each reading the whole previous result.
    {
        cv::Mat pixels = qv_cvMat(source);
        const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
        cv::Mat maximum, minimum;
        // cv::dilate and cv::erode act on every channel, alpha included.
        cv::dilate(pixels, maximum, square);
        cv::erode(maximum, minimum, square);
        minimum.copyTo(pixels);
    }

    const int mapWidth = (W + kCell - 1) / kCell, mapHeight = (H + kCell - 1) / kCell;
    QVImageAdapterRef map = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(
        std::uint64_t(mapWidth), std::uint64_t(mapHeight), std::uint64_t(mapWidth) * 4, 8, 4, kQVImageFormat_32RGBA);
    map->setColorspace(source.colorspace());

    const std::vector<Candidate> points = selectControlPoints(findCandidates(source));
    if (controlPoints) *controlPoints = points.size();

    auto* out = static_cast<std::uint8_t*>(map->imageData());
    if (points.empty()) {
        // With no points, every byte, alpha included, is 255: a white, opaque map.
        std::fill(out, out + std::size_t(mapWidth) * std::size_t(mapHeight) * 4, std::uint8_t(255));
    } else {
        std::unique_ptr<QVThinPlateSplineNS::ThinPlateSplineBase, void (*)(QVThinPlateSplineNS::ThinPlateSplineBase*)>
            spline(QVThinPlateSplineCreate(2), &QVThinPlateSplineDelete);
        for (const Candidate& c : points) {
            // Positions are in cell units (x / 16), and map pixel (l, k) is evaluated at (l, k),
            // that is at source pixel (16l, 16k).
            const float at[2] = {float(c.x) / kCell, float(c.y) / kCell};
            const float value[3] = {c.red * 255.0f, c.green * 255.0f, c.blue * 255.0f};
            QVThinPlateSplineAddPoint(spline.get(), at, value);
        }
        // With fewer than three points or a singular system the spline answers the mean colour.
        QVThinPlateSplineFit(spline.get(), 0.1f);
        for (int k = 0; k < mapHeight; ++k)
            for (int l = 0; l < mapWidth; ++l) {
                const float at[2] = {float(l), float(k)};
                float rgb[3];
                QVThinPlateSplineEvaluate(spline.get(), at, rgb);
                std::uint8_t* px = out + (std::size_t(k) * std::size_t(mapWidth) + std::size_t(l)) * 4;
                for (int c = 0; c < 3; ++c)
                    px[c] = std::isfinite(rgb[c]) ? std::uint8_t(std::clamp(rgb[c], 0.0f, 255.0f)) : std::uint8_t(255);
                px[3] = 255;
            }
    }
    // whites is written only after everything above succeeds; an exception leaves it untouched.
    if (whites) *whites = map;
}
