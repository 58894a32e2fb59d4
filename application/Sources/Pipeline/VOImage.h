#pragma once
// One source exposure of a bracket: the photograph it was read from, its metadata, sizes and
// orientation, its exposure value (from EXIF, set by hand, or estimated by the matcher), its
// decoding settings (colour temperature, RAW boost, shadow boost, neutral tint, sharpening) and its
// linear images at preview size (rendered once into memory) and at full size (a lazy image graph).
// It also carries the exposure's histograms and brightness transfer functions, its landmarks, the
// homography they give, and the images warped into the reference image's frame.
//
// Images are linear in the engine's working space. The decoder runs at -4 EV and its output is
// lifted back by +4 EV, which keeps headroom for highlights inside the decoder.
//
// Threads. An image is created and loaded on an image-loading thread, then driven from the main
// thread; the renderer asks for its images on its own threads. The preview is always rendered on
// the loading thread (the renderer's software-rendering thread) with the loading context; without a
// loading thread it is rendered on the calling thread with a context of the image's own. No lock is
// held while a caller waits for the loading thread: the document lock and the image's own lock are
// taken inside the closure that runs there, so concurrent requests render once and never deadlock.
//
// Setters, notifications and undo registration are used from the main thread.
#include "VOLandmark.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/graphics/Geometry.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIImage.h"

#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class QThread;
class QVSampledFunction;
class JXFileAlias;
class VODocumentAbstraction;

namespace vorla::imageio {
class ImageSource;
}

class VOImage : public vorla::Archivable, public std::enable_shared_from_this<VOImage> {
public:
    // ---- Creation and loading ----
    // The designated initialiser: initial values, identity homography, then the channel name.
    explicit VOImage(const QString& channelName = QStringLiteral("No Name"));
    ~VOImage() override;
    VOImage(const VOImage&) = delete;
    VOImage& operator=(const VOImage&) = delete;

    // The import factory: a new image loaded from the file, its override set to the EXIF exposure
    // value, the additional properties merged. Null (with a log line) when the file cannot be read.
    static std::shared_ptr<VOImage>
    imageWithChannelName(const QString& name, const QString& imagePath,
                         const QVariantMap& additionalProperties = {}, QThread* loadingThread = nullptr,
                         std::shared_ptr<vorla::CIContext> loadingContext = nullptr);
    // The same with the loading context asked of `loadingContextProvider` when the image first needs
    // one (files whose previews are made on the CPU load without waiting for it). When the file cannot
    // be read, *error gets the reason (the decoder's own message when the pixels did not decode).
    using ContextProvider = std::function<std::shared_ptr<vorla::CIContext>()>;
    static std::shared_ptr<VOImage> imageWithChannelName(const QString& name, const QString& imagePath,
                                                         const QVariantMap& additionalProperties,
                                                         QThread* loadingThread,
                                                         ContextProvider loadingContextProvider,
                                                         QString* error = nullptr);

    // What an import reads of a file before it decides to decode it: the stored pixel size and the
    // orientation (1 to 8, as a loaded image of the file answers them) and the properties with the
    // EXIF, all from the file's header and metadata; no pixels are decoded.
    struct Header {
        vorla::Size nativeSize;
        qint32 orientation = 1;
        QVariantMap properties;
    };
    // The file's header; nullopt with *error set when the file is missing or holds no image this
    // program reads (the same files loadImageFromFile refuses before decoding).
    static std::optional<Header> readHeader(const QString& path, QString* error = nullptr);

