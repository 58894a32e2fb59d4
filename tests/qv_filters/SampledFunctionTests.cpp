// Sampled functions: creation, adapter and image histograms, derived functions, evaluation and fits.

#include "QVImageAdapter.h"
#include "QVSampledFunction.h"

#include "platform/core/Exception.h"
#include "platform/core/RunLoopThread.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace vorla;

namespace {

// Runs f and expects an exception of that name and reason.
void expectRaise(const std::function<void()>& f, const QString& name, const QString& reason,
                 const char* what = "") {
    // Reaching ADD_FAILURE means f returned normally. Only Exception is caught; any other
    // exception type escapes and fails the test.
    try {
        f();
        ADD_FAILURE() << "no exception: " << what << " " << reason.toStdString();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), name) << what;
        EXPECT_EQ(e.reason(), reason) << what;
    }
}
void expectArgument(const std::function<void()>& f, const char* reason) {
    // The reason text doubles as the label printed with any failed expectation.
    expectRaise(f, InvalidArgumentException, QString::fromLatin1(reason), reason);
}

// A four-component function whose component 0 holds the values (the others zero).
QVSampledFunction withValues(const std::vector<float>& values) {
    QVSampledFunction f(values.size(), 4);
    for (size_t i = 0; i < values.size(); ++i)
        f.sampleValues()[i * 4] = values[i];
    return f;
}
std::vector<float> component0(const QVSampledFunction& f) {
    std::vector<float> v;
    for (uint64_t i = 0; i < f.sampleCount(); ++i)
        v.push_back(f.sampleValues()[i * f.componentCount()]);
    return v;
}
void expectValues(const QVSampledFunction& f, const std::vector<float>& expected, float tolerance = 1e-6f) {
    const std::vector<float> got = component0(f);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << "sample " << i;
}

QVImageAdapterRef adapterWithBytes(uint64_t w, uint64_t h, uint64_t cpp, const std::vector<uint8_t>& bytes) {
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // Row bytes are w*cpp, so the rows are packed. Four components select 32RGBA and any other
    // count selects 8-bit luminance.
    return QVImageAdapter::imageAdapterWithBytes(data, w, h, w * cpp, 8, cpp,
                                                 cpp == 4 ? kQVImageFormat_32RGBA : kQVImageFormat_8LUM);
}

} // namespace

