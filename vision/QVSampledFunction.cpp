/*
 * Holds a function on [0, 1] as sampleCount samples of componentCount floats in a shared buffer;
 * evaluation, the mean and fitting place sample i at abscissa i/(sampleCount-1). Values come in
 * from histogram counting (8-bit adapter bytes, or an image that fillImageHistogram shrinks,
 * renders to RGBA8 and counts through an adapter), from bin counts, from a linear ramp or by
 * single samples. They go out by index, by linear interpolation, as statistics, as text, or as a
 * one-row float image that receives the shared buffer pointer with the data. Integral, derivative,
 * inverse and composition each build a new function through the unchecked constructor and leave
 * this one as it was; fitSampleRange fits a polynomial by SVD.
 */
#include "QVSampledFunction.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/RunLoopThread.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/ImageGeometry.h"

#include <QThread>

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

using namespace vorla;

namespace {

// Marked noreturn, so callers need no return after a failed check.
[[noreturn]] void raiseArgument(const char* reason) {
    Exception::raise(InvalidArgumentException, QString::fromLatin1(reason));
}

// The long side of the images whose histograms are counted.
constexpr double kHistogramMaxSize = 640;

} // namespace

QVSampledFunction::QVSampledFunction() = default;

QVSampledFunction::QVSampledFunction(std::uint64_t sampleCount, std::uint64_t componentCount) {
    // Public construction admits at least one sample and exactly four components; every value
    // starts at 0.
    if (sampleCount < 1) raiseArgument("samples < 1");
    if (componentCount != 4) raiseArgument("comps != 4");
    m_sampleCount = sampleCount;
    m_componentCount = componentCount;
    m_samples = std::make_shared<std::vector<float>>(size_t(sampleCount * componentCount), 0.0f);
}

// Skips every check, so factories can make one-component or other shapes; values still start at 0.
QVSampledFunction::QVSampledFunction(Unchecked, std::uint64_t sampleCount, std::uint64_t componentCount)
    : m_sampleCount(sampleCount), m_componentCount(componentCount),
      m_samples(std::make_shared<std::vector<float>>(size_t(sampleCount * componentCount), 0.0f)) {}

QVSampledFunctionRef QVSampledFunction::functionWithHistogramBins(const std::uint64_t* counts,
                                                                  std::uint64_t count, float scale) {
    if (count < 1) raiseArgument("samples < 1");
    if (!counts) raiseArgument("bins == NULL");
    auto f = QVSampledFunctionRef(new QVSampledFunction(Unchecked{}, count, 1));
    for (std::uint64_t i = 0; i < count; ++i)
        f->at(i, 0) = float(counts[i]) * scale;
    return f;
}

QVSampledFunctionRef QVSampledFunction::sampleFunctionWithImageAdapterHistogram(const QVImageAdapter& src) {
    if (!(src.componentsPerPixel() == 1 || src.componentsPerPixel() == 4))
        raiseArgument("!(src.componentsPerPixel == 1 || src.componentsPerPixel == 4)");
    if (src.bitsPerComponent() != 8) raiseArgument("src.bitsPerComponent != 8");
    // One-component adapters get a one-component function (the public initialiser admits four only).
    auto f = QVSampledFunctionRef(new QVSampledFunction(Unchecked{}, 256, src.componentsPerPixel()));
    f->setWithImageAdapterHistogram(src);
    return f;
}

// ---- Filling ------------------------------------------------------------------------------------