    // Opens the file once and takes its metadata, sizes, stamp and histograms. False (with the log
    // line "Could not load image at location: <path>") when the file is missing, holds no image or
    // its pixels do not decode. A second call raises "Image can only be loaded once".
    bool loadImageFromFile(const QString& path);
    // Why the last loadImageFromFile failed; empty after one that worked.
    QString loadError() const;
    // The last loadImageFromFile failed: the image keeps its place and settings but has no pixels,
    // so the merge, the exposure estimates and the alignment leave it out. Its images (full size,
    // preview, warped, aligned) are null and prepareRawFilter does nothing: whoever shows it draws
    // its own "unreadable" mark.
    bool isUnreadable() const;
    // An unreadable image whose file gave no header takes the sizes and orientation of another
    // image of its bracket (all have one size), so that extents computed from it stay those of the
    // bracket. Does nothing for an image that has a source.
    void takeGeometryFrom(const VOImage& other);
    // Takes the source once: orientation, sizes, stamp, histograms. A second call raises "Cannot
    // reinit an VOImage"; a source without images raises "Bad input image".
    void setImageSource(std::shared_ptr<vorla::imageio::ImageSource> source);
    std::shared_ptr<vorla::imageio::ImageSource> imageSource() const;
    // Replaces the EXIF and IPTC sub-dictionaries of the properties by those given.
    void mergeProperties(const QVariantMap& additionalProperties);
    // Teardown hook; only logs.
    void prepareForDeallocation();
    // Lets the decoded full-size pixels go once nothing needs them (the file's bytes stay in memory
    // and are decoded again when a full-size image is next asked for).
    void releaseFullSizePixels();
    // Whether decoded full-size pixels are held now.
    bool holdsFullSizePixels() const;

    // ---- Keyed archiving (class name "VOImage") ----
    QString archiveClassName() const override { return QStringLiteral("VOImage"); }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    // Makes the class known to KeyedUnarchiver (done when the library loads; may be repeated).
    static void registerArchiveClass();

    // ---- Identity ----
    QString channelName() const;
    void setChannelName(const QString& name);
    QString sourceName() const;
    void setSourceName(const QString& name);
    // The source file's current path (it follows the file when moved); empty without a source.
    QString sourcePath() const;
    void setSourcePath(const QString& path);
    QVariantMap properties() const;
    void setProperties(const QVariantMap& properties);
    // The owning document (not owned; the document clears it before it goes away).
    VODocumentAbstraction* document() const { return m_document.load(); }
    void setDocument(VODocumentAbstraction* document) { m_document.store(document); }
    QThread* loadingThread() const;
    void setLoadingThread(QThread* thread);
    std::shared_ptr<vorla::CIContext> loadingContext() const;
    void setLoadingContext(std::shared_ptr<vorla::CIContext> context);
    void setLoadingContextProvider(ContextProvider provider);
    // The thumbnail made at load, long side 128 pixels.
    QImage stamp() const;
    void setStamp(const QImage& stamp);

    // ---- Sizes and orientation ----
    vorla::Size nativeSize() const;  // stored pixel size, before orientation
    vorla::Size size() const;        // full size after orientation
    vorla::Size previewSize() const; // preview size after orientation, long side maxPreviewSize()
    qint32 hiresOrientation() const; // EXIF orientation 1..8
    qint32 loresOrientation() const { return 1; }
    static int maxPreviewSize() { return 768; }
    vorla::Rect loresNativeExtent() const; // (0, 0, previewSize)
    vorla::Rect hiresExtent() const;       // (0, 0, size)
    double loresScale() const;             // preview width / full width
    double loresFromHiresScale() const;    // larger preview side / larger native side

    // ---- Metadata and descriptions ----
    bool isRaw() const; // the top-level "Depth" entry is a number above 8
    double exifIso() const;
    double exifFn() const;
    double exifExposureTime() const;
    QString fullName() const;
    QString cameraModelDescr() const;
    QString dimensionDescr() const;
    QString expositionDescr() const { return QString(); }
    QString apertureDescr() const;
    QString exposureTimeDescr() const;
    QString isoDescr() const;
    QString megaPixelsDescr() const;
    QString focalDescr() const;
    QString badge1() const; // names of application images
    QString badge2() const;