TEST(SampledFunction, CreationAndItsRefusals) {
    const QVSampledFunction empty;
    EXPECT_EQ(empty.sampleCount(), 0u);
    EXPECT_EQ(empty.componentCount(), 0u);
    EXPECT_EQ(empty.sampleValues(), nullptr);

    const QVSampledFunction f(3, 4);
    ASSERT_NE(f.sampleValues(), nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(f.sampleValues()[i], 0.0f);

    // The constructor accepts only four components and at least one sample.
    expectArgument([] { QVSampledFunction(0, 4); }, "samples < 1");
    expectArgument([] { QVSampledFunction(3, 1); }, "comps != 4");
    expectArgument([] { QVSampledFunction(3, 3); }, "comps != 4");

    const uint64_t bins[] = {2, 0, 6};
    // Bins {2, 0, 6} scaled by 0.5 give 1, 0, 3 in a one-component function, so this factory is
    // not bound by the four-component rule.
    const auto h = QVSampledFunction::functionWithHistogramBins(bins, 3, 0.5f);
    EXPECT_EQ(h->componentCount(), 1u);
    EXPECT_EQ(component0(*h), (std::vector<float>{1, 0, 3}));

    QVSampledFunction g(2, 4);
    // Index 2 is past the end of a 2-sample function.
    expectArgument([&] { g.setSampleValue(1, 2); }, "index >= self.sampleCount");
    expectArgument([&] { g.middleValueForComponent(4); }, "comp >= self.componentCount");
    expectArgument([&] { g.evaluateAtAbscissa(0.5f, uint64_t(4)); }, "comp >= self.componentCount");
    // Resampling always throws, with the name "Not implemented".
    expectRaise([&] { g.functionByResampling(10); }, QStringLiteral("Not implemented"), QStringLiteral("1"));
}

TEST(SampledFunction, AdapterHistogramIsNormalisedPerComponentInMemoryOrder) {
    // 2 x 2 RGBA, every byte 255: all weight in the last sample of every component.
    const auto white = adapterWithBytes(2, 2, 4, std::vector<uint8_t>(16, 255));
    // With 64 samples, each sample covers four byte values, so 255 lands in sample 255/4 = 63.
    for (uint64_t n : {uint64_t(256), uint64_t(64)}) {
        QVSampledFunction f(n, 4);
        f.setWithImageAdapterHistogram(*white);
        for (uint64_t j = 0; j < 4; ++j)
            for (uint64_t i = 0; i < n; ++i)
                ASSERT_EQ(f.sample(i, j), i == n - 1 ? 1.0f : 0.0f) << n << " " << i;
    }

    // Four pixels whose components differ: component j counts byte j of each pixel, and with 64
    // samples four neighbouring bins share one sample.
    const auto mixed =
        adapterWithBytes(2, 2, 4, {0, 10, 100, 255, 1, 10, 101, 255, 2, 20, 200, 255, 3, 30, 255, 0});
    // Component 1 has bytes 10, 10, 20, 30, which fall in samples 2, 2, 5 and 7 with weights 0.5,
    // 0.25 and 0.25. Component 3 has 255 three times (0.75 in sample 63) and 0 once.
    QVSampledFunction f(64, 4);
    f.setWithImageAdapterHistogram(*mixed);
    struct Expect {
        uint64_t component, sample;
        float value;
    };
    const Expect expected[] = {{0, 0, 1.0f},   {1, 2, 0.5f},   {1, 5, 0.25f},  {1, 7, 0.25f}, {2, 25, 0.5f},
                               {2, 50, 0.25f}, {2, 63, 0.25f}, {3, 63, 0.75f}, {3, 0, 0.25f}};
    for (const Expect& e : expected)
        EXPECT_FLOAT_EQ(f.sample(e.sample, e.component), e.value);
    // Each component is normalised on its own, so its samples sum to 1.
    for (uint64_t j = 0; j < 4; ++j) {
        double sum = 0;
        for (uint64_t i = 0; i < 64; ++i)
            sum += f.sample(i, j);
        EXPECT_NEAR(sum, 1.0, 1e-6) << j;
    }

    // Padded rows: the padding is not counted.
    std::vector<uint8_t> padded = {7, 7, 99, 99, 7, 7, 99, 99};
    const QByteArray bytes(reinterpret_cast<const char*>(padded.data()), 8);
    // Width 2 with 4 bytes per row: only the two 7s in each row are pixels, and the 99s are
    // padding.
    const auto grey = QVImageAdapter::imageAdapterWithBytes(bytes, 2, 2, 4, 8, 1, kQVImageFormat_8LUM);
    // This factory takes its component count from the adapter (1 here) and always uses 256
    // samples.
    const auto g = QVSampledFunction::sampleFunctionWithImageAdapterHistogram(*grey);
    EXPECT_EQ(g->componentCount(), 1u);
    EXPECT_EQ(g->sampleCount(), 256u);
    EXPECT_FLOAT_EQ(g->sample(7, 0), 1.0f);
    EXPECT_FLOAT_EQ(g->sample(99, 0), 0.0f);
}

TEST(SampledFunction, AdapterHistogramRefusals) {
    const auto rgba = adapterWithBytes(2, 2, 4, std::vector<uint8_t>(16, 1));
    const auto rgb =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 2, 0, 8, 3, kQVImageFormat_24RGB);
    const auto flt =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 2, 0, 32, 4, kQVImageFormat_128RGBAF);
    // The buffer is static, so the data pointer given to the two adapters outlives this scope.
    static uint8_t row[16] = {};
    // One dimension 0 would divide by a pixel count of 0.
    const auto noRows = QVImageAdapter::imageAdapterWithData(row, 4, 0, 16, 8, 4, kQVImageFormat_32RGBA);
    const auto noColumns = QVImageAdapter::imageAdapterWithData(row, 0, 4, 16, 8, 4, kQVImageFormat_32RGBA);

    expectArgument([&] { QVSampledFunction::sampleFunctionWithImageAdapterHistogram(*rgb); },
                   "!(src.componentsPerPixel == 1 || src.componentsPerPixel == 4)");
    expectArgument([&] { QVSampledFunction::sampleFunctionWithImageAdapterHistogram(*flt); },
                   "src.bitsPerComponent != 8");
    // setWithImageAdapterHistogram tests both conditions in one check, so the float adapter and
    // the three-component adapter give the same reason.
    const char* mismatch = "src.componentsPerPixel != self.componentCount || src.bitsPerComponent != 8";
    expectArgument([&] { QVSampledFunction(256, 4).setWithImageAdapterHistogram(*flt); }, mismatch);
    expectArgument([&] { QVSampledFunction(256, 4).setWithImageAdapterHistogram(*rgb); }, mismatch);
    // 257 samples is more than one per 8-bit value, so it is refused.
    expectArgument([&] { QVSampledFunction(257, 4).setWithImageAdapterHistogram(*rgba); },
                   "self.sampleCount > 256");
    for (const auto& empty : {noRows, noColumns}) {
        QVSampledFunction f(256, 4);
        expectArgument([&] { f.setWithImageAdapterHistogram(*empty); }, "src.width <= 0 || src.height <= 0");
        // The empty-size check runs before any division by the pixel count, so no NaN reaches the
        // values.
        for (int i = 0; i < 1024; ++i)
            ASSERT_FALSE(std::isnan(f.sampleValues()[i]));
    }
}

