// VOImage: creation, loading, metadata, exposure, decoding settings, images and archiving.
#include "VOImage.h"
#include "VOImagePrivate.h"

#include "VODocumentAbstraction.h"
#include "VONotifications.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "JXFileAlias.h"
#include "JXGPUCapabilities.h"
#include "NSString+QuorBase.h"
#include "QVSampledFunction.h"

#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/imageio/DecodeBudget.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelDataImage.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>

using namespace vorla;
namespace keys = vorla::imageio::keys;

namespace {

// Exposure of the decoder; the linear image lifts it back.
constexpr double kDecoderEV = -4.0;

// A number, or a string that scans as one; nullopt otherwise.
std::optional<double> numberOf(const QVariant& value, bool scanStrings) {
    // Invalid and null variants give nullopt before the type switch, so a key missing from a
    // properties map reads as "no number" and never as zero.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toDouble();
    case QMetaType::QString: {
        // Orientation, depth and the EXIF exposure pass false and refuse text outright; only
        // floatEntry and the focal description scan strings.
        if (!scanStrings) return std::nullopt;
        // Like a scanner reading a float: leading blanks, then the longest number prefix.
        const QString text = value.toString().trimmed();
        // end marks the run of characters that could belong to a number; for "35.0 mm" the run
        // stops at the blank, giving end = 4.
        int end = 0;
        while (end < text.size() && (text[end].isDigit() || text[end] == u'.' || text[end] == u'-' ||
                                     text[end] == u'+' || text[end] == u'e' || text[end] == u'E'))
            ++end;
        for (int n = end; n > 0; --n) {
            bool ok = false;
            const double v = text.left(n).toDouble(&ok);
            if (ok) return v;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The first element of a non-empty list, else the value itself.
QVariant firstElement(const QVariant& value) {
    // Some EXIF keys, such as the ISO speed ratings, can hold an array, so only the first entry is
    // used; an empty list becomes an invalid QVariant, which numberOf then reads as missing.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        const QVariantList list = value.toList();
        return list.isEmpty() ? QVariant() : list.first();
    }
    return value;
}

// The temperature and raw setters use this exact comparison to return early on an unchanged value,
// so that no notification, invalidation or undo step is produced for it.
bool sameValue(double a, double b) {
    return a == b;
} // NaN never equals: a NaN always changes

// Scaled by single-precision ratios, whose rounding leaves the extent a hair off whole pixels:
// the result is cropped to its extent rounded to whole pixels, so renders and bakes of it have
// exactly the target size.
CIImage scaledWithWholeExtent(const CIImage& image, float sx, float sy) {
    const CIImage scaled = image.imageByApplyingTransform(AffineTransform::scale(sx, sy));
    const Rect e = scaled.extent();
    if (e.isEmpty() || e.isInfinite()) return scaled;
    // Each edge is rounded on its own: an extent at origin 0 with width 1023.9999 becomes width
    // 1024, which reaches 0.0001 past the extent and so takes the clamped branch below.
    const Rect whole(std::round(e.origin.x), std::round(e.origin.y), std::round(e.size.width),
                     std::round(e.size.height));
    // Where the whole-pixel rectangle reaches past the extent (by a rounding error), the edge
    // pixels fill the sliver.
    const bool reachesPast = whole.origin.x < e.origin.x || whole.origin.y < e.origin.y ||
                             whole.origin.x + whole.size.width > e.origin.x + e.size.width ||
                             whole.origin.y + whole.size.height > e.origin.y + e.size.height;
    // Clamping makes the image infinite, so the crop alone sets the final extent to the rounded
    // rectangle; when that rectangle lies inside the scaled extent, cropping the plain image is
    // enough.
    return (reachesPast ? scaled.imageByClampingToExtent() : scaled).imageByCroppingToRect(whole);
}

// The EXIF orientation of a file's properties: 1 when missing, clamped to 1..8.
qint32 orientationOf(const QVariantMap& properties) {
    // Orientation 1 is the upright case, with no transform, and is used whenever the key is absent
    // or not a number.
    int orientation = 1;
    if (const auto value = numberOf(properties.value(keys::Orientation), false))
        orientation = std::isfinite(*value) ? int(std::clamp(*value, -1e6, 1e6)) : 1;
    return std::clamp(orientation, 1, 8);
}

// The file opened for its header and metadata, or null with *error: missing, unreadable, or holding
// no image with pixels.
std::shared_ptr<imageio::ImageSource> openSource(const QString& path, QString* error) {
    // why collects the reason given by createWithPath; an empty path skips opening and leaves why
    // empty, so the generic message is reported.
    QString why;
    auto source = path.isEmpty() ? nullptr : imageio::ImageSource::createWithPath(path, {}, &why);
    // A source without pixels cannot give sizes, previews or histograms.
    if (source && (source->count() < 1 || source->info().width <= 0 || source->info().height <= 0))
        source = nullptr;
    // *error is written only on failure and only when a pointer was given; a successful open
    // leaves it untouched.
    if (!source && error) *error = why.isEmpty() ? QStringLiteral("not an image this program reads") : why;
    return source;
}

// The function-local static is built on first use, so it never depends on static initialisation
// order; makeStamp holds it while rendering a stamp, so stamps of all images are rendered one at a
// time.
std::mutex& stampLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

// ---- Creation ----------------------------------------------------------------------------------

VOImage::VOImage(const QString& channelName) : d(std::make_unique<Private>()) {
    // registerArchiveClass runs its body through call_once, so constructing many images registers
    // the class a single time.
    registerArchiveClass();
    setChannelName(channelName);
}

VOImage::~VOImage() {
    JXLogVerbose("VOImage dealloc");
    std::lock_guard lock(d->landmarkMutex);
    d->srcLandmarks.clear();
    d->dstLandmarks.clear();
}

std::shared_ptr<VOImage> VOImage::imageWithChannelName(const QString& name, const QString& imagePath,
                                                       const QVariantMap& additionalProperties,
                                                       QThread* loadingThread,
                                                       std::shared_ptr<CIContext> loadingContext) {
    // The fixed context is wrapped in a provider that returns it; renderingContext asks a provider
    // only once, so the result matches setting the context directly while reusing the overload
    // that reports errors.
    return imageWithChannelName(name, imagePath, additionalProperties, loadingThread,
                                [context = std::move(loadingContext)] { return context; });
}

std::shared_ptr<VOImage> VOImage::imageWithChannelName(const QString& name, const QString& imagePath,
                                                       const QVariantMap& additionalProperties,
                                                       QThread* loadingThread,
                                                       ContextProvider loadingContextProvider,
                                                       QString* error) {
    // Thread and provider are set before loading, because loading decodes the preview and may
    // render it on the loading thread with the provided context.
    auto image = std::make_shared<VOImage>(name);
    image->setLoadingThread(loadingThread);
    image->setLoadingContextProvider(std::move(loadingContextProvider));
    // Cleared first, so callers can read an empty string as success.
    if (error) error->clear();
    if (!image->loadImageFromFile(imagePath)) {
        if (error) *error = image->d->loadError;
        return nullptr;
    }
    // Seeds the override with the EXIF exposure; unless that equals the current overridden value,
    // setOverriddenExposure also switches the override on and posts a change.
    image->setOverriddenExposure(image->exifExposure());
    if (!additionalProperties.isEmpty()) {
        JXLogVerbose("Merging");
        // Only the EXIF and IPTC dictionaries of the extra properties are taken; each replaces the
        // file's dictionary whole, and any other key is ignored.
        image->mergeProperties(additionalProperties);
    }
    return image;
}

std::optional<VOImage::Header> VOImage::readHeader(const QString& path, QString* error) {
    // Reading a header opens the file for its properties and size only, without reserving decode
    // memory or decoding pixels as loadImageFromFile does.
    const auto source = openSource(path, error);
    if (!source) {
        systemLog(QStringLiteral("Could not load image at location: %1").arg(path));
        return std::nullopt;
    }
    Header header;
    // nativeSize is the stored, unrotated pixel size; the orientation is returned beside it so
    // callers can swap the sides for orientations 5 to 8.
    header.nativeSize = Size(double(source->info().width), double(source->info().height));
    header.properties = source->properties(0);
    header.orientation = orientationOf(header.properties);
    return header;
}

bool VOImage::loadImageFromFile(const QString& path) {
    // An image's source is set only once, by setImageSource, so loading the same image a second
    // time throws rather than replacing its decoder and sizes.
    if (d->imageSource) throw Exception(QStringLiteral("Image can only be loaded once"), QString());
    // Unreadable unless the pixels came in, also when something below throws. Marked on the way
    // out: while the file is read, the stamp and the histograms ask for the preview being made.
    struct MarkOutcome {
        Private* d;
        bool loaded = false;
        // The destructor runs on every way out, exceptions included, so unreadable ends true
        // unless the success path set loaded.
        ~MarkOutcome() { d->unreadable = !loaded; }
    } outcome{d.get()};
    const auto failed = [&] {
        systemLog(QStringLiteral("Could not load image at location: %1").arg(path));
        return false;
    };
    QString error;
    // openSource writes its reason straight into loadError, where loadError() finds it after a
    // failed open.
    auto source = openSource(path, &d->loadError);
    if (!source) return failed();
    // The decoded pixels must fit the memory the exposures of a bracket may take.
    d->decodeReservation = imageio::DecodeBudget::shared().reserve(
        imageio::DecodeBudget::decodedBytes(source->info()), QFileInfo(path).fileName(), &error);
    // A null reservation means the budget refused the decoded size; the budget's own message
    // replaces loadError.
    if (!d->decodeReservation) {
        d->loadError = error;
        return failed();
    }
    d->loadError.clear();

    // A name given beforehand, for example by decode, is kept; otherwise the file's base name is
    // used, so "/a/IMG_01.CR2" gives "IMG_01".
    setSourcePath(path);
    if (d->sourceName.isNull()) setSourceName(QFileInfo(path).completeBaseName());
    // The file's properties are installed before the exposure is read from them and before
    // setImageSource, which keeps any properties that are not empty.
    setProperties(source->properties(0));
    // missingExif is true unless exposure time, ISO and aperture were all read; the exposure then
    // rests on the defaults in updateExifExposure.
    d->missingExif = !updateExifExposure();
    // Sizes, decoding ahead, the stamp and the histograms all run inside this call, before
    // unreadable is written on the way out.
    setImageSource(source);
    // The pixels are decoded for the preview at load: a file whose pixels do not decode is refused.
    std::lock_guard lock(d->previewMutex);
    // A null baked preview after setImageSource means neither the stored-pixels path nor rendering
    // produced pixels.
    if (d->loresBakedImage.isNull()) {
        // The decoder's own reason is preferred; decoderFailureLocked is called with previewMutex
        // held, as it is here.
        d->loadError = decoderFailureLocked();
        if (d->loadError.isEmpty()) d->loadError = QStringLiteral("no preview could be made");
        return failed();
    }
    outcome.loaded = true;
    return true;
}

QString VOImage::loadError() const {
    return d->loadError;
}

bool VOImage::isUnreadable() const {
    return d->unreadable;
}

void VOImage::takeGeometryFrom(const VOImage& other) {
    // Geometry is copied only before any source is set: once setImageSource has run, the sizes
    // come from the file and are kept.
    if (d->imageSource || &other == this) return;
    d->nativeSize = other.d->nativeSize;
    d->orientedSize = other.d->orientedSize;
    d->previewSize = other.d->previewSize;
    d->orientation = other.d->orientation;
}

void VOImage::setImageSource(std::shared_ptr<imageio::ImageSource> source) {
    if (d->imageSource) throw Exception(QStringLiteral("Cannot reinit an VOImage"), QString());
    if (!source) throw Exception(QStringLiteral("Bad input image"), QString());
    JXLogVerbose("Image source count in file: {}", qint64(source->count()));
    // The same checks as openSource are repeated here, because a caller may pass a source that was
    // not opened through it.
    if (source->count() < 1) throw Exception(QStringLiteral("Bad input image"), QString());
    const auto& info = source->info();
    if (info.width <= 0 || info.height <= 0) throw Exception(QStringLiteral("Bad input image"), QString());
    d->imageSource = source;
    // Properties already installed, for example by loadImageFromFile or a merge, are kept; only an
    // image with none takes the file's.
    if (d->properties.isEmpty()) d->properties = source->properties(0);

    JXLogVerbose("source image: depth={}", info.bitsPerSample);
    JXLogVerbose("bits per component: {}", info.bitsPerSample * std::max(1, info.channels));
    JXLogVerbose("width: {}", info.width);
    JXLogVerbose("height: {}", info.height);

    const int orientation = orientationOf(d->properties);
    d->orientation = orientation;
    JXLogVerbose("############################## orientation: {}", orientation);

    const qint64 w = info.width, h = info.height;
    d->nativeSize = Size(double(w), double(h));
    // EXIF orientations 5 to 8 turn the image a quarter, so the sides swap: a 6000x4000 file with
    // orientation 6 has an oriented size of 4000x6000.
    const bool swap = orientation >= 5;
    d->orientedSize = swap ? Size(double(h), double(w)) : Size(double(w), double(h));
    // The preview fits the longer stored side to maxPreviewSize with integer division: with M =
    // 1024 and 6000x4000, pw = 1024 and ph = 1024*4000/6000 = 682.
    const qint64 M = maxPreviewSize();
    qint64 pw, ph;
    if (h > w) {
        pw = M * w / h;
        ph = M;
    } else {
        pw = M;
        ph = M * h / w;
    }
    // Very thin images keep at least one preview pixel a side.
    pw = std::max<qint64>(pw, 1);
    ph = std::max<qint64>(ph, 1);
    // The preview size swaps like the oriented size, so the 1024x682 preview of an orientation 6
    // file becomes 682x1024.
    d->previewSize = swap ? Size(double(ph), double(pw)) : Size(double(pw), double(ph));

    // Decoding and the preview come first, so makeStamp and the histogram update find a preview
    // already made.
    decodeAhead();
    makeStamp();
    updateHistogramFunctionIfNeeded();
}

void VOImage::decodeAhead() {
    // Decoding the file is the slow part of loading. Done here, on the calling thread, images loaded
    // on several threads decode at once.
    prepareRawFilter();
    std::shared_ptr<VOImageSourceDecodingFilter> decoding;
    {
        std::lock_guard lock(d->previewMutex);
        // The fallback filter reads ordinary pixels and holds no stored pixels to decode ahead.
        if (!d->usesFallbackFilter)
            decoding = std::dynamic_pointer_cast<VOImageSourceDecodingFilter>(d->rawFilter);
    }
    // Nothing is done when the decoder renders on demand instead of storing its pixels.
    if (!decoding || !decoding->outputsStoredPixels()) return;
    // The full decode runs after the lock scope has closed, so the other images can take their own
    // locks and decode at the same time.
    decoding->storedPixels();
    // The preview of stored pixels needs no rendering context: it is made here too, while the image
    // is not yet shared, rather than one image after another on the loading thread.
    std::lock_guard lock(d->previewMutex);
    // The result is ignored: when no preview can be made from stored pixels, renderPreviewLocked
    // later renders one through the filter.
    renderStoredPixelsPreviewLocked();
}

std::shared_ptr<imageio::ImageSource> VOImage::imageSource() const {
    return d->imageSource;
}

void VOImage::mergeProperties(const QVariantMap& additional) {
    // Starting from the current properties keeps every key other than the two dictionaries.
    QVariantMap merged = d->properties;
    if (additional.contains(keys::ExifDictionary)) {
        JXLogVerbose("Merging EXIF");
        merged.insert(keys::ExifDictionary, additional.value(keys::ExifDictionary));
    }
    if (additional.contains(keys::IPTCDictionary)) {
        JXLogVerbose("Merging IPTC");
        merged.insert(keys::IPTCDictionary, additional.value(keys::IPTCDictionary));
    }
    setProperties(merged);
}

void VOImage::prepareForDeallocation() {
    // Only logs; nothing is released here.
    JXLogVerbose("prepareForDeallocation");
}

// ---- Identity ----------------------------------------------------------------------------------

QString VOImage::channelName() const {
    return d->channelName;
}
void VOImage::setChannelName(const QString& name) {
    d->channelName = name;
}
QString VOImage::sourceName() const {
    return d->sourceName;
}
void VOImage::setSourceName(const QString& name) {
    d->sourceName = name;
}

QString VOImage::sourcePath() const {
    // The alias is preferred so that a file moved since it was set is still found; an empty
    // resolution falls back to the stored path.
    if (d->sourceAlias) {
        const QString resolved = d->sourceAlias->resolvedPath();
        if (!resolved.isEmpty()) return resolved;
    }
    return d->sourcePath;
}

void VOImage::setSourcePath(const QString& path) {
    // Both are kept: the plain path answers when the alias cannot be resolved.
    d->sourceAlias = JXFileAlias::aliasWithPath(path);
    d->sourcePath = path;
}

QVariantMap VOImage::properties() const {
    return d->properties;
}
void VOImage::setProperties(const QVariantMap& properties) {
    d->properties = properties;
}
QThread* VOImage::loadingThread() const {
    return d->loadingThread.data();
}
void VOImage::setLoadingThread(QThread* thread) {
    d->loadingThread = thread;
}
std::shared_ptr<CIContext> VOImage::loadingContext() const {
    // The context fields share previewMutex with rendering, so a context is not swapped while
    // renderingContext reads or sets it.
    std::lock_guard lock(d->previewMutex);
    return d->loadingContext;
}
void VOImage::setLoadingContext(std::shared_ptr<CIContext> context) {
    std::lock_guard lock(d->previewMutex);
    d->loadingContext = std::move(context);
    // A context set directly discards any pending provider, and setting a provider discards the
    // context: only one of the two is ever in use.
    d->contextProvider = nullptr;
}
void VOImage::setLoadingContextProvider(ContextProvider provider) {
    std::lock_guard lock(d->previewMutex);
    d->loadingContext = nullptr;
    d->contextProvider = std::move(provider);
}
QImage VOImage::stamp() const {
    return d->stamp;
}
void VOImage::setStamp(const QImage& stamp) {
    d->stamp = stamp;
}

// ---- Sizes ---------------------------------------------------------------------------------------

Size VOImage::nativeSize() const {
    return d->nativeSize;
}
Size VOImage::size() const {
    return d->orientedSize;
}
Size VOImage::previewSize() const {
    return d->previewSize;
}
qint32 VOImage::hiresOrientation() const {
    return d->orientation;
}
Rect VOImage::loresNativeExtent() const {
    return Rect(Point(0, 0), d->previewSize);
}
Rect VOImage::hiresExtent() const {
    return Rect(Point(0, 0), d->orientedSize);
}

double VOImage::loresScale() const {
    // Ratio of the preview width to the oriented width, both oriented, e.g. 682/4000 ≈ 0.17; a
    // zero width gives 0 instead of dividing by zero.
    return d->orientedSize.width > 0 ? d->previewSize.width / d->orientedSize.width : 0.0;
}

double VOImage::loresFromHiresScale() const {
    // Uses the longer sides, so the ratio does not depend on orientation: 1024/6000 ≈ 0.171 for
    // the example above; an empty native size gives 0.
    const double native = std::max(d->nativeSize.width, d->nativeSize.height);
    return native > 0 ? std::max(d->previewSize.width, d->previewSize.height) / native : 0.0;
}

// ---- Metadata and descriptions -----------------------------------------------------------------

bool VOImage::isRaw() const {
    // Counts any image with more than 8 bits per sample as raw, so a 16-bit TIFF reads as raw too.
    const auto depth = numberOf(d->properties.value(keys::Depth), false);
    return depth && *depth > 8;
}

namespace {
QVariantMap subDictionary(const QVariantMap& properties, const QString& key) {
    return properties.value(key).toMap();
}
// Values pass through float, so they carry single precision; a missing or unparsable entry gives
// 0, which the descriptions read as unknown.
double floatEntry(const QVariant& value) {
    const auto number = numberOf(value, true);
    return number ? double(float(*number)) : 0.0;
}
} // namespace

double VOImage::exifIso() const {
    // ISO may be stored as a list; firstElement picks the first rating.
    return floatEntry(
        firstElement(subDictionary(d->properties, keys::ExifDictionary).value(keys::ExifISOSpeedRatings)));
}
double VOImage::exifFn() const {
    return floatEntry(subDictionary(d->properties, keys::ExifDictionary).value(keys::ExifFNumber));
}
double VOImage::exifExposureTime() const {
    return floatEntry(subDictionary(d->properties, keys::ExifDictionary).value(keys::ExifExposureTime));
}

QString VOImage::fullName() const {
    const QString prefix = jx_localizedStringFrom(QStringLiteral("imagePrefix"), Bundle::mainBundle(),
                                                  QStringLiteral("translate"), QStringLiteral("en"));
    // The localized prefix and the channel name are joined by one space, so a prefix "Image" and
    // channel "2" give "Image 2".
    return QStringLiteral("%1 %2").arg(prefix, d->channelName);
}

QString VOImage::cameraModelDescr() const {
    const QVariant model = subDictionary(d->properties, keys::TIFFDictionary).value(keys::TIFFModel);
    const QVariant lens = subDictionary(d->properties, keys::ExifAuxDictionary).value(keys::ExifAuxLensModel);
    // Both present gives "model — lens"; a lens without a model shows only the dash.
    if (model.isValid() && lens.isValid())
        return QStringLiteral("%1 \u2014 %2").arg(model.toString(), lens.toString());
    if (model.isValid()) return model.toString();
    return QStringLiteral("\u2014");
}

QString VOImage::dimensionDescr() const {
    // The oriented size is truncated to whole numbers, so a portrait 4000x6000 image reads "4000 x
    // 6000".
    return QString::asprintf("%d x %d", int(d->orientedSize.width), int(d->orientedSize.height));
}

QString VOImage::apertureDescr() const {
    const double n = exifFn();
    // A missing F-number reads as 0 and gives an empty string, not the dash the other descriptions
    // use.
    return n > 0 ? QString::asprintf("F/%3.1f", n) : QString();
}

QString VOImage::exposureTimeDescr() const {
    const float t = float(exifExposureTime());
    // Times of one second or more print as seconds, shorter ones as a fraction: 2.5 s gives "2.5"
    // and 0.004 s gives "1/250".
    if (t >= 1) return QString::asprintf("%3.1f", double(t));
    if (t > 0) return QString::asprintf("1/%3.0f", 1.0 / double(t));
    return QStringLiteral("\u2014");
}

QString VOImage::isoDescr() const {
    const QVariant entry =
        firstElement(subDictionary(d->properties, keys::ExifDictionary).value(keys::ExifISOSpeedRatings));
    // The text shown is the entry as stored, not the parsed number, so a string entry appears
    // unchanged.
    if (!entry.isValid() || entry.isNull()) return QString();
    return QStringLiteral("ISO %1").arg(entry.toString());
}

QString VOImage::megaPixelsDescr() const {
    // 6000x4000 is 24.0 million pixels, shown as "24 MP"; 1600x1200 is 1.92, shown as "1.9 MP".
    const double m = d->orientedSize.width * d->orientedSize.height * 0.000001;
    if (m > 3) return QString::asprintf("%2.0f MP", std::round(m));
    return QString::asprintf("%1.1f MP", m);
}

QString VOImage::focalDescr() const {
    const QVariantMap exif = subDictionary(d->properties, keys::ExifDictionary);
    if (!exif.contains(keys::ExifFocalLength)) return QStringLiteral("\u2014");
    const QVariant entry = exif.value(keys::ExifFocalLength);
    const auto value = numberOf(entry, true);
    // A text entry that scans to no number shows the dash.
    if (!value && entry.typeId() == QMetaType::QString) return QStringLiteral("\u2014");
    // The width of three pads short values: 35 prints as " 35 mm".
    return QString::asprintf("%3.0f mm", value ? *value : 0.0);
}

QString VOImage::badge1() const {
    // The two badges always show opposite states: a raw image has the JPEG badge off and the raw
    // badge on, and any other image the reverse.
    return isRaw() ? QStringLiteral("badge_jpeg_off") : QStringLiteral("badge_jpeg_on");
}
QString VOImage::badge2() const {
    return isRaw() ? QStringLiteral("badge_raw_on") : QStringLiteral("badge_raw_off");
}

// ---- Exposure ------------------------------------------------------------------------------------

double VOImage::exposureValue() const {
    // The exposure used further on: the value set by hand while the override is on, the
    // EXIF-derived one otherwise.
    return d->overridesExposure ? d->overriddenExposure : d->exifExposure;
}
double VOImage::exifExposure() const {
    return d->exifExposure;
}
double VOImage::overriddenExposure() const {
    return d->overriddenExposure;
}
bool VOImage::overridesExposure() const {
    return d->overridesExposure;
}
double VOImage::estimatedExposure() const {
    return d->estimatedExposure;
}
void VOImage::setEstimatedExposure(double value) {
    d->estimatedExposure = value;
}
bool VOImage::usesExposureEstimate() const {
    return d->usesExposureEstimate;
}
void VOImage::setUsesExposureEstimate(bool uses) {
    d->usesExposureEstimate = uses;
}
double VOImage::deltaEV() const {
    return d->deltaEV;
}
void VOImage::setDeltaEV(double value) {
    d->deltaEV = value;
}
bool VOImage::missingExif() const {
    return d->missingExif;
}
void VOImage::setMissingExif(bool missing) {
    d->missingExif = missing;
}

void VOImage::setOverridesExposure(bool overrides) {
    // An unchanged switch returns early, with no undo step and no notification.
    if (overrides == d->overridesExposure) return;
    const double previousValue = d->overriddenExposure;
    // Switching off copies the EXIF value into overriddenExposure; the value set by hand survives
    // only in previousValue, for undo.
    if (!overrides) d->overriddenExposure = d->exifExposure;
    d->overridesExposure = overrides;
    // Undo flips the switch back through this same setter, which records the opposite step in
    // turn.
    recordEdit(QStringLiteral("setOverridesExposure:"), [overrides, previousValue](VOImage& self) {
        self.setOverridesExposure(!overrides);
        // Turning the override back on restores the value entered by hand, not the EXIF value that
        // switching it off put in its place.
        if (!overrides) self.setOverriddenExposure(previousValue);
    });
    postNotification(VOImageExposureDidChange);
}

bool VOImage::acceptsCameraSettings(double iso, double fNumber, double exposureTime) {
    // Range check for camera settings typed in: an exposure time of 0 passes here, but
    // exposureForCameraSettings rejects it.
    return iso >= 10 && iso <= 6400 && fNumber >= 0.001 && fNumber <= 50 && exposureTime >= 0 &&
           exposureTime <= 600;
}

std::optional<double> VOImage::exposureForCameraSettings(double iso, double fNumber, double exposureTime) {
    // ISO 100, f/8 and 1/125 s give log2(64*125) = log2(8000) ≈ 12.97 plus log2(1) = 0, so about
    // 12.97 EV; at ISO 400 the second term becomes −2.
    if (!std::isfinite(iso) || !std::isfinite(fNumber) || !std::isfinite(exposureTime)) return std::nullopt;
    if (!(iso > 1 && iso < 100000 && fNumber > 0.00001 && exposureTime > 0.000001)) return std::nullopt;
    return std::log2(fNumber * fNumber / exposureTime) + std::log2(100.0 / iso);
}

bool VOImage::overrideExposureWithCameraSettings(double iso, double fNumber, double exposureTime) {
    const std::optional<double> ev = exposureForCameraSettings(iso, fNumber, exposureTime);
    if (!ev) return false;
    // On nullopt nothing changes and false is returned; otherwise the override is switched on
    // before the value is set.
    setOverridesExposure(true);
    setOverriddenExposure(*ev);
    return true;
}

void VOImage::setOverriddenExposure(double value) {
    // An equal value returns early and leaves the override switch as it is.
    if (value == d->overriddenExposure) return;
    // Setting a value implies the override; switching it on first records that switch as its own
    // step, so undo restores both.
    if (!d->overridesExposure) setOverridesExposure(true);
    const double old = d->overriddenExposure;
    d->overriddenExposure = value;
    recordEdit(QStringLiteral("setOverriddenExposure:"), [old](VOImage& self) { self.setOverriddenExposure(old); });
    postNotification(VOImageExposureDidChange);
}

// The argument is ignored. The override stays on with the estimate or the EXIF value, and the
// temperature goes back to 6500 K.
void VOImage::resetExposureValue(const void*) {
    setOverridesExposure(true);
    setOverriddenExposure(d->usesExposureEstimate ? d->estimatedExposure : d->exifExposure);
    setColorTemperature(6500);
}

bool VOImage::updateExifExposure() {
    const QVariantMap exif = subDictionary(d->properties, keys::ExifDictionary);
    // With the defaults of 1 s, ISO 100 and f/1, the result is log2(1) + log2(1) = 0 EV, used
    // whenever the values cannot all be read.
    double t = 1, iso = 100, n = 1;
    bool found = false;
    // Only finite values count: a rational with a zero denominator must not make the value infinite.
    const auto accepted = [](const std::optional<double>& v, double above) {
        return v && std::isfinite(*v) && *v > above;
    };
    const QVariant timeEntry = exif.value(keys::ExifExposureTime);
    const auto time = numberOf(timeEntry, false);
    // Each value is read only after the one before it was accepted, and each accepted value is
    // kept, so a missing ISO leaves t set but ISO and aperture at their defaults.
    if (accepted(time, 0.00001)) {
        t = *time;
        JXLogVerbose("read ExposureT:{}", timeEntry.toString());
        JXLogVerbose("expo time: {}", t);
        const QVariant isoEntry = firstElement(exif.value(keys::ExifISOSpeedRatings));
        const auto isoValue = numberOf(isoEntry, false);
        if (accepted(isoValue, 1)) {
            iso = *isoValue;
            JXLogVerbose("read ISO:{}", isoEntry.toString());
            JXLogVerbose("ISO: {}", iso);
            QVariant apertureEntry = exif.value(keys::ExifFNumber);
            std::optional<double> aperture = numberOf(apertureEntry, false);
            // Only when the FNumber key is absent, not when it is present but unreadable;
            // ApertureValue is in APEX units, so N = 2^(Av/2) and Av 6 gives f/8.
            if (!exif.contains(keys::ExifFNumber)) {
                apertureEntry = exif.value(keys::ExifApertureValue);
                aperture = numberOf(apertureEntry, false);
                if (aperture) aperture = std::exp2(*aperture / 2.0);
            }
            if (accepted(aperture, 0.001)) {
                n = *aperture;
                found = true;
                JXLogVerbose("read fnumber/aperture:{}", apertureEntry.toString());
                JXLogVerbose("fnumber/aperture: {}", n);
            }
        }
    }
    // t = 1/60 s, ISO 200 and f/4 give log2(16*60) = log2(960) ≈ 9.91 plus log2(0.5) = −1, about
    // 8.91 EV.
    d->exifExposure = std::log2(n * n / t) + std::log2(100.0 / iso);
    JXLogVerbose("Computed exposure value: {}", d->exifExposure);
    // True only when all three values were accepted.
    return found;
}

// ---- Input filter --------------------------------------------------------------------------------

double VOImage::colorTemperature() const {
    // An atomic field, read without valuesMutex.
    return d->colorTemperature.load();
}

void VOImage::setColorTemperature(double kelvin) {
    const double old = d->colorTemperature.load();
    if (sameValue(kelvin, old)) return;
    d->colorTemperature.store(kelvin);
    // The tonal histogram is counted on the preview with the temperature applied.
    d->tonalHistogramNeedsUpdate = true;
    postNotification(VOImageInputFilterDidChange);
    recordEdit(QStringLiteral("temperature"), [old](VOImage& self) { self.setColorTemperature(old); });
}

bool VOImage::validateColorTemperature(QVariant* value, QString*) {
    // Always returns true: a missing or non-numeric value is left unchanged, and numbers are
    // clamped into 2000–11000 K, so 15000 becomes 11000.
    if (!value || !value->isValid() || value->isNull()) return true;
    bool ok = false;
    const double v = value->toDouble(&ok);
    if (!ok) return true;
    if (v < 2000)
        *value = 2000.0;
    else if (v > 11000)
        *value = 11000.0;
    return true;
}

double VOImage::rawBoost() const {
    std::lock_guard lock(d->valuesMutex);
    return d->rawBoost;
}
double VOImage::rawShadowBoost() const {
    std::lock_guard lock(d->valuesMutex);
    return d->rawShadowBoost;
}
double VOImage::rawTint() const {
    std::lock_guard lock(d->valuesMutex);
    return d->rawTint;
}
bool VOImage::rawSharpening() const {
    // A non-raw image always reports false, whatever is stored, and encode writes this reported
    // value.
    if (!isRaw()) return false;
    std::lock_guard lock(d->valuesMutex);
    return d->rawSharpening;
}

void VOImage::setRawBoost(double value) {
    double old;
    {
        std::lock_guard lock(d->valuesMutex);
        // The check and the swap happen under valuesMutex; invalidating and recording happen after
        // the lock is released.
        if (sameValue(value, d->rawBoost)) return;
        JXLogVerbose("setRawBoost: {} / old: {}", value, d->rawBoost);
        old = d->rawBoost;
        d->rawBoost = value;
    }
    // Marks the decoder settings stale; prepareRawFilter pushes the new value into the filter at
    // the next render.
    invalidateRaw();
    recordEdit(QStringLiteral("setRawBoost:"), [old](VOImage& self) { self.setRawBoost(old); });
}

void VOImage::setRawShadowBoost(double value) {
    double old;
    {
        std::lock_guard lock(d->valuesMutex);
        if (sameValue(value, d->rawShadowBoost)) return;
        old = d->rawShadowBoost;
        d->rawShadowBoost = value;
    }
    invalidateRaw();
    recordEdit(QStringLiteral("setRawShadowBoost:"), [old](VOImage& self) { self.setRawShadowBoost(old); });
}

void VOImage::setRawTint(double value) {
    double old;
    {
        std::lock_guard lock(d->valuesMutex);
        if (sameValue(value, d->rawTint)) return;
        old = d->rawTint;
        d->rawTint = value;
    }
    invalidateRaw();
    recordEdit(QStringLiteral("setRawTint:"), [old](VOImage& self) { self.setRawTint(old); });
}

void VOImage::setRawSharpening(bool value) {
    bool old;
    {
        std::lock_guard lock(d->valuesMutex);
        if (value == d->rawSharpening) return;
        old = d->rawSharpening;
        d->rawSharpening = value;
    }
    invalidateRaw();
    recordEdit(QStringLiteral("setRawSharpening:"), [old](VOImage& self) { self.setRawSharpening(old); });
}

void VOImage::recordEdit(const QString& name, std::function<void(VOImage&)> restore) {
    // Without a document nothing is recorded; without a restore closure the document records only
    // the name and the image.
    VODocumentAbstraction* doc = document();
    if (!doc) return;
    if (!restore) {
        doc->recordEdit(name, this);
        return;
    }
    // The closures may run after the photograph has gone (the recording is posted when idle, the
    // step stays in the history): they hold a weak pointer and do nothing then.
    std::weak_ptr<VOImage> weak = weak_from_this();
    // The raw pointer only identifies the image as the owner of the undo step.
    const void* target = this;
    // The outer closure registers the undo when the document runs it; the inner one runs when the
    // step is undone.
    doc->recordEdit(name, this, [weak, target, restore = std::move(restore)](UndoManager& undo) {
        undo.registerUndo(target, [weak, restore](UndoManager&) {
            if (const auto self = weak.lock()) restore(*self);
        });
    });
}

void VOImage::invalidateRaw() {
    // Raw settings reach every derived result, so histograms, the preview cache and the decoder
    // parameters all become stale.
    d->histogramFunctionNeedsUpdate = true;
    d->tonalHistogramNeedsUpdate = true;
    d->loresCacheNeedsUpdate = true;
    d->rawNeedsUpdate = true;
    postNotification(VOImageInputFilterDidChange);
}

void VOImage::resetInputFilters() {
    // Through the setters: each records its change, and changes made together are one undo step.
    setColorTemperature(6500.0);
    double tint;
    bool sharpening;
    {
        std::lock_guard lock(d->valuesMutex);
        // The decoder's defaults, captured by prepareRawFilter, are read under valuesMutex.
        tint = d->defaultRawTint;
        sharpening = d->defaultRawSharpening;
    }
    setRawBoost(0);
    setRawShadowBoost(0);
    setRawSharpening(sharpening);
    setRawTint(tint);
    // Posted once more after the individual setters, even when none of them changed anything.
    postNotification(VOImageInputFilterDidChange);
}

// ---- Images ----------------------------------------------------------------------------------------

void VOImage::prepareRawFilter() {
    // hiresImage, withRenderedPreview and internalLinearImage call this while already holding
    // previewMutex, so the lock must allow the same thread to take it again.
    std::lock_guard lock(d->previewMutex);
    // A photograph whose file did not load has nothing to decode.
    if (d->unreadable) return;
    // An existing filter whose settings are current needs nothing.
    if (d->rawFilter && !d->rawNeedsUpdate) return;
    if (!d->rawFilter) {
        JXLogVerbose("before raw filter allocation");
        // The filter is built from the path and the source already opened; failing to build one
        // throws, while a filter that cannot develop falls back below.
        auto filter = VOImageSourceDecodingFilter::filterWithPath(sourcePath(), d->imageSource);
        if (!filter)
            throw Exception(QStringLiteral("Could not create input filter from image file (%1)").arg(sourcePath()),
                            QStringLiteral("_rawFilter == nil"));
        {
            JXLogVerbose("rawFilter class: {}", filter->name());
            filter->setDefaults();
            // The decoder applies orientation itself, at full scale, with neutral boosts and
            // kDecoderEV; internalLinearImage lifts that exposure back by 4 EV.
            filter->setValue(false, VOImageSourceDecodingFilter::kInputIgnoreImageOrientationKey);
            filter->setValue(double(1.0f), VOImageSourceDecodingFilter::kInputScaleFactorKey);
            filter->setValue(double(0.0f), VOImageSourceDecodingFilter::kInputBoostKey);
            filter->setValue(double(0.0f), VOImageSourceDecodingFilter::kInputBoostShadowAmountKey);
            filter->setValue(double(float(kDecoderEV)), kCIInputEVKey);
            JXLogVerbose("in raw filter allocation 2");
            {
                std::lock_guard values(d->valuesMutex);
                // The decoder's own defaults for tint and sharpening are kept for
                // resetInputFilters.
                d->defaultRawTint =
                    filter->valueForKey(VOImageSourceDecodingFilter::kInputNeutralTintKey).toDouble();
                d->defaultRawSharpening =
                    filter->valueForKey(VOImageSourceDecodingFilter::kInputEnableSharpeningKey).toDouble() !=
                    0;
                // They become the current values only when the settings did not come from an
                // archive; decode clears shouldReadRawAttributes, so archived values win.
                if (d->shouldReadRawAttributes) {
                    d->rawTint = d->defaultRawTint;
                    d->rawSharpening = d->defaultRawSharpening;
                }
            }
            JXLogVerbose("after raw filter allocation");
        }
        const Size out = filter->outputSize();
        // A non-positive output size means the decoder cannot develop this file.
        if (out.width <= 0 || out.height <= 0) {
            // The file cannot be developed: read it as an ordinary image instead.
            systemLog(
                QStringLiteral("Could not allocate RAW image, probable cause: not enough memory (check)"));
            systemLog(QStringLiteral("Reverting to regular image (not RAW)"));
            d->rawFilter = nullptr;
        } else {
            d->rawFilter = filter;
        }
        if (!d->rawFilter) {
            // CIColorControls at its defaults passes the ordinary decoded pixels through, rotated
            // here by the EXIF orientation because no decoder does it; without pixels its input
            // stays unset.
            auto fallback = CIFilter::filterWithName(QStringLiteral("CIColorControls"));
            if (fallback) {
                fallback->setDefaults();
                CIImage ordinary;
                if (d->imageSource) {
                    ordinary = imageio::PixelDataImage::imageWithPixelData(d->imageSource->image(0));
                    if (!ordinary.isNull())
                        ordinary = jx_imageByApplyingOrientation(ordinary, unsigned(d->orientation));
                }
                if (!ordinary.isNull()) fallback->setInputImage(ordinary);
            }
            d->rawFilter = fallback;
            // This flag makes internalLinearImage skip the exposure lift and decodeAhead skip
            // stored pixels.
            d->usesFallbackFilter = true;
        }
    }
    // The filter is brought up to date right here, so rawNeedsUpdate ends false and the preview
    // cache is marked stale for the next render.
    d->rawNeedsUpdate = true;
    // Only a filter with the boost key, the decoder, takes the raw settings; the fallback only
    // logs.
    if (d->rawFilter && d->rawFilter->inputKeys().contains(VOImageSourceDecodingFilter::kInputBoostKey)) {
        JXLogVerbose("raw filter update");
        std::lock_guard values(d->valuesMutex);
        d->rawFilter->setValue(d->rawSharpening, VOImageSourceDecodingFilter::kInputEnableSharpeningKey);
        d->rawFilter->setValue(d->rawBoost, VOImageSourceDecodingFilter::kInputBoostKey);
        d->rawFilter->setValue(d->rawShadowBoost, VOImageSourceDecodingFilter::kInputBoostShadowAmountKey);
        d->rawFilter->setValue(d->rawTint, VOImageSourceDecodingFilter::kInputNeutralTintKey);
    } else {
        systemLog(QStringLiteral("RAW filter invalid, could not set parameters"));
    }
    d->rawNeedsUpdate = false;
    d->loresCacheNeedsUpdate = true;
}

QString VOImage::decoderFailureLocked() const {
    // Called with previewMutex held, which guards rawFilter and decodeFailure.
    const auto decoding = std::dynamic_pointer_cast<VOImageSourceDecodingFilter>(d->rawFilter);
    // Kept when the fallback filter took the decoding filter's place.
    return decoding ? decoding->failureReason() : d->decodeFailure;
}

void VOImage::releaseFullSizePixels() {
    std::lock_guard lock(d->previewMutex);
    // Frees only the decoder's stored full-size pixels; the fallback holds none.
    if (const auto decoding = std::dynamic_pointer_cast<VOImageSourceDecodingFilter>(d->rawFilter))
        decoding->releaseStoredPixels();
}

bool VOImage::holdsFullSizePixels() const {
    std::lock_guard lock(d->previewMutex);
    const auto decoding = std::dynamic_pointer_cast<VOImageSourceDecodingFilter>(d->rawFilter);
    return decoding && decoding->holdsStoredPixels();
}

CIImage VOImage::internalLinearImage() {
    std::lock_guard lock(d->previewMutex);
    if (d->unreadable) return {};
    // The filter is built lazily on first use.
    if (!d->rawFilter) prepareRawFilter();
    if (!d->rawFilter) return {};
    CIImage output = d->rawFilter->outputImage();
    // A null output from the decoder switches once to the fallback; after usesFallbackFilter is
    // set this branch is never entered again.
    if (output.isNull() && !d->usesFallbackFilter) {
        // The decoder could not develop the pixels: read the file as an ordinary image instead, unless
        // the decoder already failed on the file's own data, which a second decode would only repeat.
        systemLog(QStringLiteral("Could not allocate RAW image, probable cause: not enough memory (check)"));
        systemLog(QStringLiteral("Reverting to regular image (not RAW)"));
        // The reason is saved in decodeFailure because the decoder is about to be replaced, and
        // decoderFailureLocked then reads that field.
        const QString failure = decoderFailureLocked();
        d->decodeFailure = failure;
        auto fallback = CIFilter::filterWithName(QStringLiteral("CIColorControls"));
        // With a recorded failure the fallback gets no input, its output is null, and a null image
        // is returned.
        if (fallback && d->imageSource && failure.isEmpty()) {
            fallback->setDefaults();
            CIImage ordinary = imageio::PixelDataImage::imageWithPixelData(d->imageSource->image(0));
            if (!ordinary.isNull()) {
                fallback->setInputImage(jx_imageByApplyingOrientation(ordinary, unsigned(d->orientation)));
            }
        }
        d->rawFilter = fallback;
        d->usesFallbackFilter = true;
        output = d->rawFilter ? d->rawFilter->outputImage() : CIImage();
    }
    if (output.isNull()) return {};
    // The fallback reads the file without the decoder's -4 EV, so it is not lifted either.
    if (d->usesFallbackFilter) return output;
    // Lifting by +4 EV cancels the decoder's −4 EV.
    return jx_imageWithExposureDelta(output, float(-kDecoderEV));
}

CIImage VOImage::hiresImage() {
    // No pixels: the null image, which every caller reads as "nothing to show".
    if (d->unreadable) return {};
    CIImage linear;
    {
        std::lock_guard lock(d->previewMutex);
        // Re-applies any changed raw settings before the output is taken.
        prepareRawFilter();
        linear = internalLinearImage();
    }
    if (linear.isNull()) return {};
    // The temperature is applied on top, after previewMutex is released; it is atomic and needs no
    // lock.
    return jx_imageWithColorTemperature(linear, float(colorTemperature()));
}

void VOImage::withRenderedPreview(const std::function<void()>& read) {
    // No pixels, no preview: read finds none (and no thread is woken for it).
    if (d->unreadable) {
        // An unreadable image runs read under previewMutex directly, so it sees the empty preview
        // fields.
        std::lock_guard lock(d->previewMutex);
        read();
        return;
    }
    // The closure captures by reference and results are read after it, so the call relies on
    // waiting for the work to finish.
    performOnLoadingThread([&] {
        // Taken here, on the loading thread, so that no caller holds a lock while it waits.
        std::unique_lock<std::recursive_mutex> documentLock;
        // The document lock is taken before previewMutex, in the same order as in
        // updateLoresBakedImageIfNeeded; keep this order in both.
        if (VODocumentAbstraction* doc = document()) documentLock = std::unique_lock(doc->documentLock());
        std::lock_guard lock(d->previewMutex);
        prepareRawFilter();
        renderPreviewLocked();
        read();
    });
}

CIImage VOImage::loresNativeImage() {
    CIImage baked;
    // Only the baked image is copied under the lock; the temperature is applied outside it.
    withRenderedPreview([&] { baked = d->loresBakedImage; });
    if (baked.isNull()) return {};
    return jx_imageWithColorTemperature(baked, float(colorTemperature()));
}

QByteArray VOImage::loresPreviewPixels() {
    QByteArray pixels;
    withRenderedPreview([&] {
        // Only the stored-pixels path fills loresBakedPixels; a preview rendered through the
        // filter leaves them empty, so makeStamp then takes its rendering path.
        if (!d->loresBakedImage.isNull()) pixels = d->loresBakedPixels;
    });
    return pixels;
}

CIImage VOImage::loresImage() {
    // The preview is stretched to the oriented size, so 682x1024 becomes 4000x6000.
    return imageByScalingToHiresDimensions(loresNativeImage());
}

void VOImage::updateLoresBakedImageIfNeeded() {
    if (d->unreadable) return;
    performOnLoadingThread([&] {
        std::unique_lock<std::recursive_mutex> documentLock;
        if (VODocumentAbstraction* doc = document()) documentLock = std::unique_lock(doc->documentLock());
        std::lock_guard lock(d->previewMutex);
        renderPreviewLocked();
    });
}

bool VOImage::renderStoredPixelsPreviewLocked() {
    // A cached, current preview counts as made, with no work.
    if (!d->loresBakedImage.isNull() && !d->loresCacheNeedsUpdate) return true;
    if (!d->rawFilter) prepareRawFilter();
    // Stored pixels at neutral settings: the preview is made on the CPU from the decoded pixels.
    const auto decoding = std::dynamic_pointer_cast<VOImageSourceDecodingFilter>(d->rawFilter);
    // Only the decoder with stored pixels and a non-empty preview size qualifies; false sends
    // renderPreviewLocked to the filter path.
    if (!decoding || d->usesFallbackFilter || !decoding->outputsStoredPixels() || d->previewSize.width <= 0 ||
        d->previewSize.height <= 0)
        return false;
    QByteArray pixels;
    // The decoder's orientation is passed so the preview made on the CPU is turned to match
    // previewSize.
    const CIImage preview = vo_previewFromStoredPixels(decoding->storedPixels(), decoding->orientation(),
                                                       int(d->previewSize.width), int(d->previewSize.height),
                                                       &pixels);
    if (preview.isNull()) return false;
    d->loresBakedImage = preview;
    d->loresBakedPixels = pixels;
    d->loresCacheNeedsUpdate = false;
    ++m_previewRenderCount;
    JXLogVerbose("_loresBakedImage (from decoded pixels) {}", jx_extentString(d->loresBakedImage));
    return true;
}

void VOImage::renderPreviewLocked() {
    if (!d->loresBakedImage.isNull() && !d->loresCacheNeedsUpdate) return;
    JXLogVerbose("recomputing cache image");
    // Cleared first, so a failed render leaves a null preview, which loadImageFromFile treats as a
    // refusal.
    d->loresBakedImage = CIImage();
    d->loresBakedPixels = QByteArray();
    if (renderStoredPixelsPreviewLocked()) return;
    if (const auto gpu = JXGPUCapabilities::mainScreenCapabilities(); gpu && !gpu->hasFloatTextures())
        JXLogError("GPU does not support floating point textures. Preview won't display entire gamut");
    const CIImage linear = internalLinearImage();
    // Cleared before the null checks, so a failed render is not retried until the settings
    // invalidate the cache again.
    d->loresCacheNeedsUpdate = false;
    if (linear.isNull() || d->previewSize.width <= 0 || d->previewSize.height <= 0) return;
    const CIImage scaled = imageByScalingToLoresDimensions(linear);
    QVariantMap options;
    // Baked in the loading context or the image's own, whichever renderingContext gives.
    if (const auto context = renderingContext())
        options.insert(QStringLiteral("bakingContext"), QVariant::fromValue(context));
    try {
        d->loresBakedImage = jx_baked16bitImageWithOptions(scaled, options);
    } catch (const Exception& e) {
        // A baking exception is logged and leaves a null preview instead of propagating.
        JXLogError("could not render the preview: {} {}", e.name(), e.reason());
        d->loresBakedImage = CIImage();
    }
    ++m_previewRenderCount;
    JXLogVerbose("_loresBakedImage (from cache) {}", jx_extentString(d->loresBakedImage));
}

CIImage VOImage::imageByScalingToLoresDimensions(const CIImage& image) const {
    const Rect extent = image.extent();
    // A null, empty or infinite extent has no ratio to the target and is returned unchanged.
    if (image.isNull() || extent.isEmpty() || extent.isInfinite()) return image;
    const Rect target = loresNativeExtent();
    // A 4000x6000 linear image scaled to a 682x1024 preview gives sx = 0.1705 and sy ≈ 0.1707.
    const float sx = float(target.size.width / extent.size.width);
    const float sy = float(target.size.height / extent.size.height);
    return scaledWithWholeExtent(image, sx, sy);
}

CIImage VOImage::imageByScalingToHiresDimensions(const CIImage& image) const {
    const Rect extent = image.extent();
    if (image.isNull() || extent.isEmpty() || extent.isInfinite()) return image;
    const Rect target = hiresExtent();
    const float sx = float(target.size.width / extent.size.width);
    const float sy = float(target.size.height / extent.size.height);
    return scaledWithWholeExtent(image, sx, sy);
}

// ---- Threads and contexts ------------------------------------------------------------------------

void VOImage::performOnLoadingThread(const std::function<void()>& work) {
    QThread* thread = loadingThread();
    // Without a thread, or when already on it, the work runs inline, so it never waits on itself.
    if (!thread || thread == QThread::currentThread()) {
        work();
        return;
    }
    // An exception of the work is rethrown here; a stopped thread fails fast.
    if (!performOnThread(thread, work, true)) {
        JXLogWarning("loading thread is not running; rendering on the calling thread");
        work();
    }
}

std::shared_ptr<CIContext> VOImage::renderingContext() {
    std::lock_guard lock(d->previewMutex);
    // The provider is asked lazily, at the first render.
    if (!d->loadingContext && d->contextProvider) {
        // Asked once: a provider that gives none leaves the image its own context.
        d->loadingContext = d->contextProvider();
        d->contextProvider = nullptr;
    }
    if (d->loadingContext) return d->loadingContext;
    // The image's own context is made once and then kept.
    if (!d->ownContext) d->ownContext = CIContext::context();
    return d->ownContext;
}

void VOImage::makeStamp() {
    const qint64 pw = qint64(d->previewSize.width), ph = qint64(d->previewSize.height);
    // The stamp's long side is 128: a 1024x682 preview gives 128x85, since 682*128/1024 = 85.25
    // truncates.
    const qint64 longSide = std::max<qint64>(1, std::max(pw, ph));
    const int sw = int(std::max<qint64>(1, pw * 128 / longSide));
    const int sh = int(std::max<qint64>(1, ph * 128 / longSide));
    // Stored preview pixels carry no temperature, so the CPU path is used only at a neutral
    // temperature.
    if (vo_isNeutralTemperature(colorTemperature())) {
        // A preview made from the decoded pixels gives the stamp on the CPU.
        const QByteArray pixels = loresPreviewPixels();
        const QImage stamp =
            pixels.isEmpty() ? QImage() : vo_stampFromPreviewPixels(pixels, int(pw), int(ph), sw, sh);
        if (!stamp.isNull()) {
            setStamp(stamp);
            return;
        }
    }
    // Otherwise the preview is rendered with its temperature applied.
    const CIImage preview = loresNativeImage();
    if (preview.isNull()) return;
    QImage stamp;
    performOnLoadingThread([&] {
        std::lock_guard lock(stampLock());
        const Rect extent = preview.extent();
        const CIImage scaled = preview.imageByApplyingTransform(
            AffineTransform::scale(sw / extent.size.width, sh / extent.size.height));
        const auto context = renderingContext();
        if (!context) return;
        const CIContext::Bitmap bitmap =
            context->createBitmap(scaled, Rect(0, 0, sw, sh), kCIFormatRGBA8, ColorSpace::genericRGB());
        if (bitmap.isNull()) return;
        // copy() detaches the image from the bitmap's buffer, which goes away when the closure
        // ends.
        stamp = QImage(reinterpret_cast<const uchar*>(bitmap.data.constData()), bitmap.width, bitmap.height,
                       bitmap.bytesPerRow, QImage::Format_RGBA8888_Premultiplied)
                    .copy();
    });
    // A failed render sets a null stamp.
    setStamp(stamp);
}

void VOImage::postNotification(const QString& name) {
    // With no document or notification center nothing is posted.
    if (VODocumentAbstraction* doc = document()) {
        if (NotificationCenter* center = doc->notificationCenter()) center->post(name, this);
    }
}

// ---- Archiving ---------------------------------------------------------------------------------------

void VOImage::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The unarchiver builds a default-constructed image, then calls decode on it.
        KeyedUnarchiver::registerClass(QStringLiteral("VOImage"), [] { return std::make_shared<VOImage>(); });
    });
}

