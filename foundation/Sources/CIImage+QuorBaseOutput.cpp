/*
 * Renders an engine image into an 8-bit premultiplied ARGB bitmap and passes it to an image
 * destination that writes a file or fills a byte array; a separate path encodes a Radiance file
 * from a float render. The convenience writers fill in defaults (generic RGB, 72 dpi, no
 * properties, compression -1, default renderer) and all end in jx_addToDestination. That function
 * merges dpi and quality into the properties, turns the bitmap grey for TIFF compression 4, adds
 * the single image and finalizes. The data variants give the destination a local QByteArray to
 * fill, and jx_createCGImageWithUti decodes those bytes again.
 */
#include "CIImage+QuorBaseOutput.h"

#include "CIImage+QuorBase.h"
#include "JXCGImage.h"
#include "JXColorSpace.h"
#include "JXDebug.h"
#include "JXRadiance.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelData.h"
#include "platform/imageio/PixelDataImage.h"

#include <QDebug>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using vorla::BitmapImage;
using vorla::CIImage;
using vorla::ColorSpaceRef;
using vorla::imageio::ImageDestination;
namespace keys = vorla::imageio::keys;

namespace {

// Formats any QVariant through QDebug into a string, without the spaces QDebug inserts by default,
// for the verbose log.
QString describe(const QVariant& value) {
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

std::shared_ptr<vorla::CIContext> makeContext(const ColorSpaceRef& outputColorSpace, bool software) {
    vorla::CIContext::Options options;
    options.outputColorSpace = outputColorSpace;
    // The software renderer is used only when the caller asks for it and
    // jx_softwareContextSupported allows it; otherwise the default renderer is used.
    options.useSoftwareRenderer = software && jx_softwareContextSupported();
    return vorla::CIContext::context(options);
}

} // namespace

bool jx_writeJpegFile(const CIImage& self, const QString& path) {
    return jx_writeAsImageFile(self, path, QStringLiteral("public.jpeg"), JXGenericRGBColorSpace(), 72.0);
}

bool jx_writeTiffFile(const CIImage& self, const QString& path) {
    return jx_writeAsImageFile(self, path, QStringLiteral("public.tiff"), JXGenericRGBColorSpace(), 72.0);
}

bool jx_writeAsImageFile(const CIImage& self, const QString& path, const QString& uti,
                         const ColorSpaceRef& colorspace, double dpi) {
    return jx_writeAsImageFile(self, path, uti, colorspace, dpi, QVariantMap());
}

bool jx_writeAsImageFile(const CIImage& self, const QString& path, const QString& uti,
                         const ColorSpaceRef& colorspace, double dpi, const QVariantMap& properties) {
    return jx_writeAsImageFile(self, path, uti, colorspace, dpi, properties, false);
}

bool jx_writeAsImageFile(const CIImage& self, const QString& path, const QString& uti,
                         const ColorSpaceRef& colorspace, double dpi, const QVariantMap& properties,
                         bool software) {
    return jx_writeAsImageFile(self, path, uti, colorspace, dpi, -1.0, properties, software);
}

bool jx_writeAsImageFile(const CIImage& self, const QString& path, const QString& uti,
                         const ColorSpaceRef& colorspace, double dpi, double compression,
                         const QVariantMap& properties, bool software) {
    // The destination is made for exactly one image; when it cannot be made the error is logged
    // and the null pointer is still passed on, so jx_addToDestination returns false.
    auto destination = ImageDestination::createWithPath(path, uti, 1);
    if (!destination) JXLogError("cannot make an image destination of type {} for {}", uti, path);
    return jx_addToDestination(self, destination.get(), colorspace, dpi, compression, properties, software);
}

QByteArray jx_dataWithUti(const CIImage& self, const QString& uti, const ColorSpaceRef& colorspace,
                          double dpi, double compression, const QVariantMap& properties, bool software) {
    QByteArray data;
    // The destination encodes into data, so the bytes are complete only after jx_addToDestination
    // has finalized it; any failure returns an empty array instead of partial bytes.
    auto destination = ImageDestination::createWithData(&data, uti, 1);
    if (!jx_addToDestination(self, destination.get(), colorspace, dpi, compression, properties, software))
        return QByteArray();
    return data;
}

BitmapImage jx_createCGImageWithUti(const CIImage& self, const QString& uti, const ColorSpaceRef& colorspace,
                                    double dpi, double compression, const QVariantMap& properties,
                                    bool software) {
    const QByteArray data = jx_dataWithUti(self, uti, colorspace, dpi, compression, properties, software);
    if (data.isEmpty()) return {};
    return JXCGImageCreateFromData(data, uti);
}

QByteArray jx_CCITT4EncodedTiffDataWithDpi(const CIImage& self, double dpi, const QVariantMap& properties,
                                           bool software) {
    QByteArray data;
    auto destination = ImageDestination::createWithData(&data, QStringLiteral("public.tiff"), 1);
    // Always generic RGB with a quality of 0.0; the properties from
    // jx_detail::bilevelTIFFProperties decide the TIFF options, and the grey conversion in
    // jx_addToDestination happens only if they carry TIFF compression 4.
    if (!jx_addToDestination(self, destination.get(), JXGenericRGBColorSpace(), dpi, 0.0,
                             jx_detail::bilevelTIFFProperties(properties), software))
        return QByteArray();
    return data;
}

bool jx_addToDestination(const CIImage& self, ImageDestination* destination, const ColorSpaceRef& colorspace,
                         double dpi, double compression, const QVariantMap& properties, bool software) {
    JXLogVerbose("entering jx_writeAsImageFile: dpi={} properties={}", dpi, describe(properties));
    // Reads TIFFCompression from the nested TIFF dictionary; a missing dictionary or key gives 0,
    // so the grey path needs an explicit 4.
    const int tiffCompression =
        properties.value(keys::TIFFDictionary).toMap().value(keys::TIFFCompression, 0).toInt();

    // Works on a copy, so the caller's map is unchanged; dpi overwrites any DPI keys the caller
    // supplied.
    QVariantMap outputProperties = properties;
    outputProperties.insert(keys::DPIWidth, dpi);
    outputProperties.insert(keys::DPIHeight, dpi);
    // Negative compression means "not given" and adds no quality key; 0.0 and above are written as
    // given.
    if (compression >= 0) outputProperties.insert(keys::LossyCompressionQuality, compression);

    const vorla::Rect extent = self.extent();
    const double ew = extent.size.width, eh = extent.size.height;
    // Both sizes must be finite and below 2^31-1 to fit an int; otherwise both become 0, no bitmap
    // is made and the exception below is raised. Fractional sizes truncate, e.g. 640.7 x 480.2
    // renders 640 x 480.
    const bool finite = std::isfinite(ew) && std::isfinite(eh) && ew < 2147483647.0 && eh < 2147483647.0;
    const int w = finite ? int(ew) : 0;
    const int h = finite ? int(eh) : 0;
    JXLogVerbose("output dimensions {} x {}", w, h);
    JXLogVerbose("input image extent {} {} {} {}", extent.origin.x, extent.origin.y, ew, eh);

    // A null colour space falls back to generic RGB; the same space serves the context, the render
    // and the bitmap image.
    const ColorSpaceRef space = colorspace ? colorspace : JXGenericRGBColorSpace();
    auto context = makeContext(space, software);
    JXLogVerbose("image context {}", context ? QStringLiteral("0x%1").arg(quintptr(context.get()), 0, 16)
                                             : QStringLiteral("(null)"));
    vorla::CIContext::Bitmap bitmap;
    // The render rectangle starts at (0, 0) with the integral size, not at the extent's own
    // origin.
    if (context && w > 0 && h > 0)
        bitmap = context->createBitmap(self, vorla::Rect(0, 0, w, h), vorla::kCIFormatARGB8, space);
    BitmapImage output;
    // Wraps the rendered bytes as 8 bits per component, 32 per pixel, alpha premultiplied and
    // first, matching kCIFormatARGB8.
    if (!bitmap.isNull())
        output = BitmapImage::create(bitmap.width, bitmap.height, 8, 32, bitmap.bytesPerRow, space,
                                     vorla::AlphaInfo::PremultipliedFirst, bitmap.data);
    // A null context, an empty or non-finite extent, a failed render or a failed wrap all end here
    // as an exception, not a false return.
    if (output.isNull())
        throw vorla::Exception(vorla::InternalInconsistencyException,
                               QStringLiteral("outputImage == ((void*)0)"));

    // For compression 4 the colour image is drawn into an 8-bit grey context with no alpha, and
    // the grey image replaces it before encoding.
    if (tiffCompression == 4) {
        auto gray =
            vorla::BitmapContext::create(w, h, 8, 0, JXGenericGrayColorSpace(), vorla::AlphaInfo::None);
        if (!gray)
            throw vorla::Exception(vorla::InternalInconsistencyException,
                                   QStringLiteral("gray == ((void*)0)"));
        gray->drawImage(vorla::Rect(0, 0, w, h), output);
        output = gray->makeImage();
    }
    JXLogVerbose("output CGImage 0x{:x}", quintptr(&output));
    JXLogVerbose("output destination 0x{:x}", quintptr(destination));
    // The destination is checked only after rendering, so a missing destination still renders
    // before returning false.
    if (!destination) return false;
    destination->addImage(vorla::imageio::PixelDataImage::pixelDataWithBitmapImage(output), outputProperties);
    // Nothing is written until finalize; its result is the function's result, and a failure is
    // logged with the destination's error text.
    const bool written = destination->finalize();
    if (!written) JXLogError("image not written: {}", destination->errorString());
    return written;
}

bool jx_writeRadianceFile(const CIImage& self, const QString& path) {
    const vorla::Rect extent = self.extent();
    const double ew = extent.size.width, eh = extent.size.height;
    // Rejects non-finite or sub-pixel extents and any size PixelData refuses for four 32-bit float
    // samples, before memory is reserved.
    if (!std::isfinite(ew) || !std::isfinite(eh) || ew < 1 || eh < 1 ||
        !vorla::imageio::PixelData::sizeIsAcceptable(qint64(ew), qint64(eh), 4,
                                                     vorla::imageio::SampleType::Float32)) {
        JXLogError("cannot write a Radiance file of an image with extent {} x {}", ew, eh);
        return false;
    }
    const size_t w = size_t(ew), h = size_t(eh);
    JXLogVerbose("output dimensions {} x {}", w, h);
    JXLogVerbose("input image extent {} {} {} {}", extent.origin.x, extent.origin.y, ew, eh);
    std::vector<float> pixels;
    try {
        // Four floats per pixel, zero-filled; a 100 x 50 image needs 20000 floats. An allocation
        // failure returns false instead of throwing.
        pixels.assign(w * h * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        JXLogError("out of memory for a Radiance file of {} x {}", w, h);
        return false;
    }
    auto context = makeContext(JXGenericLinearRGBColorSpace(), true);
    JXLogVerbose("image context {}", context ? QStringLiteral("0x%1").arg(quintptr(context.get()), 0, 16)
                                             : QStringLiteral("(null)"));
    if (!context) return false;
    // Over black with maximum compositing: negative components become 0 and alpha becomes 1.
    const CIImage black = CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1)).imageByCroppingToRect(extent);
    const CIImage image = jx_imageByMaximumCompositingOverBackgroundImage(self, black);
    // Keeps the extent's origin but the truncated size, so the render covers exactly the w x h
    // pixels the buffer holds.
    const vorla::Rect bounds(extent.origin.x, extent.origin.y, double(w), double(h));
    // Row stride is w * 16 bytes, four floats of four bytes; for w = 100 that is 1600 bytes.
    if (!context->render(image, pixels.data(), qsizetype(w) * 16, bounds, vorla::kCIFormatRGBAf,
                         JXGenericLinearRGBColorSpace())) {
        JXLogError("cannot render the image for the Radiance file {}", path);
        return false;
    }