TEST(SampledFunction, IntegralDerivativeAndMonotonic) {
    // The integral adds a leading 0 and running sums: 0, 0.25, 0.75, 1. The derivative takes
    // differences back to three samples, so a one-sample function has no derivative.
    const auto integral = withValues({0.25f, 0.5f, 0.25f}).integralFunction();
    EXPECT_EQ(integral->sampleCount(), 4u);
    expectValues(*integral, {0, 0.25f, 0.75f, 1});
    const auto derivative = integral->derivativeFunction();
    expectValues(*derivative, {0.25f, 0.5f, 0.25f});
    expectArgument([] { withValues({1}).derivativeFunction(); }, "samples < 1");

    QVSampledFunction m = withValues({0.2f, 0.1f, 0.3f, 0.25f});
    // makeMonotonic replaces each value with the running maximum: 0.1 becomes 0.2 and 0.25 becomes
    // 0.3.
    m.makeMonotonic();
    expectValues(m, {0.2f, 0.2f, 0.3f, 0.3f});
}

TEST(SampledFunction, LinearValuesAndInverse) {
    for (uint64_t n : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(257)}) {
        QVSampledFunction f(n, 4);
        f.setLinearValues();
        // setLinearValues gives sample i the value i/(n-1) in every component. For n = 1 the
        // single sample still reads 1.
        EXPECT_EQ(f.sample(n - 1, 3), 1.0f) << n;
        for (uint64_t i = 0; i + 1 < n; ++i)
            ASSERT_NEAR(f.sample(i, 2), double(i) / double(n - 1), 1e-6);
        // An inverse needs at least two samples, and the identity is its own inverse.
        if (n < 2) continue;
        const auto inv = f.inverseFunction();
        for (uint64_t i = 0; i < n; ++i)
            ASSERT_NEAR(inv->sample(i, 1), f.sample(i, 1), 1e-5) << n << " " << i;
    }

    // Not clamped: a function starting above 0 has a negative inverse at 0.
    expectValues(*withValues({0.1f, 0.5f, 1.0f}).inverseFunction(), {-0.125f, 0.5f, 1.0f});
    // Targets above the maximum map to 1; a flat start maps to its first index.
    expectValues(*withValues({0.0f, 0.2f, 0.4f, 0.4f, 0.45f}).inverseFunction(), {0, 0.3125f, 1, 1, 1});
    // Target 0.5 lies between 0 at x=0.5 and 1 at x=1, giving 0.75.
    expectValues(*withValues({0.0f, 0.0f, 1.0f}).inverseFunction(), {0, 0.75f, 1});
    expectArgument([] { withValues({1}).inverseFunction(); }, "self.sampleCount < 2");
}

