#pragma once
// A function from [0, 1] to one or more values, stored as n equally spaced samples of c float
// components: sample i stands at x = i / (n - 1), and component j of sample i is float i x c + j.
// It carries per-channel image histograms (normalised bin counts), their running sums (cumulated
// histograms), brightness-transfer functions (the inverse of one cumulated histogram concatenated
// with another), response curves and polynomial fits.
//
// Histograms of engine images are taken on 8-bit values baked in generic linear RGB, components in
// R, G, B, A order, so that a transfer function built from them maps linear values; histograms of
// adapters follow the adapter's memory order.
//
// Failures are invalid-argument exceptions whose reason is the failed condition, as each operation
// says. A function is filled by one thread and must not be read by another meanwhile.

#include "QVImageAdapter.h"

#include "platform/image/CIImage.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QVSampledFunction;
using QVSampledFunctionRef = std::shared_ptr<QVSampledFunction>;

class QVSampledFunction {
public:
    // The empty function: no samples, no components, no storage.
    QVSampledFunction();
    // n x c zeros; raises "samples < 1" for n = 0 and "comps != 4" for c other than 4.
    QVSampledFunction(std::uint64_t sampleCount, std::uint64_t componentCount);

    // One component of n samples: sample i = counts[i] x scale.
    static QVSampledFunctionRef functionWithHistogramBins(const std::uint64_t* counts, std::uint64_t count,
                                                          float scale);
    // 256 samples with one component per byte of the adapter's pixel, filled with its histogram.
    // Raises "!(src.componentsPerPixel == 1 || src.componentsPerPixel == 4)" and
    // "src.bitsPerComponent != 8".
    static QVSampledFunctionRef sampleFunctionWithImageAdapterHistogram(const QVImageAdapter& src);

    // ---- Filling ----
    // The normalised histogram of the adapter per component (component j counts byte j of each
    // pixel); bins k go to sample floor(k x n / 256), so every component sums to 1. Raises
    // "src.width <= 0 || src.height <= 0" for an adapter without pixels,
    // "src.componentsPerPixel != self.componentCount || src.bitsPerComponent != 8",
    // "self.sampleCount > 256", and "1" for component counts other than 1 and 4. Options are ignored.
    void setWithImageAdapterHistogram(const QVImageAdapter& src, const QVariantMap& options = {});
    // The normalised histogram of the image in R, G, B, A order: scaled to at most 640 pixels on its
    // long side and baked to 8 bits in generic linear RGB. Options: kQVSampledFunctionThreadKey (a
    // QThread*: the work runs there, the caller waits) and kQVSampledFunctionContextKey (a
    // std::shared_ptr<vorla::CIContext>; without one a context is made). Raises "image == nil" for a
    // null image, "w == 0 || h == 0" for an empty or infinite extent, "1" unless the function has four
    // components and at most 256 samples. A failed render logs and leaves the samples at zero.
    void setWithImageHistogram(const vorla::CIImage& image, const QVariantMap& options = {});
    // Runs the closure (the target of the thread hand-over).
    void threadedBlock(const std::function<void()>& block);
    // Every component of the sample becomes value; raises "index >= self.sampleCount".
    void setSampleValue(float value, std::uint64_t index);
    // Sample i becomes i / (n - 1) in every component; the last sample exactly 1 (one sample: 1).
    void setLinearValues();
    // Each sample becomes the running maximum, per component, of the samples up to it.
    void makeMonotonic();

    // ---- Reading ----
    std::uint64_t sampleCount() const { return m_sampleCount; }
    std::uint64_t componentCount() const { return m_componentCount; }
    // The first float of the samples (null for the empty function); writing changes the function.
    float* sampleValues() { return m_samples ? m_samples->data() : nullptr; }
    const float* sampleValues() const { return m_samples ? m_samples->data() : nullptr; }
    float sample(std::uint64_t index, std::uint64_t component) const;
    // The c values at x, linearly interpolated (x at or below 0: sample 0; at or above 1: the last
    // sample; NaN: NaN). Raises "self.sampleCount < 2".
    void evaluateAtAbscissa(double x, double* values) const;
    // One component of the same; raises "comp >= self.componentCount".
    float evaluateAtAbscissa(float x, std::uint64_t component) const;
    // Sample floor(n / 2) of the component; raises "comp >= self.componentCount".
    float middleValueForComponent(std::uint64_t component) const;
    // With weights w_i = samples and x_i = i / (n - 1): mean = sum(w x) / sum(w) (the plain sum when the
    // weights sum to 0 or less), stddev = the weighted standard deviation sqrt(sum(w x^2) / sum(w) -
    // mean^2) (0 without positive weight). Null pointers are skipped; raises
    // "comp >= self.componentCount".
    void getHistogramMean(float* mean, float* stddev, std::uint64_t component) const;
    // "[" then per sample its components as "%f " and ";", then "]".
    QString description() const;
    // An n x 1 float image over the samples (RGBA for four components, grey for one) in generic linear
    // RGB, alpha ignored; it shares the samples (later writes show in later renders) and keeps them
    // alive. Raises "1" for other component counts and for the empty function.
    vorla::CIImage sampleValueImage() const;

    // ---- Derived functions (new functions; the receiver is unchanged) ----
    // n + 1 samples: 0, then running sums.
    QVSampledFunctionRef integralFunction() const;
    // n - 1 samples of forward differences; raises "samples < 1" below two samples.
    QVSampledFunctionRef derivativeFunction() const;
    // The piecewise-linear inverse of a non-decreasing function, not clamped; raises
    // "self.sampleCount < 2".
    QVSampledFunctionRef inverseFunction() const;
    // x -> another(self(x)) per component at the receiver's abscissae; raises
    // "another.componentCount != self.componentCount".
    QVSampledFunctionRef functionByConcatenatingWith(const QVSampledFunction& another) const;
    // Always raises the exception named "Not implemented" with the reason "1".
    QVSampledFunctionRef functionByResampling(std::uint64_t sampleCount) const;

    // ---- Fitting ----
    // The least-squares polynomial of the given degree through samples location .. location + length - 1
    // of the component, coefficients constant term first into coefs[0 .. degree]. Raises "degree < 1",
    // "range.location + range.length > self.sampleCount", "m<n" (fewer samples than unknowns),
    // "coefs == NULL" and "comp >= self.componentCount". Answers false, with coefs untouched and a
    // verbose log line, when the system has no unique solution (rank-deficient to working precision)
    // or the solution is not finite.
    bool fitSampleRange(std::uint64_t location, std::uint64_t length, std::uint64_t component,
                        std::uint64_t degree, double* coefs) const;

private:
    struct Unchecked {};
    QVSampledFunction(Unchecked, std::uint64_t sampleCount, std::uint64_t componentCount);
    float& at(std::uint64_t index, std::uint64_t component) {
        return (*m_samples)[index * m_componentCount + component];
    }
    float at(std::uint64_t index, std::uint64_t component) const {
        return (*m_samples)[index * m_componentCount + component];
    }
    double evaluate(double x, std::uint64_t component) const;
    void fillImageHistogram(const vorla::CIImage& image, const QVariantMap& options);

    std::uint64_t m_sampleCount = 0;
    std::uint64_t m_componentCount = 0;
    std::shared_ptr<std::vector<float>> m_samples;
};