namespace {
// Registers the class during static initialisation, so unarchiving works before any image is
// constructed.
const bool registeredAtLoad = (VOImage::registerArchiveClass(), true);
} // namespace

void VOImage::encode(KeyedArchiver& archiver) const {
    (void)registeredAtLoad;
    // The keys must match those read in decode.
    archiver.encodeBool(d->overridesExposure, QStringLiteral("VO_overridesExposure"));
    archiver.encodeDouble(d->overriddenExposure, QStringLiteral("VO_overriddenExposure"));
    archiver.encodeBool(d->usesExposureEstimate, QStringLiteral("VO_usesExposureEstimate"));
    archiver.encodeDouble(colorTemperature(), QStringLiteral("VO_colorTemperature"));
    archiver.encodeDouble(rawTint(), QStringLiteral("VO_rawTint"));
    archiver.encodeDouble(rawBoost(), QStringLiteral("VO_rawBoost"));
    archiver.encodeDouble(rawShadowBoost(), QStringLiteral("VO_rawShadowBoost"));
    archiver.encodeBool(rawSharpening(), QStringLiteral("VO_rawSharpening"));
    // A null name writes no key, and decode then leaves the name unset.
    if (!d->sourceName.isNull()) archiver.encodeString(d->sourceName, QStringLiteral("sourceName"));
}

