#pragma once
// The private state of VOImage, shared by its source files.
#include "VOImage.h"

#include "VOImageSourceDecodingFilter.h"

#include <atomic>
#include <QPointer>
#include <QThread>

#include <opencv2/core.hpp>

class QVSampledFunction;

// The preview of stored 8- or 16-bit pixels without alpha, made on the CPU as the engine would
// render it: linearised, reduced to width x height (oriented size) by area averaging, oriented, and
// encoded as 16-bit generic RGB. Null for pixels of other kinds (the engine's path handles them).
vorla::CIImage vo_previewFromStoredPixels(const vorla::imageio::PixelData& pixels, int orientation, int width,
                                          int height, QByteArray* bakedPixels = nullptr);
// From such a preview's 16-bit pixels (width x height): the stamp (8-bit sRGB, area-reduced), and the
// 8-bit linear RGBA pixels the histogram counts (scaled to at most maxSize a side, as the engine's
// histogram does); null or empty for pixels of the wrong size.
QImage vo_stampFromPreviewPixels(const QByteArray& pixels, int width, int height, int stampWidth,
                                 int stampHeight);
QByteArray vo_histogramPixelsFromPreviewPixels(const QByteArray& pixels, int width, int height,
                                               double maxSize, int* smallWidth, int* smallHeight);
// Whether the colour temperature leaves the preview unchanged (its white point is 1, 1, 1).
bool vo_isNeutralTemperature(double kelvin);
// The linear colour (CV_32FC3) of a preview's stored 16-bit generic RGB pixels; empty when the
// byte count does not match the size.
cv::Mat vo_linearOfPreviewPixels(const QByteArray& pixels, int width, int height);

struct VOImage::Private {
    // Identity.
    QString channelName;
    QString sourceName;
    std::shared_ptr<JXFileAlias> sourceAlias;
    QString sourcePath; // the path given, when no alias could be made
    std::shared_ptr<vorla::imageio::ImageSource> imageSource;
    QVariantMap properties;
    QPointer<QThread> loadingThread;
    std::shared_ptr<vorla::CIContext> loadingContext;            // guarded by previewMutex
    std::function<std::shared_ptr<vorla::CIContext>()> contextProvider; // likewise
    std::shared_ptr<vorla::CIContext> ownContext;
    QImage stamp;

    // Sizes.
    vorla::Size nativeSize;
    vorla::Size orientedSize;
    vorla::Size previewSize;
    qint32 orientation = 1;

    // Exposure.
    double exifExposure = 0;
    double overriddenExposure = 1.0;
    bool overridesExposure = false;
    double estimatedExposure = 0;
    bool usesExposureEstimate = false;
    double deltaEV = 0;
    bool missingExif = false;

    // Input filter (guarded by valuesMutex: set on the main thread, read on the loading thread).
    mutable std::mutex valuesMutex;
    std::atomic<double> colorTemperature{6500.0};
    double rawBoost = 0;
    double rawShadowBoost = 0;
    double rawTint = 0;
    bool rawSharpening = false;
    double defaultRawTint = 0;
    bool defaultRawSharpening = false;
    bool shouldReadRawAttributes = true;

    // The filter and the preview cache (guarded by previewMutex).
    std::recursive_mutex previewMutex;
    std::shared_ptr<vorla::CIFilter> rawFilter;
    bool usesFallbackFilter = false;
    QString loadError;     // why loadImageFromFile failed
    std::atomic<bool> unreadable{false}; // loadImageFromFile failed: no pixels to use
    QString decodeFailure; // the decoder's reason, once the fallback filter replaced it
    std::shared_ptr<void> decodeReservation; // this image's share of the decode budget
    vorla::CIImage loresBakedImage;
    QByteArray loresBakedPixels; // its pixels when made on the CPU (16-bit RGBA, generic RGB)
    std::atomic<bool> rawNeedsUpdate{true};
    std::atomic<bool> loresCacheNeedsUpdate{true};

    // Histograms (guarded by histogramMutex).
    std::mutex histogramMutex;
    std::shared_ptr<QVSampledFunction> histogramFunction;
    std::shared_ptr<QVSampledFunction> cumulatedHistogramFunction;
    std::atomic<bool> histogramFunctionNeedsUpdate{true};
    // The fine cumulated histogram in the files' tonal space that exposure estimates compare.
    std::shared_ptr<QVSampledFunction> tonalCumulatedHistogram;
    std::atomic<bool> tonalHistogramNeedsUpdate{true};

    // Landmarks and homography (guarded by landmarkMutex).
    mutable std::mutex landmarkMutex;
    VOLandmarkArray srcLandmarks;
    VOLandmarkArray dstLandmarks;
    std::array<double, 9> homography{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
