/*
 * Builds and solves, one colour channel at a time, the least-squares system that the header
 * describes, then turns the log2 solution into a linear curve. compute checks its inputs, inverts
 * every cumulated histogram and reuses one matrix pair for all channels. Each channel's system
 * goes to the caller's solver, or to leastSquares when none is given. A solver failure stops the
 * remaining channels and replaces the whole output with a linear curve.
 */
#include "VOCameraResponse.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

double VOCameraResponse::weight(double v) {
    // A single negated test catches negatives and NaN alike.
    if (!(v > 0.0)) v = 0.0; // also NaN
    if (v > 1.0) v = 1.0;
    const double p = std::pow(v, 1.0 / 2.2);
    // At v = 0 and v = 1 the weight is 0.001. At v ≈ 0.218, where p = 0.5, it peaks at 1.001. The
    // floor keeps weighted rows from vanishing entirely.
    return (p <= 0.5 ? 2.0 * p : 2.0 * (1.0 - p)) + 0.001;
}

bool VOCameraResponse::leastSquares(const cv::Mat& a, const cv::Mat& b, cv::Mat& x) {
    try {
        // With DECOMP_QR, cv::solve treats the overdetermined system as least squares. Both a
        // false return and an OpenCV exception count as no solution.
        if (!cv::solve(a, b, x, cv::DECOMP_QR)) return false;
    } catch (const cv::Exception& e) {
        JXLogVerbose("least squares failed: {}", e.what());
        return false;
    }
    // checkRange with its defaults rejects NaN and infinite entries.
    return cv::checkRange(x);
}

QVSampledFunctionRef VOCameraResponse::compute(const std::vector<QVSampledFunctionRef>& cumulatedHistograms,
                                               const std::vector<float>& exposureValues,
                                               const Solver& solver) {
    const size_t imageCount = cumulatedHistograms.size();
    if (imageCount < 2 || exposureValues.size() != imageCount) return nullptr;

    // Inverse functions: for quantile i of image j, the level below which that fraction lies.
    std::vector<QVSampledFunctionRef> inverses;
    const QVSampledFunctionRef& first = cumulatedHistograms.front();
    if (!first || first->sampleCount() < 2 || first->componentCount() < 3) return nullptr;
    const std::uint64_t K = first->sampleCount();
    for (const auto& function : cumulatedHistograms) {
        // Every function must have the first one's length: a row's columns come from it.
        if (!function || function->sampleCount() != K || function->componentCount() < 3) {
            JXLogVerbose("camera response: histogram functions do not match");
            return nullptr;
        }
        auto inverse = function->inverseFunction();
        // Quantiles 0 to K-1 are sampled from each inverse, so an inverse must have at least K
        // samples.
        if (!inverse || inverse->sampleCount() < K || inverse->componentCount() < 3) return nullptr;
        inverses.push_back(std::move(inverse));
    }

    const int H = int(K / 2);
    const int N = int(imageCount);
    const int Ki = int(K);
    const int n = H + Ki;
    // The rows are N*K data rows, one anchor row and H-2 smoothness rows. With K = 256 and N = 3,
    // that gives H = 128, n = 384 and M = 3*256 + 127 = 895.
    const int M = N * Ki + H - 1;
    if (H < 1) return nullptr;

    cv::Mat a, b, x;
    try {
        a.create(M, n, CV_64F);
        b.create(M, 1, CV_64F);
    } catch (const cv::Exception&) {
        // An allocation failure in OpenCV is rethrown as the platform's MallocException.
        throw vorla::Exception(vorla::MallocException,
                               QStringLiteral("a == NULL || b == NULL || work == NULL"));
    }

    auto output = std::make_shared<QVSampledFunction>(std::uint64_t(H), 4);
    // An empty std::function falls back to leastSquares; the temporary binds to the reference,
    // which keeps it alive for the whole loop.
    const Solver& solve = solver ? solver : Solver(&VOCameraResponse::leastSquares);
    bool failed = false;
    for (int c = 0; c < 3 && !failed; ++c) {
        // The matrices are reused for every channel, and each row sets only a few entries, so
        // everything is zeroed first.
        a.setTo(0.0);
        b.setTo(0.0);
        for (int j = 0; j < N; ++j) {
            const double ev = double(exposureValues[size_t(j)]);
            for (int i = 0; i < Ki; ++i) {
                const int r = j * Ki + i;
                double v = double(inverses[size_t(j)]->sample(std::uint64_t(i), std::uint64_t(c)));
                // The level indexes a column: keep it inside the response.
                if (!(v > 0.0)) v = 0.0;
                if (v > 1.0) v = 1.0;
                // Columns 0 to H-1 hold g and columns H to H+K-1 hold the quantile exposures. With
                // H = 128, v = 0.5 maps to lround(63.5) = 64.
                const int z = int(std::lround(v * double(H - 1)));
                const double w = weight(v);
                a.at<double>(r, z) = w;
                a.at<double>(r, H + i) = -w;
                // Row r reads w*g(z) - w*x(i) = -w*EV, which is g(z) = x(i) - EV.
                b.at<double>(r) = -ev * w;
            }
        }
        // Adding a constant to both g and x leaves every data row unchanged; this anchor row fixes
        // that constant. Ki/4 is always below H, so it lands on a g column.
        a.at<double>(N * Ki, Ki / 4) = 1.0;
        b.at<double>(N * Ki) = std::log2(0.5);
        if (Ki >= 6) {
            // Each row gives a weighted second difference of g with a target of 0, pulling the
            // curve toward a straight line where data are thin.
            for (int t = 1; t <= H - 2; ++t) {
                const double w = weight(double(t) / double(H - 1));
                const int r = N * Ki + t;
                a.at<double>(r, t - 1) = w;
                a.at<double>(r, t) = -2.0 * w;
                a.at<double>(r, t + 1) = w;
            }
        }
        // The row check keeps a solver that returns fewer than H unknowns from being read past its
        // end.
        if (!solve(a, b, x) || x.rows < H) {
            JXLogVerbose("Could not compute least square solution...");
            JXLogVerbose("Could not retrieve CRF, using linear function instead");
            failed = true;
            break;
        }
        float* samples = output->sampleValues();
        // Only the first H unknowns, g, are kept; the per-quantile exposures are discarded.
        for (int s = 0; s < H; ++s)
            samples[size_t(s) * 4 + size_t(c)] = float(x.at<double>(s));
    }

    if (failed) {
        // This also overwrites any channel that was already solved, so all channels stay
        // consistent.
        output->setLinearValues();
        return output;
    }

    float* samples = output->sampleValues();
    for (int c = 0; c < 3; ++c) {
        // g(0) is read before sample 0 is zeroed. With g(0) = -6 and g(s) = -1, sample s becomes
        // 0.5 - 0.015625 = 0.484375.
        const double g0 = std::exp2(double(samples[size_t(c)]));
        samples[size_t(c)] = 0.0f;
        for (int s = 1; s < H; ++s) {
            float& value = samples[size_t(s) * 4 + size_t(c)];
            value = float(std::exp2(double(value)) - g0);
        }
    }
    output->makeMonotonic();
    JXLogVerbose("CRF: {}", output->description());
    return output;
}
