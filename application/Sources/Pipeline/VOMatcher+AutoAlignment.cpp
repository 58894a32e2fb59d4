// Automatic alignment: corner features of each exposure's preview are tracked into the next
// exposure (brought to the same brightness first), a robust homography is fitted to every
// neighbouring pair, the pair homographies are chained to the reference image, and four reference
// points are placed at the features nearest the reference image's corners.
#include "VOMatcher.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "QVSampledFunction.h"
#include "QVSampledFunctionMapFilter.h"
#include "VODocumentAbstraction.h"
#include "VOImage.h"
#include "VOImagePrivate.h"

#include "platform/image/ColorTransfer.h"

#include "platform/core/Exception.h"
#include "platform/graphics/BitmapImageRep.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMaxFeatures = 100;
constexpr double kDivisionEpsilon = 0.000001;
// A pair homography must be supported by at least this many inliers, and by half of the pairs.
constexpr int kMinInliers = 8;

struct Mapped {
    double x;
    double y;
};

Mapped applyHomography(const double* h, double x, double y) {
    const double X = h[0] * x + h[1] * y + h[2];
    const double Y = h[3] * x + h[4] * y + h[5];
    const double W = h[6] * x + h[7] * y + h[8];
    if (W > -kDivisionEpsilon && W < kDivisionEpsilon) return {X, Y};
    return {X / W, Y / W};
}

// An 8-bit grey rendering of a preview, with the OpenCV header laid over its pixels.
struct GrayRendering {
    std::shared_ptr<vorla::BitmapImageRep> rep;
    cv::Mat mat;
};

bool renderGray(const vorla::CIImage& image, int w, int h, GrayRendering& out) {
    if (image.isNull()) return false;
    const vorla::CIImage prepared = jx_imageWithSaturation(jx_blurredImageWithRadius(image, 1.0f), 0.0f);
    std::shared_ptr<vorla::BitmapImageRep> rep = jx_bakedGrayImageRep(prepared);
    if (!rep || rep->pixelsWide() != w || rep->pixelsHigh() != h || rep->bitsPerPixel() != 8 ||
        rep->samplesPerPixel() != 1 || rep->bytesPerRow() < w || !rep->bitmapData())
        return false;
    out.rep = rep;
    out.mat = cv::Mat(h, w, CV_8UC1, rep->bitmapData(), size_t(rep->bytesPerRow()));
    return true;
}

// The linear colour of an image's preview (CV_32FC3, top row first) computed on the CPU from its
// stored pixels, as the engine reads them; empty when the preview exists only as an engine image or a
// colour temperature other than the neutral one applies (then the engine renders it).
cv::Mat linearPreview(VOImage& image, int w, int h) {
    if (!vo_isNeutralTemperature(image.colorTemperature())) return {};
    return vo_linearOfPreviewPixels(image.loresPreviewPixels(), w, h);
}

// The grey rendering of a linear preview on the CPU, optionally mapped through a brightness
// transfer function first: the same steps as the engine's (each component mapped, luminance with
// Rec. 709 weights, a Gaussian blur of radius 1 with clamped edges, encoded with the sRGB curve in
// 8 bits). The luminance is taken before the blur: both are linear, so the order does not matter.
GrayRendering grayFromLinear(const cv::Mat& linear, const QVSampledFunction* transfer) {
    const float weights[3] = {0.2126f, 0.7152f, 0.0722f};
    cv::Mat luminance(linear.size(), CV_32FC1);
    const bool mapped = transfer && transfer->sampleCount() >= 2 && transfer->componentCount() >= 1;
    const bool perComponent = mapped && transfer->componentCount() >= 3;
    // The function's samples, interpolated here as evaluateAtAbscissa does (clamped to 0..1).
    const int n = mapped ? int(transfer->sampleCount()) : 0;
    std::vector<float> samples;
    if (mapped) {
        samples.resize(size_t(n) * 3);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                samples[size_t(c * n + i)] =
                    transfer->sample(std::uint64_t(i), perComponent ? std::uint64_t(c) : 0);
    }
    cv::parallel_for_(cv::Range(0, linear.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* in = linear.ptr<float>(y);
            float* out = luminance.ptr<float>(y);
            for (int x = 0; x < linear.cols; ++x) {
                float l = 0;
                for (int c = 0; c < 3; ++c) {
                    float v = in[x * 3 + c];
                    if (mapped) {
                        const float* t = &samples[size_t(c * n)];
                        const float u = std::clamp(v, 0.0f, 1.0f) * float(n - 1);
                        const int i = std::min(int(u), n - 2);
                        v = t[i] + (t[i + 1] - t[i]) * (u - float(i));
                    }
                    l += weights[c] * v;
                }
                out[x] = l;
            }
        }
    });
    cv::GaussianBlur(luminance, luminance, cv::Size(7, 7), 1.0, 1.0, cv::BORDER_REPLICATE);
    GrayRendering rendering;
    rendering.mat = cv::Mat(linear.size(), CV_8UC1);
    for (int y = 0; y < linear.rows; ++y) {
        const float* in = luminance.ptr<float>(y);
        uchar* out = rendering.mat.ptr<uchar>(y);
        for (int x = 0; x < linear.cols; ++x) {
            const double e = vorla::ColorTransfer::linearToSrgb(std::clamp(double(in[x]), 0.0, 1.0));
            out[x] = uchar(std::clamp(e, 0.0, 1.0) * 255.0 + 0.5);
        }
    }
    return rendering;
}

