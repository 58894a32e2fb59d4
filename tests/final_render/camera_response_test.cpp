// The camera-response fit: weights, shape of the result, its fallback and its guard on mismatched input.
#include "VOCameraResponse.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelDataImage.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <random>

namespace {

// The cumulated histogram (65 samples) of levels v = clamp((L * 2^-ev)^(1/gamma)) over a fixed set of
// scene radiances L spread evenly in log2 over 12 EV.
QVSampledFunctionRef syntheticCumulatedHistogram(double ev, double gamma) {
    // Sixty-four bins; the integral function of a 64-bin histogram has one more sample, 65, as the
    // real-bracket test asserts.
    constexpr int bins = 64;
    std::vector<std::uint64_t> counts(bins, 0);
    // A fixed seed, set anew on each call, so every exposure of one test draws the same radiances
    // and only ev differs between them.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> log2Radiance(-10.0, 2.0);
    constexpr int samples = 200000;
    for (int k = 0; k < samples; ++k) {
        // For example, log2 L = -2.2, ev = 0 and gamma = 2.2 give (2^-2.2)^(1/2.2) = 2^-1 = 0.5.
        // Raising ev darkens every level.
        const double level = std::pow(std::exp2(log2Radiance(random) - ev), 1.0 / gamma);
        // Levels above 1, from radiances brighter than 2^ev, are cut to 1 and land in bin 63.
        // Without the min, a level of exactly 1.0 would index bin 64, one past the end. Levels are
        // never negative because they are powers of a positive number.
        const int bin = std::clamp(int(std::min(level, 1.0) * bins), 0, bins - 1);
        ++counts[size_t(bin)];
    }
    // All four components get the same fractions, so the fit sees identical channels. Each bin
    // holds its share of the 200000 samples, so the bins sum to 1.
    QVSampledFunction histogram(bins, 4);
    for (int i = 0; i < bins; ++i)
        for (int c = 0; c < 4; ++c)
            histogram.sampleValues()[i * 4 + c] = float(counts[size_t(i)]) / samples;
    // The cumulated histogram is the input that VOCameraResponse::compute takes.
    return histogram.integralFunction();
}

// Checks only the first three components. The fourth exists because the response is built with
// four components, but it is left unchecked.
void expectStartsAtZeroAndNeverDecreases(const QVSampledFunction& response) {
    for (std::uint64_t c = 0; c < 3; ++c) {
        // The first sample must be exactly zero, not merely small.
        EXPECT_EQ(response.sample(0, c), 0.0f) << "component " << c;
        for (std::uint64_t s = 1; s < response.sampleCount(); ++s) {
            EXPECT_TRUE(std::isfinite(response.sample(s, c)));
            EXPECT_GE(response.sample(s, c), response.sample(s - 1, c))
                << "component " << c << " sample " << s;
        }
        // A positive last sample rules out a curve that is zero everywhere, which would pass the
        // monotonic check.
        EXPECT_GT(response.sample(response.sampleCount() - 1, c), 0.0f);
    }
}

} // namespace

// The expected values form a floor of 0.001 at both ends and 1.001 at level 0.5^2.2 (about 0.218).
// That is a unit peak plus the same floor.
TEST(CameraResponse, WeightsPeakAtMidGreyAndKeepAFloorAtTheEnds) {
    EXPECT_DOUBLE_EQ(VOCameraResponse::weight(0.0), 0.001);
    EXPECT_DOUBLE_EQ(VOCameraResponse::weight(1.0), 0.001);
    EXPECT_NEAR(VOCameraResponse::weight(std::pow(0.5, 2.2)), 1.001, 1e-9);
    // Out-of-range levels are clamped rather than producing NaN.
    EXPECT_DOUBLE_EQ(VOCameraResponse::weight(-0.5), 0.001);
    EXPECT_DOUBLE_EQ(VOCameraResponse::weight(2.0), 0.001);
    // The rising side below the peak: 0.05 weighs less than 0.2.
    EXPECT_LT(VOCameraResponse::weight(0.05), VOCameraResponse::weight(0.2));
}