    // Encoded in memory, then written beside the target and renamed into place.
    char* buffer = nullptr;
    size_t length = 0;
    // buffer and length are settled only after the stream is flushed or closed.
    FILE* fp = open_memstream(&buffer, &length);
    if (!fp) {
        JXLogError("cannot open a memory stream for {}", path);
        return false;
    }
    char error[kJXRadianceErrorBufferSize] = {};
    // The pixels are written only if the header succeeded; either call fills error with its
    // message.
    bool encoded = JXRadianceWriteHeader(fp, int(w), int(h), nullptr, error, sizeof error) == 0 &&
                   JXRadianceWritePixelsRLE(fp, pixels.data(), int(w), int(h), error, sizeof error) == 0;
    // fclose runs whatever the encoding result, so buffer and length are final; a failed close
    // also counts as an encoding failure.
    encoded = (std::fclose(fp) == 0) && encoded;
    bool written = false;
    if (!encoded) {
        JXLogError("cannot encode the Radiance file {}: {}", path, error);
    } else {
        QString writeError;
        // fromRawData wraps buffer without copying, so buffer must stay allocated until the write
        // returns; free comes after.
        written = vorla::files::writeFileAtomically(path, QByteArray::fromRawData(buffer, qsizetype(length)),
                                                    &writeError);
        if (!written) JXLogError("cannot write the Radiance file {}: {}", path, writeError);
    }
    // The open_memstream buffer is freed on every path once the stream was opened, including a
    // failed encoding.
    std::free(buffer);
    return written;
}
