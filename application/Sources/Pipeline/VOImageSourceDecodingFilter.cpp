// The decoder of a source file as an engine filter.
#include "VOImageSourceDecodingFilter.h"

#include "CIImage+QuorBase.h"

#include "platform/core/SystemLog.h"
#include "platform/imageio/PixelDataImage.h"

#include <algorithm>
#include <cmath>

using namespace vorla;

// ---- The source decoding filter --------------------------------------------------------------

VOImageSourceDecodingFilter::VOImageSourceDecodingFilter() : CIFilter(QStringLiteral("VOSourceDecoding")) {}

// Returns null for an empty path, for a source that cannot be made, or for one with no images. The
// source is created here when none is given. Orientation is clamped to 1..8 so that outputSize and
// the orientation step always get a valid value. m_isRaw must be set before the inputs are
// declared, because the sharpening default reads it.
std::shared_ptr<VOImageSourceDecodingFilter>
VOImageSourceDecodingFilter::filterWithPath(const QString& path,
                                            std::shared_ptr<imageio::ImageSource> source) {
    if (path.isEmpty()) return nullptr;
    if (!source) source = imageio::ImageSource::createWithPath(path);
    if (!source || source->count() < 1) return nullptr;
    std::shared_ptr<VOImageSourceDecodingFilter> filter(new VOImageSourceDecodingFilter());
    filter->m_path = path;
    filter->m_source = source;
    filter->m_isRaw = source->info().isRaw;
    filter->m_orientation = std::clamp(source->orientation(), 1, 8);
    filter->declareInput(kCIInputEVKey, InputType::Number, 0.0);
    filter->declareInput(kInputBoostKey, InputType::Number, 1.0);
    filter->declareInput(kInputBoostShadowAmountKey, InputType::Number, 0.0);
    filter->declareInput(kInputNeutralTintKey, InputType::Number, filter->defaultNeutralTint());
    filter->declareInput(kInputEnableSharpeningKey, InputType::Number, filter->defaultSharpening());
    filter->declareInput(kInputScaleFactorKey, InputType::Number, 1.0);
    filter->declareInput(kInputIgnoreImageOrientationKey, InputType::Number, false);
    return filter;
}

// Each fallback matches the default declared in filterWithPath. The sharpening and
// ignore-orientation inputs are numbers, so any nonzero value counts as true.
imageio::RawParameters VOImageSourceDecodingFilter::parameters() const {
    imageio::RawParameters p;
    p.ev = numberValue(kCIInputEVKey, 0);
    p.boost = numberValue(kInputBoostKey, 1);
    p.shadowBoost = numberValue(kInputBoostShadowAmountKey, 0);
    p.neutralTint = numberValue(kInputNeutralTintKey, 0);
    p.sharpening = numberValue(kInputEnableSharpeningKey, 0) != 0;
    p.scaleFactor = numberValue(kInputScaleFactorKey, 1);
    p.ignoreOrientation = numberValue(kInputIgnoreImageOrientationKey, 0) != 0;
    return p;
}

// The scale factor is clamped to [0.001, 1] and each side is rounded to at least 1. For example,
// 6000 x 4000 at 0.5 gives 3000 x 2000. Orientations 5 to 8 transpose the axes, so orientation 6
// gives 2000 x 3000 unless orientation is ignored.
Size VOImageSourceDecodingFilter::outputSize() const {
    const auto& info = m_source->info();
    const double f = std::clamp(numberValue(kInputScaleFactorKey, 1), 1e-3, 1.0);
    const double w = std::max(1.0, std::round(info.width * f));
    const double h = std::max(1.0, std::round(info.height * f));
    const bool swap = m_orientation >= 5 && numberValue(kInputIgnoreImageOrientationKey, 0) == 0;
    return swap ? Size(h, w) : Size(w, h);
}

// ev and ignoreOrientation are not part of this test, because outputImage applies both itself on
// the stored-pixel path.
bool VOImageSourceDecodingFilter::outputsStoredPixels() const {
    const imageio::RawParameters p = parameters();
    return !m_isRaw && p.boost == 0 && p.shadowBoost == 0 && p.neutralTint == 0 && !p.sharpening &&
           p.scaleFactor == 1.0;
}

// The lock is needed because storedPixels and outputImage write the reason under m_storedLock,
// possibly on other threads.
QString VOImageSourceDecodingFilter::failureReason() const {
    std::lock_guard lock(m_storedLock);
    return m_failureReason;
}

// Decodes lazily under the lock and counts each decode. A failure is sticky through
// m_storedFailed, so the file is not decoded again. After releaseStoredPixels clears the pixels
// without failing, the next call decodes again and raises the count.
imageio::PixelData VOImageSourceDecodingFilter::storedPixels() const {
    if (m_isRaw) return {};
    std::lock_guard lock(m_storedLock);
    if (m_storedPixels.isNull() && !m_storedFailed) {
        QString error;
        m_storedPixels = m_source->image(0, &error);
        ++m_decodeCount;
        if (m_storedPixels.isNull()) {
            systemLog(QStringLiteral("Could not decode image at location: %1 (%2)").arg(m_path, error));
            m_storedFailed = true;
            // When the decoder gives no text, a generic reason is used, so a non-empty
            // failureReason always marks a failure.
            m_failureReason = error.isEmpty() ? QStringLiteral("the pixels cannot be decoded") : error;
        }
    }
    return m_storedPixels;
}