    // ---- Exposure (EV, larger means less light) ----
    double exposureValue() const;
    double exifExposure() const;
    double overriddenExposure() const;
    void setOverriddenExposure(double value);
    bool overridesExposure() const;
    void setOverridesExposure(bool overrides);
    double estimatedExposure() const;
    void setEstimatedExposure(double value);
    bool usesExposureEstimate() const;
    void setUsesExposureEstimate(bool uses);
    double deltaEV() const;
    void setDeltaEV(double value);
    bool missingExif() const;
    void setMissingExif(bool missing);
    void resetExposureValue(const void* sender = nullptr);
    // The exposure calculator: whether ISO, f-number and exposure time (seconds) lie in the ranges
    // its fields accept (10-6400, 0.001-50, 0-600), and the exposure value they give, or nullopt
    // outside the ranges the computation itself takes (ISO above 1 and below 100000, f-number above
    // 0.00001, time above 0.000001; non-finite values never).
    static bool acceptsCameraSettings(double iso, double fNumber, double exposureTime);
    static std::optional<double> exposureForCameraSettings(double iso, double fNumber, double exposureTime);
    // Overrides the exposure with the value of the settings; false (and nothing changed) when they
    // give none.
    bool overrideExposureWithCameraSettings(double iso, double fNumber, double exposureTime);
    // Computes exifExposure from the properties; true when exposure time, ISO and f-number were found.
    bool updateExifExposure();

    // ---- Input filter ----
    double colorTemperature() const;
    void setColorTemperature(double kelvin);
    // Key-value validation: a number below 2000 becomes 2000, above 11000 becomes 11000; an invalid
    // value passes. Always true.
    static bool validateColorTemperature(QVariant* value, QString* error = nullptr);
    double rawBoost() const;
    void setRawBoost(double value);
    double rawShadowBoost() const;
    void setRawShadowBoost(double value);
    double rawTint() const;
    void setRawTint(double value);
    bool rawSharpening() const; // false for a file that is not RAW
    void setRawSharpening(bool value);
    void invalidateRaw();
    // The colour temperature and the RAW settings back to their defaults: one undo step.
    void resetInputFilters();

    // ---- Images (linear, engine images) ----
    vorla::CIImage loresNativeImage();
    // The stored preview's pixels when it was made on the CPU from the decoded pixels: 16-bit RGBA
    // in generic RGB (the sRGB curve), top row first, previewSize() wide with compact rows, before
    // the colour temperature; empty when the preview exists only as an engine image. Makes the
    // preview when needed, under the same guarantees as loresNativeImage().
    QByteArray loresPreviewPixels();
    vorla::CIImage loresImage();
    vorla::CIImage hiresImage();
    vorla::CIImage imageByScalingToLoresDimensions(const vorla::CIImage& image) const;
    vorla::CIImage imageByScalingToHiresDimensions(const vorla::CIImage& image) const;
    void prepareRawFilter();
    vorla::CIImage internalLinearImage();
    void updateLoresBakedImageIfNeeded();
    // Previews rendered so far (each render of the preview cache counts once).
    int previewRenderCount() const { return m_previewRenderCount.load(); }

    // ---- Histograms and brightness ----
    std::shared_ptr<QVSampledFunction> histogramFunction();
    std::shared_ptr<QVSampledFunction> cumulatedHistogramFunction();
    void updateHistogramFunctionIfNeeded();
    std::shared_ptr<QVSampledFunction> brightnessTransferFunctionToImage(VOImage& other,
                                                                         bool forceOriginalSpace = false);
    // The cumulated histogram (256 levels) of the preview encoded as sRGB (which keeps the shadows'
    // levels apart in 8 bits, RAW or not), kept until the input filters change.
    std::shared_ptr<QVSampledFunction> tonalCumulatedHistogram();
    // Computes what sorting and estimating exposures read (both histograms), so that a loading worker
    // pays for it rather than the thread that adds the images.
    void prepareExposureEstimate();
    // The exposure step in EV from `brighter` to this image (positive when this one is darker), from the
    // linear ratios of equal quantiles of both previews where neither is clipped nor lost in the
    // shadows; NaN when too few quantiles qualify. `samples` answers how many did.
    double exposureStepFromImage(VOImage& brighter, int* samples = nullptr);
    int compareMeanLuminance(VOImage& other);
    int compareMeanLuminanceInverse(VOImage& other);