TEST(SampledFunction, EvaluationMiddleValueAndMean) {
    const QVSampledFunction f = withValues({1, 3, 7});
    struct Case {
        double x;
        float expected;
    };
    // Samples sit at abscissae 0, 0.5 and 1. At 0.25 the result is halfway between 1 and 3, giving
    // 2, and at 0.75 halfway between 3 and 7, giving 5. Abscissae outside [0, 1] take the end
    // values.
    const Case cases[] = {{-0.5, 1}, {0, 1}, {0.25, 2}, {0.5, 3}, {0.75, 5}, {1, 7}, {1.5, 7}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(f.evaluateAtAbscissa(float(c.x), uint64_t(0)), c.expected) << c.x;
        double values[4] = {-1, -1, -1, -1};
        // The double overload fills all four components at once; component 3 is 0 because
        // withValues leaves it so.
        f.evaluateAtAbscissa(c.x, values);
        EXPECT_DOUBLE_EQ(values[0], c.expected) << c.x;
        EXPECT_DOUBLE_EQ(values[3], 0.0);
    }
    // A NaN abscissa gives NaN, not a clamped end value.
    EXPECT_TRUE(std::isnan(f.evaluateAtAbscissa(std::numeric_limits<float>::quiet_NaN(), uint64_t(0))));
    expectArgument(
        [] {
            double v[4];
            withValues({1}).evaluateAtAbscissa(0.5, v);
        },
        "self.sampleCount < 2");

    // The middle value is the sample at index n/2: index 2 of 5 here, and index 128 of 256 below,
    // which is 128/255.
    EXPECT_EQ(withValues({0, 1, 2, 3, 4}).middleValueForComponent(0), 2.0f);
    QVSampledFunction big(256, 4);
    big.setLinearValues();
    EXPECT_FLOAT_EQ(big.middleValueForComponent(1), 128.0f / 255.0f);

    struct MeanCase {
        std::vector<float> weights;
        float mean, stddev;
    };
    // Sample i sits at abscissa i/(n-1), weighted by its value. For {1, 0, 1} the mean is 0.5 and
    // the deviation 0.5. For {1, 1, 1} the variance is (0.25+0+0.25)/3 = 1/6. All-zero weights
    // give 0 rather than NaN.
    const MeanCase means[] = {
        {{0, 0, 0, 1}, 1.0f, 0.0f},
        {{1, 0, 1}, 0.5f, 0.5f},
        {{1, 1, 1}, 0.5f, std::sqrt(1.0f / 6.0f)},
        {{0, 0, 0}, 0.0f, 0.0f},
    };
    for (const MeanCase& c : means) {
        float mean = -1, stddev = -1;
        withValues(c.weights).getHistogramMean(&mean, &stddev, 0);
        EXPECT_NEAR(mean, c.mean, 1e-6f);
        EXPECT_NEAR(stddev, c.stddev, 1e-6f);
        withValues(c.weights).getHistogramMean(nullptr, nullptr, 0); // null outputs are skipped
    }
}

TEST(SampledFunction, ConcatenationAppliesTheReceiverFirst) {
    // square(x) then x + 0.5 (clamped at 1 by the last sample) versus the other way round.
    QVSampledFunction square(5, 4), shift(5, 4);
    for (uint64_t i = 0; i < 5; ++i) {
        const float x = float(i) / 4;
        for (uint64_t j = 0; j < 4; ++j) {
            square.sampleValues()[i * 4 + j] = x * x;
            // Both functions are sampled at x = i/4, with the same value in all four components.
            shift.sampleValues()[i * 4 + j] = std::min(1.0f, x * 0.5f + 0.25f);
        }
    }
    // The receiver is evaluated first, and its value is used as the abscissa into the argument.
    const auto a = square.functionByConcatenatingWith(shift); // shift(square(x))
    const auto b = shift.functionByConcatenatingWith(square); // square(shift(x)), piecewise linear
    EXPECT_EQ(a->sampleCount(), 5u);
    for (uint64_t i = 0; i < 5; ++i) {
        const float x = float(i) / 4;
        // Shift is linear here and no value reaches the clamp at 1, so shift(x*x) equals x*x*0.5 +
        // 0.25 exactly.
        EXPECT_NEAR(a->sample(i, 2), x * x * 0.5f + 0.25f, 1e-6f) << i;
    }
    // square at 0.25 + x/2 by linear interpolation between its samples: at x = 0.5 it is 0.25.
    EXPECT_NEAR(b->sample(2, 0), 0.25f, 1e-6f);
    // At x=0, shift gives 0.25, which is square's sample 1, so the result is 0.0625.
    EXPECT_NEAR(b->sample(0, 0), 0.0625f, 1e-6f);

    // A brightness transfer between two cumulated histograms: p(c^-1(x)) of identical ones is x.
    QVSampledFunction lin(257, 4);
    lin.setLinearValues();
    // The inverse of the identity, concatenated with the identity, is again the identity on every
    // sample.
    const auto bt = lin.inverseFunction()->functionByConcatenatingWith(lin);
    for (uint64_t i = 0; i < 257; i += 16)
        EXPECT_NEAR(bt->sample(i, 0), float(i) / 256, 1e-5f);

    expectArgument(
        [] {
            const uint64_t bins[] = {1, 2};
            // A histogram-bin function has one component, so concatenating it with a
            // four-component function is refused.
            QVSampledFunction(2, 4).functionByConcatenatingWith(
                *QVSampledFunction::functionWithHistogramBins(bins, 2, 1));
        },
        "another.componentCount != self.componentCount");
}

