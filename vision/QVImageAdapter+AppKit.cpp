/*
 * Wraps a bitmap representation's own pixel buffer in an adapter, choosing the format from the
 * number of samples per pixel.
 */
#include "QVImageAdapter+AppKit.h"

#include "platform/core/Exception.h"
#include "platform/graphics/BitmapImageRep.h"

QVImageAdapterRef imageAdapterWithBitmapImageRep(vorla::BitmapImageRep& rep) {
    QVImageFormat format = kQVImageFormat_Unknown;
    switch (rep.samplesPerPixel()) {
    case 1:
        format = kQVImageFormat_8LUM;
        break;
    case 3:
        format = kQVImageFormat_24RGB;
        break;
    case 4:
        format = kQVImageFormat_32RGBA;
        break;
    default:
        break;
    }
    // A planar representation with one sample has a single plane laid out like a meshed one, so
    // only planar colour is refused; missing bitmap data raises too.
    if (format == kQVImageFormat_Unknown || (rep.isPlanar() && rep.samplesPerPixel() > 1) ||
        !rep.bitmapData())
        vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("1"));
    auto adapter = QVImageAdapter::imageAdapterWithData(
        rep.bitmapData(), std::uint64_t(rep.pixelsWide()), std::uint64_t(rep.pixelsHigh()),
        std::uint64_t(rep.bytesPerRow()), std::uint64_t(rep.bitsPerSample()),
        std::uint64_t(rep.samplesPerPixel()), format);
    // Copied so conversions of the adapter interpret its colours as the representation did.
    adapter->setColorspace(rep.colorSpace());
    return adapter;
}