void QVSampledFunction::setWithImageAdapterHistogram(const QVImageAdapter& src, const QVariantMap&) {
    // Either dimension 0 would divide by a pixel count of 0.
    if (src.width() <= 0 || src.height() <= 0) raiseArgument("src.width <= 0 || src.height <= 0");
    if (src.componentsPerPixel() != m_componentCount || src.bitsPerComponent() != 8)
        raiseArgument("src.componentsPerPixel != self.componentCount || src.bitsPerComponent != 8");
    // Bins fold onto samples by k·n/256, which for n up to 256 maps every bin onto an existing
    // sample.
    if (m_sampleCount > 256) raiseArgument("self.sampleCount > 256");
    const std::uint64_t c = m_componentCount;
    if (c != 1 && c != 4) raiseArgument("1");

    std::vector<std::array<std::uint64_t, 256>> bins(static_cast<size_t>(c));
    for (auto& b : bins)
        b.fill(0);
    const auto* base = static_cast<const std::uint8_t*>(src.imageData());
    for (std::uint64_t y = 0; y < src.height(); ++y) {
        // Rows are addressed through bytesPerRow, so padded rows are read correctly.
        const std::uint8_t* row = base + y * src.bytesPerRow();
        for (std::uint64_t x = 0; x < src.width(); ++x)
            for (std::uint64_t j = 0; j < c; ++j)
                ++bins[size_t(j)][row[x * c + j]];
    }
    // Dividing by the pixel count makes each component's values sum to 1: a 4 x 2 image of all 10s
    // puts 8 * (1/8) = 1 in bin 10.
    const double reciprocal = 1.0 / (double(src.width()) * double(src.height()));
    // Cleared first because several bins add into one sample.
    std::fill(m_samples->begin(), m_samples->end(), 0.0f);
    for (std::uint64_t j = 0; j < c; ++j)
        for (std::uint64_t k = 0; k < 256; ++k)
            at(k * m_sampleCount / 256, j) += float(double(bins[size_t(j)][k]) * reciprocal);
}

void QVSampledFunction::setWithImageHistogram(const CIImage& image, const QVariantMap& options) {
    if (image.isNull()) raiseArgument("image == nil");
    JXLogVerbose("[DBG] set samplefunc from histo, 0x{:x}", image.identity());
    // The work captures this, and copies of the image and options, so it can run on another
    // thread.
    auto work = [this, image, options] { fillImageHistogram(image, options); };
    QThread* thread = nullptr;
    const auto it = options.constFind(kQVSampledFunctionThreadKey);
    if (it != options.constEnd()) {
        thread = it->value<QThread*>();
        if (!thread) thread = qobject_cast<QThread*>(it->value<QObject*>());
    }
    // A thread given in the options, other than the current one, runs the work through
    // performOnThread; if that fails the work runs here instead.
    if (thread && thread != QThread::currentThread()) {
        // An exception of the work is rethrown here.
        if (!performOnThread(
                thread, [this, work] { threadedBlock(work); }, true)) {
            JXLogWarning("histogram thread is not running; counting on the calling thread");
            work();
        }
    } else {
        work();
    }
    JXLogVerbose("[DBG] got it! set samplefunc from histo, 0x{:x}", image.identity());
}

void QVSampledFunction::fillImageHistogram(const CIImage& image, const QVariantMap& options) {
    const Rect extent = image.extent();
    // The extent must be finite with area, and the function must have four components and at most
    // 256 samples.
    if (extent.isNull() || extent.isInfinite() || !rectIsFinite(extent) || !rectHasArea(extent))
        raiseArgument("w == 0 || h == 0");
    if (m_componentCount != 4 || m_sampleCount > 256) raiseArgument("1");

    std::shared_ptr<CIContext> context;
    const auto it = options.constFind(kQVSampledFunctionContextKey);
    // A context passed in the options is used; otherwise one is made, software-rendered where
    // supported.
    if (it != options.constEnd()) context = it->value<std::shared_ptr<CIContext>>();
    if (!context) {
        CIContext::Options contextOptions;
        contextOptions.useSoftwareRenderer = jx_softwareContextSupported();
        context = CIContext::context(contextOptions);
    }
    // Samples are cleared before any rendering, so a missing context or a failed render leaves all
    // zeros.
    std::fill(m_samples->begin(), m_samples->end(), 0.0f);
    if (!context) {
        JXLogError("no rendering context for the histogram");
        return;
    }
    const CIImage small = jx_imageByScalingToMaxSize(image, kHistogramMaxSize, false);
    Rect bounds = small.extent();
    // Bounds are rounded outward to whole pixels: origin 0.5 and width 10.2 become 0 to 11.
    bounds = rectFromEdges(std::floor(bounds.origin.x), std::floor(bounds.origin.y),
                           std::ceil(bounds.origin.x + bounds.size.width),
                           std::ceil(bounds.origin.y + bounds.size.height));
    const int w = int(bounds.size.width), h = int(bounds.size.height);
    if (w <= 0 || h <= 0) raiseArgument("w == 0 || h == 0");
    QByteArray pixels(qsizetype(w) * h * 4, '\0');
    // Rendered as RGBA8 in generic linear RGB into a tightly packed buffer of w·4 bytes per row.
    if (!context->render(small, pixels.data(), qsizetype(w) * 4, bounds, kCIFormatRGBA8,
                         ColorSpace::genericLinearRGB())) {
        JXLogError("could not render the histogram image: {}", context->lastError());
        return;
    }
    auto adapter = QVImageAdapter::imageAdapterWithBytes(pixels, std::uint64_t(w), std::uint64_t(h),
                                                         std::uint64_t(w) * 4, 8, 4, kQVImageFormat_32RGBA);
    // Counting then goes through the adapter path; both ends are four-component.
    setWithImageAdapterHistogram(*adapter);
}

