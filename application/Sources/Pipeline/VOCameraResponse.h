#pragma once
// Estimates a camera's response curve from a bracket: a weighted least-squares fit of the log2
// response g and one log2 exposure per histogram quantile, in the manner of Debevec and Malik, with
// the images' cumulated histograms standing in for pixel correspondences (the same quantile of every
// exposure shows the same scene brightness).
//
// For N images with cumulated histograms of K samples: H = K / 2 response levels, n = H + K unknowns,
// N x K data rows (g(z) = x(i) - EV(j), z the level of quantile i in image j), one anchor row
// (g(K / 4) = -1) and, from K = 6 on, H - 2 second-difference smoothness rows. Each colour channel is
// solved on its own; the result is 2^g(s) - 2^g(0), made non-decreasing, with H samples and four
// components (red, green, blue; the fourth is unused).

#include "QVSampledFunction.h"

#include <functional>
#include <vector>

namespace cv {
class Mat;
}

class VOCameraResponse {
public:
    // Solves min |A x - b| for a dense system; false when there is no usable solution.
    using Solver = std::function<bool(const cv::Mat& a, const cv::Mat& b, cv::Mat& x)>;

    // The weight of a level v in [0, 1] (clamped): with p = v^(1/2.2), 2p + 0.001 for p <= 0.5, else
    // 2(1 - p) + 0.001.
    static double weight(double v);

    // The response of a bracket. cumulatedHistograms[j] is image j's cumulated histogram (K samples,
    // at least three components; every image's K must match the first's) and exposureValues[j] its EV.
    // Null with fewer than two images, with K below 2 or with functions that do not match. A failure
    // of the solver for a channel gives the linear response i / (H - 1) for every channel.
    static QVSampledFunctionRef compute(const std::vector<QVSampledFunctionRef>& cumulatedHistograms,
                                        const std::vector<float>& exposureValues,
                                        const Solver& solver = Solver());

    // The default solver: QR least squares through OpenCV, refusing non-finite solutions.
    static bool leastSquares(const cv::Mat& a, const cv::Mat& b, cv::Mat& x);
};