TEST(CameraResponse, RealBracketGivesAMonotonicResponseOf32Samples) {
    const QString folder = vorla::test::sharedDataPath("kebun_samsung_note9");
    // The bracket photographs are shared data outside the repository, so the test skips rather
    // than fails when they are missing.
    if (!QFileInfo::exists(folder)) GTEST_SKIP() << "shared test photographs absent";
    // Brightest first, as the matcher orders them; EV = log2(N^2 / t) + log2(100 / ISO) at f/1.5, ISO 200.
    const struct {
        const char* file;
        double seconds;
    } bracket[] = {{"5.jpg", 1.0}, {"7.jpg", 0.25}, {"9.jpg", 1.0 / 15.0}};
    std::vector<QVSampledFunctionRef> cumulated;
    std::vector<float> evs;
    for (const auto& image : bracket) {
        auto source = vorla::imageio::ImageSource::createWithPath(folder + "/" + image.file);
        ASSERT_TRUE(source);
        // A reduced image of at most 640 pixels is enough for a 64-bin histogram.
        const auto pixels = source->thumbnail(640);
        ASSERT_FALSE(pixels.isNull());
        QVSampledFunction histogram(64, 4);
        histogram.setWithImageHistogram(vorla::imageio::PixelDataImage::imageWithPixelData(pixels));
        auto function = histogram.integralFunction();
        // Every input must have the same length, 65 samples. The fit rejects mismatched lengths
        // (see the last test).
        ASSERT_EQ(function->sampleCount(), 65u);
        cumulated.push_back(function);
        evs.push_back(float(std::log2(1.5 * 1.5 / image.seconds) + std::log2(100.0 / 200.0)));
    }
    const auto response = VOCameraResponse::compute(cumulated, evs);
    ASSERT_TRUE(response);
    // 32 samples, which is 65 / 2 in integer division (compare CameraResponseOfTheBracket in the
    // render tests).
    EXPECT_EQ(response->sampleCount(), 32u);
    EXPECT_EQ(response->componentCount(), 4u);
    expectStartsAtZeroAndNeverDecreases(*response);
}

TEST(CameraResponse, RecoversTheShapeOfAGammaCurve) {
    std::vector<QVSampledFunctionRef> cumulated;
    std::vector<float> evs;
    // Three exposures one stop apart, all with gamma 2.2 and the same radiances.
    for (double ev : {0.0, 1.0, 2.0}) {
        cumulated.push_back(syntheticCumulatedHistogram(ev, 2.2));
        evs.push_back(float(ev));
    }
    const auto response = VOCameraResponse::compute(cumulated, evs);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->sampleCount(), 32u);
    expectStartsAtZeroAndNeverDecreases(*response);
    // Relative to a level below the clipping end, the response follows v^2.2, not a straight line.
    const double reference = response->sample(24, 1);
    ASSERT_GT(reference, 0.0);
    for (int s : {8, 12, 16, 20}) {
        // For example, s = 12 expects (0.5)^2.2 ≈ 0.218, and s = 8 expects (1/3)^2.2 ≈ 0.089.
        const double expected = std::pow(s / 24.0, 2.2);
        const double measured = response->sample(std::uint64_t(s), 1) / reference;
        EXPECT_NEAR(measured, expected, 0.03) << "sample " << s;
        // A straight line would give s / 24, so for s = 12 the measured value must stay under 0.4.
        // This fails for a linear fit even inside the 0.03 tolerance above.
        EXPECT_LT(measured, s / 24.0 - 0.1) << "sample " << s; // far from a straight line
    }
}

TEST(CameraResponse, SolverFailureGivesTheLinearResponse) {
    std::vector<QVSampledFunctionRef> cumulated = {syntheticCumulatedHistogram(0.0, 2.2),
                                                   syntheticCumulatedHistogram(2.0, 2.2)};
    int calls = 0;
    const auto response =
        VOCameraResponse::compute(cumulated, {0.0f, 2.0f}, [&](const cv::Mat&, const cv::Mat&, cv::Mat&) {
            ++calls;
            return false;
        });
    ASSERT_TRUE(response);
    // The solver is called exactly once; a failure is not retried.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(response->sampleCount(), 32u);
    for (std::uint64_t s = 0; s < 32; ++s)
        for (std::uint64_t c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(response->sample(s, c), float(s) / 31.0f);
}

TEST(CameraResponse, RefusesTooFewImagesAndMismatchedHistograms) {
    const auto a = syntheticCumulatedHistogram(0.0, 2.2);
    // One image gives no exposure difference to fit, so compute returns null.
    EXPECT_FALSE(VOCameraResponse::compute({a}, {0.0f}));
    EXPECT_FALSE(VOCameraResponse::compute({}, {}));
    // A function of another length would index columns outside the system.
    QVSampledFunction longer(128, 4);
    longer.setLinearValues();
    EXPECT_FALSE(VOCameraResponse::compute({a, longer.integralFunction()}, {0.0f, 1.0f}));
    // A null function anywhere in the list is refused, not dereferenced.
    EXPECT_FALSE(VOCameraResponse::compute({a, nullptr}, {0.0f, 1.0f}));
    // Two functions with one EV: the counts must match.
    EXPECT_FALSE(VOCameraResponse::compute({a, a}, {0.0f}));
}