void QVSampledFunction::threadedBlock(const std::function<void()>& block) {
    // An empty block is skipped.
    if (block) block();
}

void QVSampledFunction::setSampleValue(float value, std::uint64_t index) {
    if (index >= m_sampleCount) raiseArgument("index >= self.sampleCount");
    // Writes the same value into every component of the sample.
    for (std::uint64_t j = 0; j < m_componentCount; ++j)
        at(index, j) = value;
}

void QVSampledFunction::setLinearValues() {
    if (m_sampleCount == 0) return;
    if (m_sampleCount == 1) {
        setSampleValue(1.0f, 0);
        return;
    }
    // Sample i becomes i/(n-1): five samples give 0, 0.25, 0.5, 0.75 and 1. The last is set to
    // exactly 1 separately, since the summed step can drift; one sample gets 1.
    const double step = 1.0 / double(m_sampleCount - 1);
    double value = 0;
    for (std::uint64_t i = 0; i + 1 < m_sampleCount; ++i, value += step)
        for (std::uint64_t j = 0; j < m_componentCount; ++j)
            at(i, j) = float(value);
    setSampleValue(1.0f, m_sampleCount - 1);
}

void QVSampledFunction::makeMonotonic() {
    for (std::uint64_t i = 1; i < m_sampleCount; ++i)
        for (std::uint64_t j = 0; j < m_componentCount; ++j)
            at(i, j) = std::max(at(i, j), at(i - 1, j));
}

// ---- Reading ------------------------------------------------------------------------------------

float QVSampledFunction::sample(std::uint64_t index, std::uint64_t component) const {
    if (index >= m_sampleCount) raiseArgument("index >= self.sampleCount");
    if (component >= m_componentCount) raiseArgument("comp >= self.componentCount");
    return at(index, component);
}

double QVSampledFunction::evaluate(double x, std::uint64_t j) const {
    const double last = double(m_sampleCount - 1);
    // x maps to the fractional index u = x·(n-1), and outside [0, 1] it clamps to the end samples.
    // With five samples, x 0.3 gives u 1.2 and the result a + 0.2·(b - a). A NaN argument returns
    // NaN; component bounds are left to the callers.
    const double u = last * x;
    if (std::isnan(u)) return std::numeric_limits<double>::quiet_NaN();
    if (u <= 0) return at(0, j);
    if (u >= last) return at(m_sampleCount - 1, j);
    const auto i = std::uint64_t(u);
    const double a = at(i, j), b = at(i + 1, j);
    return a + (b - a) * (u - double(i));
}

void QVSampledFunction::evaluateAtAbscissa(double x, double* values) const {
    if (m_sampleCount < 2) raiseArgument("self.sampleCount < 2");
    if (!values) raiseArgument("values == NULL");
    // values must hold componentCount doubles.
    for (std::uint64_t j = 0; j < m_componentCount; ++j)
        values[j] = evaluate(x, j);
}

float QVSampledFunction::evaluateAtAbscissa(float x, std::uint64_t component) const {
    if (m_sampleCount < 2) raiseArgument("self.sampleCount < 2");
    if (component >= m_componentCount) raiseArgument("comp >= self.componentCount");
    return float(evaluate(double(x), component));
}

float QVSampledFunction::middleValueForComponent(std::uint64_t component) const {
    if (component >= m_componentCount) raiseArgument("comp >= self.componentCount");
    // Index n/2, so with an even count the upper of the two middle samples: four samples give
    // index 2.
    return at(m_sampleCount / 2, component);
}

