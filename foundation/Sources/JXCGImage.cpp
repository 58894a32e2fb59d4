/*
 * Wraps image sources and destinations in helpers that each handle a single image: loading,
 * scaling, thumbnails, encoding and reading properties. Loaders read only image 0 and convert its
 * pixel data to a BitmapImage. Writers create a destination for exactly one image, add it with the
 * caller's properties plus a quality entry, and report what finalize returns. Scaling draws
 * through a context whose layout JXCGBitmapContextCreateForImage picks from the image's colour
 * components and alpha kind; the black fill makes its own grey context.
 */
#include "JXCGImage.h"

#include "JXColorSpace.h"
#include "JXColors.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelDataImage.h"

#include <QFileInfo>

using vorla::BitmapContext;
using vorla::BitmapImage;
using vorla::imageio::ImageDestination;
using vorla::imageio::ImageSource;
using vorla::imageio::PixelDataImage;
namespace keys = vorla::imageio::keys;

namespace {

BitmapImage firstImage(const std::shared_ptr<ImageSource>& source) {
    // A missing source, or one with no images, yields the null image instead of asking for index
    // 0.
    if (!source || source->count() == 0) return {};
    return PixelDataImage::bitmapImageWithPixelData(source->image(0));
}

BitmapImage thumbnail(const std::shared_ptr<ImageSource>& source, size_t index, int maxPixelSize) {
    // An index at or past the source's count yields the null image instead of asking for a
    // thumbnail that does not exist.
    if (!source || index >= source->count()) return {};
    return PixelDataImage::bitmapImageWithPixelData(source->thumbnail(maxPixelSize, index));
}

QVariantMap withQuality(const QVariantMap& properties, double quality) {
    QVariantMap out = properties;
    // Inserted last, so a quality entry already in the caller's properties is replaced by the
    // quality argument.
    out.insert(keys::LossyCompressionQuality, quality);
    return out;
}

} // namespace

BitmapImage JXCGImageCreateFromResource(const QString& fileName) {
    const QFileInfo info(fileName);
    const auto bundle = vorla::Bundle::mainBundle();
    if (!bundle) return {};
    // The name is split at its last dot for the bundle lookup: "logo.v2.png" is looked up as
    // "logo.v2" with extension "png".
    const QString path = bundle->pathForResource(info.completeBaseName(), info.suffix());
    if (path.isEmpty()) return {};
    return firstImage(ImageSource::createWithPath(path));
}

BitmapImage JXCGImageCreateFromData(const QByteArray& data, const QString& uti) {
    return firstImage(ImageSource::createWithData(data, uti));
}

size_t JXCGImageMaxDimension(const BitmapImage& image) {
    return size_t(std::max(image.width(), image.height()));
}

vorla::Size JXCGImageSize(const BitmapImage& image) {
    return vorla::Size(image.width(), image.height());
}

vorla::Rect JXCGImageBounds(const BitmapImage& image) {
    return vorla::Rect(0, 0, image.width(), image.height());
}

std::unique_ptr<BitmapContext> JXCGBitmapContextCreateForImage(const BitmapImage& image, int width,
                                                               int height) {
    using vorla::AlphaInfo;
    if (image.isNull()) return nullptr;
    const AlphaInfo alpha = image.alphaInfo();
    const bool alphaOnly = alpha == AlphaInfo::Only;
    const bool noAlpha =
        alpha == AlphaInfo::None || alpha == AlphaInfo::NoneSkipFirst || alpha == AlphaInfo::NoneSkipLast;
    // A missing colour space counts as zero components and so takes the grey branch.
    const int components = image.colorSpace() ? image.colorSpace()->numberOfComponents() : 0;
    if (components < 3) {
        // Alpha-only images get one byte per pixel and no colour space.
        if (alphaOnly) return BitmapContext::create(width, height, 8, width, nullptr, AlphaInfo::Only);
        if (!noAlpha)
            return BitmapContext::create(width, height, 8, qsizetype(width) * 2, JXGenericGrayColorSpace(),
                                         AlphaInfo::PremultipliedFirst);
        return BitmapContext::create(width, height, 8, width, JXGenericGrayColorSpace(), AlphaInfo::None);
    }
    if (alphaOnly)
        return BitmapContext::create(width, height, 8, width, JXGenericRGBColorSpace(), AlphaInfo::Only);
    // RGB always takes four bytes per pixel: without alpha the first byte is skipped, otherwise
    // alpha is premultiplied and stored first.
    return BitmapContext::create(width, height, 8, qsizetype(width) * 4, JXGenericRGBColorSpace(),
                                 noAlpha ? AlphaInfo::NoneSkipFirst : AlphaInfo::PremultipliedFirst);
}

BitmapImage JXCGImageCreateScaled(const BitmapImage& image, int maxSide,
                                  BitmapContext::InterpolationQuality quality) {
    if (image.isNull()) return {};
    qint64 w = image.width(), h = image.height();
    // Only shrinks: a non-positive maxSide, or an image that already fits, keeps its size.
    if (maxSide > 0 && (w > maxSide || h > maxSide)) {
        const qint64 larger = std::max(w, h);
        // A square image takes this branch, so both of its sides become maxSide.
        if (w >= h) {
            // The shorter side is scaled by maxSide/larger and rounded to nearest. For example,
            // 4000x3000 with maxSide 1000 gives h = (3000000 + 2000) / 4000 = 750.
            h = (qint64(maxSide) * h + larger / 2) / larger;
            w = maxSide;
        } else {
            w = (qint64(maxSide) * w + larger / 2) / larger;
            h = maxSide;
        }
    }
    auto context =
        JXCGBitmapContextCreateForImage(image, int(std::max<qint64>(w, 1)), int(std::max<qint64>(h, 1)));
    if (!context) return {};
    context->setInterpolationQuality(quality);
    context->drawImage(vorla::Rect(0, 0, double(w), double(h)), image);
    return context->makeImage();
}