// The robust fit accepts pairs up to 3 pixels off, and a few poorly tracked features among them
// pull the fit away from the many precise ones. Refit by least squares on the inliers that lie
// close to the robust fit (within twice their median distance, at least half a pixel); the refit
// is kept only when it brings those pairs closer.
void refineOnCloseInliers(double* h, const std::vector<cv::Point2f>& source,
                          const std::vector<cv::Point2f>& destination,
                          const std::vector<unsigned char>& inliers) {
    std::vector<double> distances;
    for (size_t i = 0; i < source.size(); ++i) {
        if (!inliers[i]) continue;
        const Mapped m = applyHomography(h, source[i].x, source[i].y);
        distances.push_back(std::hypot(m.x - destination[i].x, m.y - destination[i].y));
    }
    if (distances.size() < 8) return;
    std::vector<double> sorted = distances;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double limit = std::max(0.5, 2.0 * sorted[sorted.size() / 2]);
    std::vector<cv::Point2f> a, b;
    for (size_t i = 0, k = 0; i < source.size(); ++i) {
        if (!inliers[i]) continue;
        if (distances[k++] <= limit) {
            a.push_back(source[i]);
            b.push_back(destination[i]);
        }
    }
    if (a.size() < 8) return;
    cv::Mat refit;
    try {
        refit = cv::findHomography(a, b, 0);
    } catch (const cv::Exception&) {
        return;
    }
    if (refit.empty()) return;
    refit.convertTo(refit, CV_64F);
    double r[9];
    for (int i = 0; i < 9; ++i) {
        r[i] = refit.at<double>(i / 3, i % 3);
        if (!std::isfinite(r[i])) return;
    }
    double before = 0, after = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const Mapped m0 = applyHomography(h, a[i].x, a[i].y);
        const Mapped m1 = applyHomography(r, a[i].x, a[i].y);
        before += std::hypot(m0.x - b[i].x, m0.y - b[i].y);
        after += std::hypot(m1.x - b[i].x, m1.y - b[i].y);
    }
    if (after <= before) std::copy(r, r + 9, h);
}

} // namespace