TEST(SampledFunction, DescriptionIsAMatrixWithOneRowPerSample) {
    QVSampledFunction f(2, 4);
    f.setLinearValues();
    // Index 3 is sample 0, component 3.
    f.sampleValues()[3] = -0.25f;
    // Each sample becomes a row of componentCount values in %f form ending in " ;", and the rows
    // are wrapped in brackets. A function with no samples prints "[]".
    EXPECT_EQ(f.description(), QStringLiteral("[0.000000 0.000000 0.000000 -0.250000 ;1.000000 1.000000 "
                                              "1.000000 1.000000 ;]"));
    EXPECT_EQ(QVSampledFunction().description(), QStringLiteral("[]"));
}

TEST(SampledFunction, PolynomialFits) {
    QVSampledFunction f(11, 4);
    for (uint64_t i = 0; i < 11; ++i) {
        const double x = double(i) / 10;
        // Samples sit at x = i/10, which the expected coefficients assume. Coefficients come in
        // ascending powers.
        f.sampleValues()[i * 4 + 0] = float(x);                       // linear
        f.sampleValues()[i * 4 + 1] = float(0.5 - 2 * x + 3 * x * x); // quadratic
        f.sampleValues()[i * 4 + 2] = float(std::exp(x));             // not a polynomial
    }
    struct Case {
        uint64_t location, length, component, degree;
        std::vector<double> coefs;
        double tolerance;
    };
    const Case cases[] = {
        {0, 11, 0, 1, {0, 1}, 1e-6},
        {0, 11, 1, 2, {0.5, -2, 3}, 1e-5},
        {3, 5, 1, 2, {0.5, -2, 3}, 1e-4},     // a sub-range
        {0, 11, 1, 3, {0.5, -2, 3, 0}, 1e-4}, // a higher degree finds the same curve
    };
    for (const Case& c : cases) {
        std::vector<double> coefs(c.degree + 1, 99);
        ASSERT_TRUE(f.fitSampleRange(c.location, c.length, c.component, c.degree, coefs.data()));
        for (size_t k = 0; k < coefs.size(); ++k)
            EXPECT_NEAR(coefs[k], c.coefs[k], c.tolerance) << k;
    }

    // As many samples as unknowns: the polynomial passes through every sample.
    double cubic[4];
    // Four samples and four unknowns give exact interpolation; the check evaluates the cubic in
    // Horner form.
    ASSERT_TRUE(f.fitSampleRange(2, 4, 2, 3, cubic));
    for (uint64_t i = 2; i < 6; ++i) {
        const double x = double(i) / 10;
        EXPECT_NEAR(cubic[0] + x * (cubic[1] + x * (cubic[2] + x * cubic[3])), f.sample(i, 2), 1e-5);
    }

    double coefs[4] = {7, 7, 7, 7};
    expectArgument([&] { f.fitSampleRange(0, 11, 0, 0, coefs); }, "degree < 1");
    expectArgument([&] { f.fitSampleRange(5, 7, 0, 1, coefs); },
                   "range.location + range.length > self.sampleCount");
    expectArgument([&] { f.fitSampleRange(0, 2, 0, 2, coefs); }, "m<n");
    expectArgument([&] { f.fitSampleRange(0, 11, 0, 1, nullptr); }, "coefs == NULL");
    expectArgument([&] { f.fitSampleRange(0, 11, 4, 1, coefs); }, "comp >= self.componentCount");
    for (double c : coefs)
        EXPECT_EQ(c, 7);
}

TEST(SampledFunction, FitWithoutUniqueSolutionAnswersNo) {
    // A degree-40 polynomial over 41 abscissae packed into [0, 0.16]: the design matrix is singular to
    // working precision, so no least-squares solution is reported.
    QVSampledFunction f(256, 4);
    // Samples i/255 for i below 41 only reach 40/255, about 0.157.
    f.setLinearValues();
    std::vector<double> coefs(41, 7);
    // With no solution the call returns false and leaves the coefficients as they were.
    EXPECT_FALSE(f.fitSampleRange(0, 41, 0, 40, coefs.data()));
    for (double c : coefs)
        EXPECT_EQ(c, 7);

    // A sample that is not a number gives no solution either.
    f.sampleValues()[4 * 5] = std::numeric_limits<float>::quiet_NaN();
    double line[2] = {7, 7};
    EXPECT_FALSE(f.fitSampleRange(0, 10, 0, 1, line));
    EXPECT_EQ(line[0], 7);
    // Component 1 has no NaN, so a fit over the same range still succeeds.
    EXPECT_TRUE(f.fitSampleRange(0, 10, 1, 1, line));
}