BitmapImage JXCGImageCreateThumbnailFromURL(const QString& path, size_t index, int maxPixelSize) {
    return thumbnail(ImageSource::createWithPath(path), index, maxPixelSize);
}

BitmapImage JXCGImageCreateThumbnailFromData(const QByteArray& data, size_t index, int maxPixelSize) {
    return thumbnail(ImageSource::createWithData(data), index, maxPixelSize);
}

bool JXCGImageWriteToURL(const BitmapImage& image, const QString& path, const QString& uti,
                         const QVariantMap& properties, double quality) {
    auto destination = ImageDestination::createWithPath(path, uti, 1);
    if (!destination || image.isNull()) return false;
    destination->addImage(PixelDataImage::pixelDataWithBitmapImage(image), withQuality(properties, quality));
    return destination->finalize();
}

QByteArray JXCGImageCreateData(const BitmapImage& image, const QString& uti, const QVariantMap& properties,
                               double quality) {
    QByteArray data;
    // The destination writes into this local array, which is returned only after finalize
    // succeeds.
    auto destination = ImageDestination::createWithData(&data, uti, 1);
    if (!destination || image.isNull()) return {};
    destination->addImage(PixelDataImage::pixelDataWithBitmapImage(image), withQuality(properties, quality));
    // A failed finalize gives a null QByteArray, not a partly filled one.
    if (!destination->finalize()) return {};
    return data;
}

namespace jx_detail {
// A copy of the properties asking for a 1-bit CCITT Group 4 TIFF.
QVariantMap bilevelTIFFProperties(const QVariantMap& properties) {
    QVariantMap out = properties;
    // Entries already in the caller's TIFF sub-dictionary are kept; only the compression entry is
    // set.
    QVariantMap tiff = out.value(keys::TIFFDictionary).toMap();
    tiff.insert(keys::TIFFCompression, 4);
    out.insert(keys::TIFFDictionary, tiff);
    out.insert(keys::Depth, 1);
    return out;
}
} // namespace jx_detail

bool JXCGImageWriteBilevelTIFF(const BitmapImage& image, const QString& path, const QVariantMap& properties) {
    using vorla::AlphaInfo;
    const AlphaInfo alpha = image.alphaInfo();
    // Only the three no-alpha kinds pass; any alpha kind throws before a destination is made.
    if (alpha != AlphaInfo::None && alpha != AlphaInfo::NoneSkipFirst && alpha != AlphaInfo::NoneSkipLast)
        throw vorla::Exception(
            vorla::InvalidArgumentException,
            QStringLiteral("imAlpha != kCGImageAlphaNone && imAlpha != kCGImageAlphaNoneSkipFirst "
                           "&& imAlpha != kCGImageAlphaNoneSkipLast"));
    // Tested after alpha, so an image that fails both checks reports the alpha message.
    if (image.bitsPerPixel() != 8)
        throw vorla::Exception(vorla::InvalidArgumentException, QStringLiteral("bpp != 8"));
    auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.tiff"), 1);
    if (!destination) return false;
    destination->addImage(PixelDataImage::pixelDataWithBitmapImage(image),
                          jx_detail::bilevelTIFFProperties(properties));
    return destination->finalize();
}

BitmapImage JXCGImageCreateFilledWithColor(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    // Rows are padded up to a multiple of 4 bytes: a width of 5 gives (5 + 3) / 4 * 4 = 8 bytes
    // per row.
    const qsizetype rowBytes = (qsizetype(width) + 3) / 4 * 4;
    auto context =
        BitmapContext::create(width, height, 8, rowBytes, JXGenericGrayColorSpace(), vorla::AlphaInfo::None);
    if (!context) return {};
    context->setFillColor(JXBlackCGColor());
    context->fillRect(vorla::Rect(0, 0, width, height));
    return context->makeImage();
}

std::optional<QVariantMap> JXCGImageCopyPropertiesFromURL(const QString& path) {
    const auto source = ImageSource::createWithPath(path);
    // Properties come from image 0 only; a source without images gives std::nullopt instead of an
    // empty map.
    if (!source || source->count() == 0) return std::nullopt;
    return source->properties(0);
}

std::optional<QVariantMap> JXCGImageCopyPropertiesFromData(const QByteArray& data) {
    const auto source = ImageSource::createWithData(data);
    if (!source || source->count() == 0) return std::nullopt;
    return source->properties(0);
}

vorla::Size JXCGImageGetSizeAndOrientation(const std::optional<QVariantMap>& properties) {
    if (!properties || !properties->contains(keys::PixelWidth) || !properties->contains(keys::PixelHeight))
        return {};
    const double w = properties->value(keys::PixelWidth).toDouble();
    const double h = properties->value(keys::PixelHeight).toDouble();
    // A missing orientation counts as 1, which keeps width and height as stored.
    const int orientation = properties->value(keys::Orientation, 1).toInt();
    // Orientations 5 to 8 swap the sides: 3000 wide and 4000 high with orientation 6 gives (4000,
    // 3000).
    if (orientation >= 5 && orientation <= 8) return vorla::Size(h, w);
    return vorla::Size(w, h);
}