    // ---- Landmarks and homography ----
    VOLandmarkArray srcLandmarks() const;
    VOLandmarkArray dstLandmarks() const;
    void setSourceLandmarks(const VOLandmarkArray& source, const VOLandmarkArray& destination);
    void updateHomography();
    // Fills nine row-major values from the enabled pairs not in `excludedPoints` (at most 64 pairs).
    void computeHomography(double* homography, const std::set<qint64>* excludedPoints = nullptr) const;
    std::array<double, 9> homography() const;
    static constexpr int maxHomographyPoints = 64;

    vorla::CIImage warpedImageFromImage(const vorla::CIImage& image) const;
    static vorla::CIImage warpedImageWithHomography(const vorla::CIImage& image, const std::array<double, 9>& h);
    vorla::CIImage hiresWarpedImage();
    vorla::CIImage loresWarpedImage();
    vorla::Point offsetToReferenceForPointAtIndex(qint64 index) const; // (dx, dy), full-size pixels
    vorla::CIImage hiresAlignedImageForPointAtIndex(qint64 index);
    vorla::CIImage loresAlignedImageForPointAtIndex(qint64 index);
    vorla::Point normalizedImageCoordinateForNormalizedReferenceCoordinate(const vorla::Point& point,
                                                                           const double* homography) const;
    vorla::Point normalizedImageCoordinateForNormalizedReferenceCoordinate(const vorla::Point& point) const;
    vorla::Point normalizedImageCoordinateForNormalizedReferenceCoordinate(
        const vorla::Point& point, const std::set<qint64>& excludingPointAtIndexes) const;
    vorla::Point alignedPointForImagePoint(const vorla::Point& point) const;
    double getHomographyDeviationForPointAtIndex(qint64 index) const;
    QVariantList getHomographyDeviations() const; // doubles, one per source landmark

    // The transform of an EXIF orientation for a w x h image; raises "Invalid orientation" outside 1..8.
    static vorla::AffineTransform transformForImageOrientation(int orientation, double width, double height);

private:
    // The decoding filter's failure reason; empty when it has not failed (or is not the filter).
    QString decoderFailureLocked() const;
    struct Private;

    void postNotification(const QString& name);
    // A change of one of the photograph's stored settings, recorded as an edit of its document
    // (VODocumentAbstraction::recordEdit): `restore` puts the value from before a burst of changes
    // back, as one undo step named `name`. Nothing without a document.
    void recordEdit(const QString& name, std::function<void(VOImage&)> restore);
    // Runs `work` on the loading thread and waits (inline when there is none, or it is the caller).
    void performOnLoadingThread(const std::function<void()>& work);
    std::shared_ptr<vorla::CIContext> renderingContext();
    void renderPreviewLocked();
    // The preview made on the CPU from the decoded pixels, when they serve as they are; false (and
    // nothing made) otherwise.
    bool renderStoredPixelsPreviewLocked();
    // Renders the preview when needed and calls `read` with the preview lock held, on the loading
    // thread, under the document lock taken there.
    void withRenderedPreview(const std::function<void()>& read);
    void computeHistogramsLocked();
    void decodeAhead();
    void makeStamp();
    std::shared_ptr<QVSampledFunction> cumulatedHistogramOfImage(const vorla::CIImage& image, bool encode,
                                                                  std::uint64_t levels = 64);

    std::unique_ptr<Private> d;
    std::atomic<VODocumentAbstraction*> m_document{nullptr};
    std::atomic<int> m_previewRenderCount{0};
};

// The transform table of transformForImageOrientation without the range test.
vorla::AffineTransform vo_transformForImageOrientation(int orientation, double width, double height);

// Images travel in QVariants (observable keys of the matcher and the document).
Q_DECLARE_METATYPE(std::shared_ptr<VOImage>)