std::optional<JXMatrix3> vo_findHomography(int n, const VOFeaturePoint* a, const VOFeaturePoint* b,
                                           const unsigned char* status, float width, float height) {
    std::vector<cv::Point2f> source, destination;
    for (int i = 0; i < n; ++i) {
        if (!status[i]) continue;
        if (!std::isfinite(a[i].x) || !std::isfinite(a[i].y) || !std::isfinite(b[i].x) ||
            !std::isfinite(b[i].y))
            continue;
        source.emplace_back(a[i].x, a[i].y);
        destination.emplace_back(b[i].x, b[i].y);
    }
    if (source.size() < 4) return std::nullopt;

    cv::Mat homography;
    std::vector<unsigned char> inliers;
    try {
        homography = cv::findHomography(source, destination, cv::RANSAC, 3.0, inliers, 2000, 0.995);
    } catch (const cv::Exception& e) {
        JXLogWarning("homography estimation failed: {}", e.what());
        return std::nullopt;
    }
    if (homography.empty() || homography.rows != 3 || homography.cols != 3) return std::nullopt;
    homography.convertTo(homography, CV_64F);
    double h[9];
    for (int i = 0; i < 9; ++i) {
        h[i] = homography.at<double>(i / 3, i % 3);
        if (!std::isfinite(h[i])) return std::nullopt;
    }

    const int pairs = int(source.size());
    const int support =
        int(std::count_if(inliers.begin(), inliers.end(), [](unsigned char v) { return v != 0; }));
    if (support < kMinInliers || 2 * support < pairs) {
        JXLogWarning("homography supported by {} of {} tracked points: refused", support, pairs);
        return std::nullopt;
    }

    refineOnCloseInliers(h, source, destination, inliers);

    const double W = width, H = height;
    const Mapped centre = applyHomography(h, W / 2, H / 2);
    const double shift = std::hypot(centre.x - W / 2, centre.y - H / 2) / std::max(W, H);
    if (shift > 0.3) {
        JXLogVerbose("images are too far apart ({}%)", shift * 100);
        return std::nullopt;
    }

    const Mapped p0 = applyHomography(h, 0, 0);
    const Mapped p1 = applyHomography(h, W, 0);
    const Mapped p2 = applyHomography(h, 0, H);
    const float frameArea = width * height;
    const double ratio =
        std::fabs((p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y)) / double(frameArea);
    if (!(ratio >= 0.9 && ratio <= 1.1)) {
        JXLogVerbose("homography does not respect area criterion");
        return std::nullopt;
    }
    return JXMatrix3::matrixFrom(h);
}

bool vo_selectBestPoints(int n, const VOFeaturePoint* p, int* o, unsigned char* m, float width,
                         float height) {
    for (int k = 0; k < 4; ++k)
        o[k] = -1;
    const float minX = 0.1f * width, maxX = 0.9f * width;
    const float minY = 0.1f * height, maxY = 0.9f * height;
    const float cornersX[4] = {0, width, width, 0};
    const float cornersY[4] = {0, 0, height, height};
    for (int k = 0; k < 4; ++k) {
        double best = 0;
        for (int i = 0; i < n; ++i) {
            if (!(p[i].x > minX && p[i].x < maxX && p[i].y > minY && p[i].y < maxY)) continue;
            if (std::find(o, o + k, i) != o + k) continue;
            const double dx = double(p[i].x) - cornersX[k];
            const double dy = double(p[i].y) - cornersY[k];
            const double distance = dx * dx + dy * dy;
            if (o[k] == -1 || distance < best) {
                o[k] = i;
                best = distance;
            }
        }
    }
    for (int k = 0; k < 4; ++k)
        if (o[k] == -1) return false;
    for (int i = 0; i < n; ++i)
        m[i] = 0;
    for (int k = 0; k < 4; ++k)
        m[o[k]] = 1;

    auto notColinear = [&](int ia, int ib, int ic) {
        const double ux = double(p[ib].x) - p[ia].x, uy = double(p[ib].y) - p[ia].y;
        const double vx = double(p[ic].x) - p[ib].x, vy = double(p[ic].y) - p[ib].y;
        return std::fabs(ux * vy - uy * vx) > 0.1 * std::hypot(ux, uy) * std::hypot(vx, vy);
    };
    if (notColinear(o[0], o[1], o[2]) && notColinear(o[0], o[1], o[3]) && notColinear(o[0], o[2], o[3]) &&
        notColinear(o[1], o[2], o[3]))
        return true;
    JXLogVerbose("colinear");
    o[2] = -1;
    o[3] = -1;
    return true;
}

