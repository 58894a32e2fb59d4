/*
 * Converts between engine images and adapters in both directions. imageAdapterWithCIImage renders
 * the image with the baking helpers into a new byte array that the adapter is built on, as one
 * grey plane or as four premultiplied ARGB components depending on the forceGray option. ciImage
 * goes the other way: it describes the adapter's bytes as a bitmap image through ciBitmapInfo,
 * either wrapping them in place or copying them, and hands that bitmap to the engine. bitmapInfo
 * accepts only 8LUM.
 */
#include "QVImageAdapter+CoreImage.h"

#include "QVImageAdapterPrivate.h"

#include "CIImage+QuorBase.h"
#include "platform/core/Exception.h"
#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/ColorSpace.h"

#include <climits>

using vorla::AlphaInfo;
using vorla::BitmapInfo;
using vorla::ByteOrder;
using vorla::Exception;

QVImageAdapterRef imageAdapterWithCIImage(const vorla::CIImage& image, const QVariantMap& options) {
    const auto rgb = vorla::ColorSpace::genericRGB();
    size_t w = 0, h = 0, bpr = 0;
    const bool gray = qvdetail::optBool(options, kQVImageAdapterForceGrayKey);
    auto data = std::make_shared<QByteArray>();
    // Both branches render 8-bit premultiplied-first ARGB in generic RGB. The grey branch asks for
    // a single plane. Both report the width, height and bytes per row through the out-parameters,
    // and the adapter is built from those.
    if (gray)
        *data =
            jx_bakedPlaneDataWithBitmapInfo(image, BitmapInfo(AlphaInfo::PremultipliedFirst),
                                            vorla::kCIFormatARGB8, 8, 32, 1, rgb, nullptr, 1, &w, &h, &bpr);
    else
        *data = jx_bakedDataWithBitmapInfo(image, BitmapInfo(AlphaInfo::PremultipliedFirst),
                                           vorla::kCIFormatARGB8, 8, 32, rgb, nullptr, nullptr, &w, &h, &bpr);
    // The check runs before the adapter is made, so an adapter over zero bytes is never returned.
    // w, h and bpr only mean something when data was produced.
    if (data->isEmpty())
        Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("data == nil"));
    // The component count (1 or 4) and the format are chosen from the same flag, so they always
    // agree. The colour space is set afterwards to match: grey for one plane, the rendering's RGB
    // space for four.
    auto adapter = QVImageAdapter::imageAdapterWithBytes(*data, w, h, bpr, 8, gray ? 1 : 4,
                                                         gray ? kQVImageFormat_8LUM : kQVImageFormat_32ARGB);
    adapter->setColorspace(gray ? vorla::ColorSpace::genericGray() : rgb);
    return adapter;
}

namespace {

// A 32BGRA image is premultiplied-first in 32-bit little-endian order, which puts B, G, R, A in
// memory. Every format not listed, 8LUM included, is described as having no alpha.
BitmapInfo ciBitmapInfo(QVImageFormat format) {
    switch (format) {
    case kQVImageFormat_32RGBA:
        return BitmapInfo(AlphaInfo::PremultipliedLast);
    case kQVImageFormat_32BGRA:
        return BitmapInfo(AlphaInfo::PremultipliedFirst, ByteOrder::Little32);
    case kQVImageFormat_32ARGB:
        return BitmapInfo(AlphaInfo::PremultipliedFirst);
    default:
        return BitmapInfo(AlphaInfo::None);
    }
}

} // namespace

vorla::CIImage ciImage(const QVImageAdapter& self) {
    // The colour space is checked first, so an adapter without one raises even when its size or
    // data would only have given the null image.
    if (self.colorspace() == nullptr)
        Exception::raise(vorla::InternalInconsistencyException,
                         QStringLiteral("self.colorspace == ((void*)0)"));
    // The bitmap calls take int sizes. Dimensions above INT_MAX, or an adapter without bytes,
    // return the null engine image instead of truncating the cast.
    if (self.width() > std::uint64_t(INT_MAX) || self.height() > std::uint64_t(INT_MAX) || !self.imageData())
        return {};
    const int bpc = int(self.bitsPerComponent()),
              bpp = int(self.bitsPerComponent() * self.componentsPerPixel());
    // The length is the storage size, not height × bytesPerRow, so a view whose last row is short
    // is never read past its end.
    const qsizetype length = qsizetype(self.storageBytes());
    vorla::BitmapImage bitmap;
    // An adapter with a data source is wrapped in place, and ownerOf(self) is handed to the bitmap
    // so the bytes live as long as it does. An adapter over foreign memory is copied into a
    // QByteArray instead.
    if (self.imageDataSource())
        bitmap = vorla::BitmapImage::wrap(
            int(self.width()), int(self.height()), bpc, bpp, qsizetype(self.bytesPerRow()), self.colorspace(),
            ciBitmapInfo(self.format()), self.imageData(), length, qvdetail::ownerOf(self));
    else
        bitmap = vorla::BitmapImage::create(
            int(self.width()), int(self.height()), bpc, bpp, qsizetype(self.bytesPerRow()), self.colorspace(),
            ciBitmapInfo(self.format()), QByteArray(static_cast<const char*>(self.imageData()), length));
    // The bitmap is null when its creation refuses the size or layout, and that becomes the null
    // engine image.
    if (bitmap.isNull()) return {};
    return vorla::CIImage::imageWithCGImage(bitmap);
}

// Any format other than 8LUM raises an invalid-argument exception with the reason "1".
BitmapInfo bitmapInfo(const QVImageAdapter& self) {
    if (self.format() != kQVImageFormat_8LUM)
        Exception::raise(vorla::InvalidArgumentException, QStringLiteral("1"));
    return BitmapInfo(AlphaInfo::None);
}