// m_storedImage is kept. Its bitmap is rebuilt by the closure given in outputImage when next read.
// m_developed is not touched.
void VOImageSourceDecodingFilter::releaseStoredPixels() {
    std::lock_guard lock(m_storedLock);
    m_storedPixels = {};
    if (m_storedBitmap) m_storedBitmap->release();
}

// Pixels count as held if either the plain copy or the bitmap under the engine image still has
// them.
bool VOImageSourceDecodingFilter::holdsStoredPixels() const {
    std::lock_guard lock(m_storedLock);
    return !m_storedPixels.isNull() || (m_storedBitmap && m_storedBitmap->isHeld());
}

CIImage VOImageSourceDecodingFilter::outputImage() const {
    const imageio::RawParameters p = parameters();
    if (outputsStoredPixels()) {
        // The stored pixels go to the engine as they are; orientation and exposure are engine steps.
        const auto exposed = [&](const CIImage& image) {
            // Exposure is applied after the cache, so one cached image serves every ev value.
            return p.ev == 0 ? image : jx_imageWithExposureDelta(image, float(p.ev));
        };
        {
            // Made once: the image stays valid when its pixels are released.
            std::lock_guard lock(m_storedLock);
            // This first scope drops the lock before storedPixels is called. storedPixels takes
            // the same non-recursive mutex, so holding it here would deadlock.
            if (!m_storedImage.isNull()) return exposed(m_storedImage);
            if (m_storedFailed) return {};
        }
        const imageio::PixelData pixels = storedPixels();
        std::lock_guard lock(m_storedLock);
        // The check is repeated because another thread may have built the image between the two
        // locked scopes.
        if (m_storedImage.isNull() && !m_storedFailed) {
            if (pixels.isNull()) return {};
            // The engine's copy can be let go once the merge is kept elsewhere: it is decoded again
            // from the file's bytes, held in memory, when next read.
            std::shared_ptr<imageio::ImageSource> source = m_source;
            // The closure holds its own shared_ptr to the source, so it can decode again after
            // release. m_storedBitmap receives the handle that releaseStoredPixels and
            // holdsStoredPixels use.
            CIImage image = imageio::PixelDataImage::releasableImageWithPixelData(
                pixels, [source] { return source->image(0); }, &m_storedBitmap);
            if (image.isNull()) {
                systemLog(QStringLiteral("Could not decode image at location: %1").arg(m_path));
                m_storedFailed = true;
                return {};
            }
            // Orientation is baked into the cached image when it is first built.
            if (!p.ignoreOrientation) image = jx_imageByApplyingOrientation(image, unsigned(m_orientation));
            m_storedImage = image;
        }
        if (m_storedImage.isNull()) return {};
        return exposed(m_storedImage);
    }
    // Every field is compared exactly, so any change to a development setting triggers a new
    // development.
    const auto sameParameters = [](const imageio::RawParameters& a, const imageio::RawParameters& b) {
        return a.ev == b.ev && a.boost == b.boost && a.shadowBoost == b.shadowBoost &&
               a.neutralTint == b.neutralTint && a.sharpening == b.sharpening &&
               a.scaleFactor == b.scaleFactor && a.ignoreOrientation == b.ignoreOrientation;
    };
    if (!m_developed.isNull() && sameParameters(p, m_developedParameters)) return m_developed;
    // A recorded failure stops retries, including a failed decoder construction after it was
    // reset.
    if (!failureReason().isEmpty()) return {};
    // The decoder is created lazily and reused across parameter changes. Only the setParameters
    // and outputImage calls run again.
    if (!m_decoder) {
        m_decoder = std::make_unique<imageio::RawDecoder>(m_path);
        if (!m_decoder->isValid()) {
            systemLog(QStringLiteral("Could not decode image at location: %1 (%2)")
                          .arg(m_path, m_decoder->errorString()));
            std::lock_guard lock(m_storedLock);
            m_failureReason = m_decoder->errorString();
            m_decoder.reset();
            return {};
        }
    }
    // The previous development is cleared first, so a failed development does not leave an older
    // image in place.
    m_developed = {};
    m_decoder->setParameters(p);
    const imageio::PixelData pixels = m_decoder->outputImage();
    ++m_decodeCount;
    CIImage image = imageio::PixelDataImage::imageWithPixelData(pixels);
    if (image.isNull()) {
        systemLog(QStringLiteral("Could not decode image at location: %1 (%2)")
                      .arg(m_path, m_decoder->errorString()));
        std::lock_guard lock(m_storedLock);
        m_failureReason = m_decoder->errorString();
        return {};
    }
    // The image and its parameters are stored together, and sameParameters compares against that
    // pair.
    m_developed = image;
    m_developedParameters = p;
    return image;
}