bool VOMatcher::match() {
    if (!_document || !_document->hasImages() || imageCount() < 2) return false;
    if (!referenceImage()) return false;
    const int count = int(imageCount());
    const int r = int(_referenceImageIndex);
    if (r < 0 || r >= count) return false;
    // Photographs whose file could not be read take no part: the others are aligned among
    // themselves, to the readable image nearest the reference image, which then stands for it.
    std::vector<int> usable;
    for (int i = 0; i < count; ++i)
        if (!_images[size_t(i)]->isUnreadable()) usable.push_back(i);
    if (usable.size() < 2) {
        JXLogWarning("cannot align fewer than two readable images ({} of {})", qint64(usable.size()), count);
        return false;
    }
    const int m = int(usable.size());
    int kr = 0; // the position in `usable` of the image that stands for the reference image
    for (int k = 1; k < m; ++k)
        if (std::abs(usable[size_t(k)] - r) < std::abs(usable[size_t(kr)] - r)) kr = k;
    const auto imageOf = [&](int k) -> VOImage& { return *_images[size_t(usable[size_t(k)])]; };

    const vorla::Rect extent = imageOf(kr).loresNativeExtent();
    const int w = int(extent.size.width);
    const int h = int(extent.size.height);
    JXLogVerbose("Match size : {} {}", w, h);
    if (w < 2 || h < 2) {
        JXLogWarning("cannot align images with a preview of {} x {} pixels", w, h);
        return false;
    }
    for (int k = 0; k < m; ++k) {
        const vorla::Size size = imageOf(k).loresNativeExtent().size;
        if (int(size.width) != w || int(size.height) != h) {
            JXLogWarning("cannot align images of different sizes ({} x {} and {} x {})", w, h, size.width,
                         size.height);
            return false;
        }
    }

    // Grey renderings G(k) and, for k > 0, B(k): image k brought to the brightness of image k - 1
    // (positions in `usable`).
    std::vector<GrayRendering> gray(static_cast<size_t>(m)), matched(static_cast<size_t>(m));
    try {
        for (int i = 0; i < m; ++i) {
            // Previews made from decoded pixels are rendered grey on the CPU; others by the engine.
            const cv::Mat linear = linearPreview(imageOf(i), w, h);
            if (!linear.empty()) {
                gray[size_t(i)] = grayFromLinear(linear, nullptr);
                if (i == 0) continue;
                std::shared_ptr<QVSampledFunction> transfer = imageOf(i).brightnessTransferFunctionToImage(imageOf(i - 1));
                if (!transfer)
                    JXLogWarning("no brightness transfer function from image {} to image {}", usable[size_t(i)],
                                 usable[size_t(i - 1)]);
                matched[size_t(i)] = grayFromLinear(linear, transfer.get());
                continue;
            }
            const vorla::CIImage preview = imageOf(i).loresNativeImage();
            if (!renderGray(preview, w, h, gray[size_t(i)])) {
                JXLogWarning("no grey rendering of image {} for alignment", usable[size_t(i)]);
                return false;
            }
            if (i == 0) continue;
            std::shared_ptr<QVSampledFunction> transfer = imageOf(i).brightnessTransferFunctionToImage(imageOf(i - 1));
            vorla::CIImage brightened = preview;
            if (transfer) {
                QVSampledFunctionMapFilter filter;
                filter.setInputImage(preview);
                filter.setMappingFunction(transfer);
                brightened = filter.outputImage();
            } else {
                JXLogWarning("no brightness transfer function from image {} to image {}", usable[size_t(i)],
                             usable[size_t(i - 1)]);
            }
            if (!renderGray(brightened, w, h, matched[size_t(i)])) {
                JXLogWarning("no brightness-matched rendering of image {} for alignment", usable[size_t(i)]);
                return false;
            }
        }
    } catch (const vorla::Exception& e) {
        JXLogWarning("alignment renderings failed: {} {}", e.name(), e.reason());
        return false;
    }

    const double minDistance = std::max(w, h) / 6.4 * 0.25;
    std::vector<JXMatrix3> forward(static_cast<size_t>(m)); // H(l): image l onto image l + 1 (in `usable`)
    PointList points;

    const auto detectCorners = [&](int l, std::vector<cv::Point2f>& corners) {
        try {
            cv::goodFeaturesToTrack(gray[size_t(l)].mat, corners, kMaxFeatures, 0.1, minDistance,
                                    cv::noArray(), 3, false, 0.04);
        } catch (const cv::Exception& e) {
            JXLogWarning("corner detection failed: {}", e.what());
            return false;
        }
        return true;
    };
    // The points: the features nearest the corners of the frame in the image that stands for the
    // reference image.
    const auto choosePoints = [&](const std::vector<VOFeaturePoint>& features) {
        int chosen[4];
        std::vector<unsigned char> mask(features.size() + 1);
        if (!vo_selectBestPoints(int(features.size()), features.data(), chosen, mask.data(), float(w), float(h))) {
            JXLogVerbose("Could not find a good frame of reference points in reference image -> failing...");
            return false;
        }
        for (int k = 0; k < 4; ++k) {
            if (chosen[k] == -1) continue;
            const VOFeaturePoint& f = features[size_t(chosen[k])];
            points.push_back(newPoint(double(f.x) / (w - 1), 1.0 - double(f.y) / (h - 1)));
        }
        return true;
    };
    const auto featuresOf = [](const std::vector<cv::Point2f>& corners) {
        std::vector<VOFeaturePoint> features(corners.size());
        for (size_t i = 0; i < corners.size(); ++i)
            features[i] = {corners[i].x, corners[i].y};
        return features;
    };

    for (int l = 0; l + 1 < m; ++l) {
        std::vector<cv::Point2f> corners, tracked;
        std::vector<unsigned char> status;
        std::vector<float> errors;
        if (!detectCorners(l, corners)) return false;
        const std::vector<VOFeaturePoint> features = featuresOf(corners);
        if (l == kr && !choosePoints(features)) return false;

        if (corners.size() < 4) {
            JXLogWarning("too few corners ({}) in image {} to align it", qint64(corners.size()), usable[size_t(l)]);
            return false;
        }
        try {
            cv::calcOpticalFlowPyrLK(
                gray[size_t(l)].mat, matched[size_t(l + 1)].mat, corners, tracked, status, errors,
                cv::Size(20, 20), 5,
                cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01f), 0);
        } catch (const cv::Exception& e) {
            JXLogWarning("feature tracking failed: {}", e.what());
            return false;
        }
        if (tracked.size() != corners.size() || status.size() != corners.size()) return false;
        std::vector<VOFeaturePoint> moved(tracked.size());
        for (size_t i = 0; i < tracked.size(); ++i)
            moved[i] = {tracked[i].x, tracked[i].y};
        std::optional<JXMatrix3> pair = vo_findHomography(int(features.size()), features.data(), moved.data(),
                                                          status.data(), float(w), float(h));
        if (!pair || !pair->inverseMatrix()) return false;
        forward[size_t(l)] = *pair;
    }
    // The last image stands for the reference image (the ones after it could not be read): its
    // features were not needed for tracking.
    if (kr == m - 1) {
        std::vector<cv::Point2f> corners;
        if (!detectCorners(kr, corners) || !choosePoints(featuresOf(corners))) return false;
    }

    // Maps from the reference image's positions to each image's positions.
    std::vector<JXMatrix3> maps(static_cast<size_t>(m));
    for (int i = kr - 1; i >= 0; --i) {
        std::optional<JXMatrix3> back = forward[size_t(i)].inverseMatrix(); // P(i)
        if (!back) {
            JXLogVerbose("Could not invert an homography to reference image -> failing...");
            return false;
        }
        maps[size_t(i)] = back->matrixByPostMultiplyingWith(maps[size_t(i + 1)]);
    }
    for (int i = kr + 1; i < m; ++i)
        maps[size_t(i)] = forward[size_t(i - 1)].matrixByPostMultiplyingWith(maps[size_t(i - 1)]);

    // Every point starts at its reference position in every image; the readable images other
    // than the one standing for the reference image take their mapped positions. An unreadable
    // image keeps the reference positions.
    for (int k = 0; k < m; ++k) {
        if (k == kr) continue;
        const int i = usable[size_t(k)];
        for (auto& point : points) {
            double coords[2];
            point->getCoords(coords, i);
            const double x = coords[0] * (w - 1);
            const double y = (1.0 - coords[1]) * (h - 1);
            const Mapped mapped = applyHomography(maps[size_t(k)].getValues(), x, y);
            coords[0] = mapped.x / (w - 1);
            coords[1] = 1.0 - mapped.y / (h - 1);
            point->setCoords(coords, i);
            point->setStack(i, true);
        }
    }

    setReferencePoints(points);
    updateLandmarksForStack(-1);
    markDocumentChanged();
    if (!points.empty()) selectPoint(points.front());
    return true;
}