// ---- Engine images ------------------------------------------------------------------------------

namespace {
std::shared_ptr<CIContext> engineContext() {
    // One context is shared by every test through a function-local static. The tests below skip
    // when it is null.
    static std::shared_ptr<CIContext> context = CIContext::context();
    return context;
}
} // namespace

TEST(SampledFunction, ImageHistogramIsTakenOnLinearValuesInRGBAOrder) {
    QVSampledFunction f(256, 4);
    // Both refusals come before the context check, so they run even without OpenGL. A colour image
    // that has not been cropped is refused as having no size.
    expectArgument([&] { f.setWithImageHistogram(CIImage()); }, "image == nil");
    expectArgument([&] { f.setWithImageHistogram(CIImage::imageWithColor(CIColor(1, 0, 0, 1))); },
                   "w == 0 || h == 0");
    if (!engineContext()) GTEST_SKIP() << "no OpenGL context on this machine";

    // Linear (1, 0.6, 0.2): in generic linear RGB the bytes are 255, 153, 51 (an sRGB bake would give
    // 203 for the green).
    const CIImage image =
        CIImage::imageWithColor(CIColor(1, 0.6, 0.2, 1)).imageByCroppingToRect(Rect(0, 0, 900, 300));
    // The context is passed in through the options map, under kQVSampledFunctionContextKey.
    f.setWithImageHistogram(image, {{kQVSampledFunctionContextKey, QVariant::fromValue(engineContext())}});
    EXPECT_FLOAT_EQ(f.sample(255, 0), 1.0f);
    EXPECT_FLOAT_EQ(f.sample(153, 1), 1.0f);
    EXPECT_FLOAT_EQ(f.sample(51, 2), 1.0f);
    EXPECT_FLOAT_EQ(f.sample(255, 3), 1.0f);

    // On a thread of its own, the caller waiting.
    RunLoopThread thread(QStringLiteral("histogram"));
    thread.start();
    QVSampledFunction g(64, 4);
    // The thread key runs the histogram on that thread. With 64 samples, green 153 falls in sample
    // 153/4 = 38.
    g.setWithImageHistogram(image, {{kQVSampledFunctionThreadKey, QVariant::fromValue(thread.thread())}});
    EXPECT_FLOAT_EQ(g.sample(63, 0), 1.0f);
    EXPECT_FLOAT_EQ(g.sample(38, 1), 1.0f);
    thread.stop();
}

TEST(SampledFunction, SampleValueImageSharesAndKeepsTheSamples) {
    CIImage image;
    {
        QVSampledFunction f(3, 4);
        f.setLinearValues();
        // The image is a 3 x 1 strip, one pixel per sample.
        image = f.sampleValueImage();
        EXPECT_EQ(image.extent(), Rect(0, 0, 3, 1));
        // The render shows this later value (px[9] = 0.25), so the image reads the function's
        // values rather than a copy made at creation, and it outlives f.
        f.sampleValues()[4 * 2 + 1] = 0.25f; // later writes show
    }                                        // the function is gone; the image keeps the samples
    // A function with no samples is refused, with the reason "1".
    expectArgument([] { QVSampledFunction().sampleValueImage(); }, "1");
    if (!engineContext()) GTEST_SKIP() << "no OpenGL context on this machine";
    float px[12];
    // 48 bytes per row is 3 pixels x 4 floats x 4 bytes.
    ASSERT_TRUE(engineContext()->render(image, px, 48, Rect(0, 0, 3, 1), kCIFormatRGBAf,
                                        ColorSpace::genericLinearRGB()));
    EXPECT_NEAR(px[0], 0.0f, 1e-6f);
    EXPECT_NEAR(px[4], 0.5f, 1e-6f);
    EXPECT_NEAR(px[8], 1.0f, 1e-6f);
    EXPECT_NEAR(px[9], 0.25f, 1e-6f);
    EXPECT_NEAR(px[11], 1.0f, 1e-6f); // alpha ignored: opaque
}