void VOImage::decode(KeyedUnarchiver& unarchiver) {
    // Archives are outside input: every number must be finite (the unarchiver checks the types).
    const auto finite = [&](const QString& key) {
        const double value = unarchiver.decodeDouble(key);
        if (!std::isfinite(value))
            KeyedUnarchiver::fail(QStringLiteral("value for key \"%1\" is not finite").arg(key));
        return value;
    };
    // These two keys are read unconditionally; the rest are optional, so an archive without them
    // keeps the defaults.
    d->overridesExposure = unarchiver.decodeBool(QStringLiteral("VO_overridesExposure"));
    d->overriddenExposure = finite(QStringLiteral("VO_overriddenExposure"));
    if (unarchiver.containsValueForKey(QStringLiteral("VO_usesExposureEstimate")))
        setUsesExposureEstimate(unarchiver.decodeBool(QStringLiteral("VO_usesExposureEstimate")));
    if (unarchiver.containsValueForKey(QStringLiteral("VO_colorTemperature"))) {
        // Clamped into 2000–11000 K before it is set.
        QVariant kelvin = finite(QStringLiteral("VO_colorTemperature"));
        validateColorTemperature(&kelvin);
        setColorTemperature(kelvin.toDouble());
    }
    if (unarchiver.containsValueForKey(QStringLiteral("VO_rawTint")))
        setRawTint(finite(QStringLiteral("VO_rawTint")));
    if (unarchiver.containsValueForKey(QStringLiteral("VO_rawBoost")))
        setRawBoost(finite(QStringLiteral("VO_rawBoost")));
    if (unarchiver.containsValueForKey(QStringLiteral("VO_rawShadowBoost")))
        setRawShadowBoost(finite(QStringLiteral("VO_rawShadowBoost")));
    if (unarchiver.containsValueForKey(QStringLiteral("VO_rawSharpening")))
        setRawSharpening(unarchiver.decodeBool(QStringLiteral("VO_rawSharpening")));
    if (unarchiver.containsValueForKey(QStringLiteral("sourceName")))
        setSourceName(unarchiver.decodeString(QStringLiteral("sourceName")));
    // Stops prepareRawFilter from replacing the decoded tint and sharpening with the decoder's
    // defaults.
    d->shouldReadRawAttributes = false;
}