void QVSampledFunction::getHistogramMean(float* mean, float* stddev, std::uint64_t component) const {
    if (component >= m_componentCount) raiseArgument("comp >= self.componentCount");
    double S = 0, Sx = 0, Sxx = 0;
    // Samples act as weights at abscissa i/(n-1); a single sample sits at 0.
    const double last = m_sampleCount > 1 ? double(m_sampleCount - 1) : 1.0;
    for (std::uint64_t i = 0; i < m_sampleCount; ++i) {
        const double w = at(i, component), x = double(i) / last;
        S += w;
        Sx += w * x;
        Sxx += w * x * x;
    }
    // mean = Σwx/Σw and stddev = √(Σwx²/Σw - mean²), clamped at 0 against rounding. With a total
    // weight of 0 or less, mean is the raw Σwx and stddev is 0.
    const double m = S > 0 ? Sx / S : Sx;
    if (mean) *mean = float(m);
    if (stddev) *stddev = S > 0 ? float(std::sqrt(std::max(0.0, Sxx / S - m * m))) : 0.0f;
}

QString QVSampledFunction::description() const {
    QString text = QStringLiteral("[");
    for (std::uint64_t i = 0; i < m_sampleCount; ++i) {
        for (std::uint64_t j = 0; j < m_componentCount; ++j)
            text += QString::asprintf("%f ", double(at(i, j)));
        text += QLatin1Char(';');
    }
    text += QLatin1Char(']');
    return text;
}

CIImage QVSampledFunction::sampleValueImage() const {
    if (!m_samples || m_sampleCount == 0 || (m_componentCount != 4 && m_componentCount != 1))
        raiseArgument("1");
    if (m_sampleCount > 1000000) raiseArgument("1");
    // One pixel high and sampleCount wide: RGBA floats for four components, a single luminance
    // float for one.
    const CIFormat format = m_componentCount == 4 ? kCIFormatRGBAf : kCIFormatLf;
    const qsizetype rowBytes = qsizetype(m_sampleCount * m_componentCount * sizeof(float));
    return CIImage::imageWithBitmapData(m_samples->data(), rowBytes, rowBytes, int(m_sampleCount), 1, format,
                                        ColorSpace::genericLinearRGB(),
                                        std::shared_ptr<const void>(m_samples), CIAlphaMode::Skipped);
}

// ---- Derived functions --------------------------------------------------------------------------

QVSampledFunctionRef QVSampledFunction::integralFunction() const {
    // One more sample than the source: sample 0 stays 0 and each next is a running sum, so 1, 2, 3
    // becomes 0, 1, 3, 6.
    auto f = QVSampledFunctionRef(new QVSampledFunction(Unchecked{}, m_sampleCount + 1, m_componentCount));
    for (std::uint64_t j = 0; j < m_componentCount; ++j)
        for (std::uint64_t k = 0; k < m_sampleCount; ++k)
            f->at(k + 1, j) = f->at(k, j) + at(k, j);
    return f;
}

QVSampledFunctionRef QVSampledFunction::derivativeFunction() const {
    if (m_sampleCount < 2) raiseArgument("samples < 1");
    // Forward differences, one fewer sample: 0, 1, 3, 6 becomes 1, 2, 3.
    auto f = QVSampledFunctionRef(new QVSampledFunction(Unchecked{}, m_sampleCount - 1, m_componentCount));
    for (std::uint64_t j = 0; j < m_componentCount; ++j)
        for (std::uint64_t k = 0; k + 1 < m_sampleCount; ++k)
            f->at(k, j) = at(k + 1, j) - at(k, j);
    return f;
}

QVSampledFunctionRef QVSampledFunction::inverseFunction() const {
    if (m_sampleCount < 2) raiseArgument("self.sampleCount < 2");
    const std::uint64_t n = m_sampleCount;
    const double s = 1.0 / double(n - 1);
    auto f = QVSampledFunctionRef(new QVSampledFunction(Unchecked{}, n, m_componentCount));
    for (std::uint64_t j = 0; j < m_componentCount; ++j) {
        std::uint64_t k = 1;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double y = double(i) * s;
            // For each target y = i/(n-1), k moves to the first sample not below y. k never moves
            // back, so each component takes one pass over the samples; if no sample reaches y, the
            // result is 1.
            while (k < n && y > double(at(k, j)))
                ++k;
            if (k == n) {
                f->at(i, j) = 1.0f;
                continue;
            }
            const double e = at(k - 1, j), d = at(k, j);
            // The index is interpolated between samples k-1 and k. With samples 0, 0.25, 1 and y
            // 0.5, k = 2 and t = 1 + 0.25/0.75 = 1.333, giving 0.667. A flat stretch gives k - 1.
            const double t = d > e ? double(k - 1) + (y - e) / (d - e) : double(k - 1);
            f->at(i, j) = float(t * s);
        }
    }
    return f;
}

QVSampledFunctionRef QVSampledFunction::functionByConcatenatingWith(const QVSampledFunction& another) const {
    if (another.componentCount() != m_componentCount)
        raiseArgument("another.componentCount != self.componentCount");
    if (m_sampleCount < 2 || another.sampleCount() < 2) raiseArgument("self.sampleCount < 2");
    const std::uint64_t n = m_sampleCount;
    auto f = QVSampledFunctionRef(new QVSampledFunction(Unchecked{}, n, m_componentCount));
    // The result keeps this function's sample count and is another(self(x)) at each x = i/(n-1).
    for (std::uint64_t i = 0; i < n; ++i) {
        const float x = float(i) / float(n - 1);
        for (std::uint64_t j = 0; j < m_componentCount; ++j) {
            const float inner = float(evaluate(double(x), j));
            f->at(i, j) = float(another.evaluate(double(inner), j));
        }
    }
    return f;
}

QVSampledFunctionRef QVSampledFunction::functionByResampling(std::uint64_t) const {
    Exception::raise(QStringLiteral("Not implemented"), QStringLiteral("1"));
}

// ---- Fitting ------------------------------------------------------------------------------------

bool QVSampledFunction::fitSampleRange(std::uint64_t location, std::uint64_t length, std::uint64_t component,
                                       std::uint64_t degree, double* coefs) const {
    if (degree < 1) raiseArgument("degree < 1");
    // location is checked first so that sampleCount - location cannot wrap around in the unsigned
    // subtraction.
    if (location > m_sampleCount || length > m_sampleCount - location)
        raiseArgument("range.location + range.length > self.sampleCount");
    const std::uint64_t m = length, p = degree + 1;
    if (m < p) raiseArgument("m<n");
    if (!coefs) raiseArgument("coefs == NULL");
    if (component >= m_componentCount) raiseArgument("comp >= self.componentCount");

    // m >= p >= 2 samples in range, so n >= 2 and the abscissae are finite.
    cv::Mat a(int(m), int(p), CV_64F), b(int(m), 1, CV_64F);
    const double last = double(m_sampleCount - 1);
    for (std::uint64_t i = 0; i < m; ++i) {
        // Each row of the Vandermonde matrix holds 1, x, x², … at the sample's abscissa, so
        // coefs[0] is the constant term.
        const double x = double(location + i) / last;
        double power = 1;
        for (std::uint64_t k = 0; k < p; ++k, power *= x)
            a.at<double>(int(i), int(k)) = power;
        b.at<double>(int(i)) = at(location + i, component);
    }
    try {
        // A solution exists uniquely only with full column rank; the singular values tell it
        // apart from a system that is singular to working precision.
        cv::SVD svd(a, cv::SVD::MODIFY_A);
        // OpenCV orders singular values descending, so these are the largest and the smallest.
        const double largest = svd.w.at<double>(0), smallest = svd.w.at<double>(int(p) - 1);
        // A relative tolerance of max(m, p)·ε; written with ! so that a NaN value also fails.
        // Example: m 10, p 3 and a largest value of 5 need a smallest value above about 1.1e-14.
        if (!(smallest > largest * double(std::max(m, p)) * DBL_EPSILON)) {
            JXLogVerbose("Could not compute least square solution...");
            return false;
        }
        cv::Mat x;
        // backSubst gives the least-squares solution of a·x = b.
        svd.backSubst(b, x);
        // Every coefficient is checked before any is written, so coefs stays untouched on failure.
        for (std::uint64_t k = 0; k < p; ++k)
            if (!std::isfinite(x.at<double>(int(k)))) {
                JXLogVerbose("Could not compute least square solution...");
                return false;
            }
        for (std::uint64_t k = 0; k < p; ++k)
            coefs[k] = x.at<double>(int(k));
        return true;
    } catch (const cv::Exception& e) {
        JXLogVerbose("Could not compute least square solution... ({})", e.what());
        return false;
    }
}
