/*
 * Collects one image for a file path or a byte array and writes it in a chosen format when
 * finalize() is called. There are two routes. addImage() stores whole pixels, which finalize()
 * passes to encode(): encode() converts the sample type and channels for the format, then adds
 * metadata, after which writeBytes() stores the result. beginRows()/addRows() instead feed 8-bit
 * bands to a JPEG band encoder created with the first band. OpenEXR bound for a path skips the
 * in-memory file and is written through a descriptor. Properties passed with the image override
 * those from setProperties(). Failures are kept in error_, and finalize() runs only once.
 */
#include "platform/imageio/ImageDestination.h"

#include "platform/core/FileUtilities.h"
#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/ExrCodec.h"
#include "platform/imageio/FormatTypes.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/JpegBandEncoder.h"
#include "platform/imageio/JpegCodec.h"
#include "platform/imageio/MetadataWriter.h"
#include "platform/imageio/PixelTransform.h"
#include "platform/imageio/PngCodec.h"
#include "platform/imageio/RadianceCodec.h"
#include "platform/imageio/TiffCodec.h"

#include <QLoggingCategory>

#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcImageIO)

namespace vorla::imageio {

namespace {

// A value that does not convert to an int gives the fallback.
int intValue(const QVariant& v, int fallback) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : fallback;
}

// The profile of the values as written: conversion between sample types keeps the colour encoding, so
// the source describes it unless the channel model changed.
QByteArray profileFor(const PixelData& source, const PixelData& written) {
    // An RGB source converted to 8-bit RGB keeps the source's profile. Turned into one-channel
    // grey for a fax-compressed TIFF, it takes the profile for the grey pixels instead.
    return ColorProfiles::profileForPixels(source.colorChannels() == written.colorChannels() ? source
                                                                                             : written);
}

int orientationOf(const QVariantMap& props) {
    const QVariant top = props.value(keys::Orientation);
    const QVariant tiff = props.value(keys::TIFFDictionary).toMap().value(keys::TIFFOrientation);
    // A top-level Orientation wins over the TIFF dictionary's. Values outside 1–8, or no value at
    // all, give 1.
    const int o = intValue(top.isValid() ? top : tiff, 1);
    return o >= 1 && o <= 8 ? o : 1;
}

// Whether an alpha channel is written: the pixels have one and "HasAlpha" does not say otherwise.
bool keepsAlpha(const PixelData& source, const QVariantMap& props) {
    // An absent HasAlpha counts as true.
    return source.hasAlpha() && props.value(keys::HasAlpha, true).toBool();
}

// OpenEXR files hold float samples when "Depth" is 32, or without a depth when the pixels are float;
// else half.
bool exrAsFloat(const PixelData& source, const QVariantMap& props) {
    const int depth = intValue(props.value(keys::Depth), 0);
    // Depth 16 with float pixels gives half. No Depth with 16-bit integer pixels also gives half.
    return depth == 32 || (depth == 0 && source.sampleType == SampleType::Float32);
}

void dpiOf(const QVariantMap& props, double& x, double& y) {
    x = props.value(keys::DPIWidth).toDouble();
    y = props.value(keys::DPIHeight).toDouble();
    // The negated test also catches NaN, so zero, negative, NaN or absurd resolutions all become
    // 72.
    if (!(x > 0 && x < 1e6)) x = 72.0;
    if (!(y > 0 && y < 1e6)) y = 72.0;
}

// "kCGImageDestinationLossyCompressionQuality" 0..1 (default 0.9) as the JPEG encoder's 0..100.
int jpegQuality(const QVariantMap& props) {
    const QVariant q = props.value(keys::LossyCompressionQuality);
    double quality = q.isValid() ? q.toDouble() : 0.9;
    if (!std::isfinite(quality)) quality = 0.9;
    quality = std::clamp(quality, 0.0, 1.0);
    // 0.9 gives 90. 1.5 clamps to 100. NaN falls back to 90.
    return int(std::lround(quality * 100));
}

// Writes the properties' metadata and orientation into the encoded file of `type`, when the format
// holds them and there is something to write. False with *error when the metadata cannot be written.
bool addMetadata(QByteArray& bytes, const QString& type, const QVariantMap& props, int width, int height,
                 QString* error) {
    const int orientation = orientationOf(props);
    const bool metadataFormat = type == kJpeg || type == kTiff || type == kPng;
    // TIFF takes its orientation through the writer options in encode(), so only JPEG and PNG need
    // the metadata writer just for a non-default orientation.
    if (!metadataFormat || (!MetadataWriter::hasMetadata(props) && (orientation == 1 || type == kTiff)))
        return true;
    MetadataWriter::Context context;
    context.pixelSize = QSize(width, height);
    context.orientation = orientation;
    dpiOf(props, context.dpiX, context.dpiY);
    return MetadataWriter::write(bytes, props, context, error);
}

} // namespace

// The image arriving in bands: its size, properties and the encoder, made with the first band.
struct ImageDestination::RowStream {
    int width = 0;
    int height = 0;
    QVariantMap properties; // the image's own; merged over the file's when the encoder starts
    std::unique_ptr<JpegBandStream> encoder;
};

ImageDestination::ImageDestination() = default;
ImageDestination::~ImageDestination() = default;

QStringList ImageDestination::typeIdentifiers() {
    return {kJpeg, kTiff, kPng, kExr, kRadiance};
}

std::unique_ptr<ImageDestination> ImageDestination::createWithPath(const QString& path, const QString& type,
                                                                   size_t count) {
    // Only single-image destinations are accepted: any count other than 1 gives null.
    if (path.isEmpty() || count != 1 || !typeIdentifiers().contains(type)) return nullptr;
    std::unique_ptr<ImageDestination> d(new ImageDestination);
    d->path_ = path;
    d->type_ = type;
    return d;
}

std::unique_ptr<ImageDestination> ImageDestination::createWithData(QByteArray* data, const QString& type,
                                                                   size_t count) {
    if (!data || count != 1 || !typeIdentifiers().contains(type)) return nullptr;
    std::unique_ptr<ImageDestination> d(new ImageDestination);
    d->data_ = data;
    d->type_ = type;
    return d;
}

void ImageDestination::setProperties(const QVariantMap& properties) {
    fileProperties_ = properties;
}

void ImageDestination::addImage(const PixelData& pixels, const QVariantMap& properties) {
    // Dropping a band stream sends finalize() down the whole-image path.
    rows_.reset();
    pixels_ = pixels;
    imageProperties_ = properties;
    added_ = true;
}

bool ImageDestination::streamsRows(const QString& type) {
    return type == kJpeg;
}

int ImageDestination::rowMultiple(int channels) {
    return JpegBandEncoder::rowMultiple(channels);
}

bool ImageDestination::streamFailed(const QString& why) {
    if (error_.isEmpty()) error_ = why;
    // After this, addRows() returns false at once because error_ is set, and finalize() reports
    // the first reason.
    if (rows_) rows_->encoder.reset(); // stops the bands still encoding
    return false;
}

QVariantMap ImageDestination::mergedProperties() const {
    QVariantMap props = fileProperties_;
    // Keys in the image's properties replace the same keys from the file's.
    for (auto it = imageProperties_.begin(); it != imageProperties_.end(); ++it)
        props.insert(it.key(), it.value());
    return props;
}

bool ImageDestination::beginRows(int width, int height, const QVariantMap& properties) {
    // Clearing the stored pixels and resetting error_ makes this stream the only image finalize()
    // sees.
    pixels_ = PixelData();
    imageProperties_ = properties;
    added_ = true;
    rows_ = std::make_unique<RowStream>();
    error_.clear();
    if (!streamsRows(type_)) return streamFailed(QStringLiteral("%1 files take no bands of rows").arg(type_));
    // The size is checked for 8-bit RGB, the largest layout addRows() accepts.
    if (width < 1 || height < 1 || !PixelData::sizeIsAcceptable(width, height, 3, SampleType::UInt8))
        return streamFailed(QStringLiteral("unusable image size %1 x %2").arg(width).arg(height));
    rows_->width = width;
    rows_->height = height;
    return true;
}

bool ImageDestination::addRows(const PixelData& rows) {
    if (!rows_) return streamFailed(QStringLiteral("rows added before beginRows"));
    if (!error_.isEmpty()) return false;
    // The first band fixes the channel count, profile, quality and DPI for the whole stream.
    if (!rows_->encoder) {
        if (rows.isNull() || rows.sampleType != SampleType::UInt8 || (rows.channels != 1 && rows.channels != 3))
            return streamFailed(QStringLiteral("JPEG: needs 8-bit grey or RGB pixels"));
        const QVariantMap props = mergedProperties();
        rows_->properties = props;
        double dpiX, dpiY;
        dpiOf(props, dpiX, dpiY);
        rows_->encoder = std::make_unique<JpegBandStream>(rows_->width, rows_->height, rows.channels,
                                                          jpegQuality(props),
                                                          ColorProfiles::profileForPixels(rows), dpiX, dpiY);
    }
    QString why;
    if (!rows_->encoder->addRows(rows, &why)) return streamFailed(why);
    return true;
}

bool ImageDestination::writeBytes(const QByteArray& bytes) {
    // An in-memory destination replaces the whole array.
    if (data_) {
        *data_ = bytes;
        return true;
    }
    if (!files::writeFileAtomically(path_, bytes, &error_)) {
        qCWarning(lcImageIO).noquote() << "cannot write image file" << path_ << ":" << error_;
        return false;
    }
    return true;
}

bool ImageDestination::finalize() {
    // A second call fails and overwrites error_, but leaves the output as the first call wrote it.
    if (finalized_) {
        error_ = QStringLiteral("already finalized");
        return false;
    }
    finalized_ = true;
    if (rows_) {
        QByteArray bytes;
        // beginRows() was called but no band ever arrived.
        if (error_.isEmpty() && !rows_->encoder) error_ = QStringLiteral("no rows added");
        if (error_.isEmpty()) bytes = rows_->encoder->finish(&error_);
        // If the metadata cannot be added, the encoded image is discarded rather than written
        // without it.
        if (!bytes.isEmpty() &&
            !addMetadata(bytes, type_, rows_->properties, rows_->width, rows_->height, &error_))
            bytes.clear();
        rows_.reset();
        if (bytes.isEmpty()) {
            if (error_.isEmpty()) error_ = QStringLiteral("cannot encode");
            qCWarning(lcImageIO).noquote() << "cannot encode image" << path_ << ":" << error_;
            return false;
        }
        return writeBytes(bytes);
    }
    if (!added_ || pixels_.isNull()) {
        // A stream that failed earlier keeps its own reason.
        if (error_.isEmpty()) error_ = QStringLiteral("no image added");
        qCWarning(lcImageIO).noquote() << "image destination:" << error_;
        return false;
    }
    const QVariantMap props = mergedProperties();
    // OpenEXR bound for a byte array goes through encode() like the other formats.
    if (type_ == kExr && !data_) {
        // Written straight into the file: no copy of the whole file is held in memory.
        const bool asFloat = exrAsFloat(pixels_, props);
        const bool withAlpha = keepsAlpha(pixels_, props);
        // The lambda captures this reference, so the stored pixels are encoded in place.
        const PixelData& pixels = pixels_;
        if (!files::writeFileAtomically(
                path_,
                [&](int fd, QString* why) {
                    return ExrCodec::encodeToFile(pixels, asFloat, fd, why, withAlpha);
                },
                &error_)) {
            qCWarning(lcImageIO).noquote() << "cannot write image file" << path_ << ":" << error_;
            return false;
        }
        return true;
    }
    const QByteArray bytes = encode(pixels_, type_, props, &error_);
    if (bytes.isEmpty()) {
        qCWarning(lcImageIO).noquote() << "cannot encode image" << path_ << ":" << error_;
        return false;
    }
    return writeBytes(bytes);
}

QByteArray ImageDestination::encode(const PixelData& source, const QString& type, const QVariantMap& props,
                                    QString* error) {
    if (source.isNull()) {
        if (error) *error = QStringLiteral("no pixels");
        return {};
    }
    const bool keepAlpha = keepsAlpha(source, props);
    const int colour = source.colorChannels();
    // RGBA pixels with HasAlpha false give colour 3 and channels 3.
    const int channels = colour + (keepAlpha ? 1 : 0);
    const QVariant depthValue = props.value(keys::Depth);
    const int depth = intValue(depthValue, 0);
    const bool wantsFloat = props.value(keys::IsFloat, false).toBool();
    const int orientation = orientationOf(props);
    double dpiX, dpiY;
    dpiOf(props, dpiX, dpiY);
    QString why;
    QByteArray bytes;
    PixelData pixels;

    if (type == kJpeg) {
        // JPEG always drops alpha and writes 8-bit samples of the colour channels.
        pixels = PixelTransform::convert(source, SampleType::UInt8, colour);
        if (!pixels.isNull())
            bytes = JpegCodec::encode(pixels, jpegQuality(props), profileFor(source, pixels), dpiX, dpiY, &why);
    } else if (type == kPng) {
        // PNG uses 16 bits when Depth is 16, or when there is no Depth and the source is not
        // 8-bit. Float pixels thus become UInt16.
        SampleType t = depth == 16 || (depth == 0 && source.sampleType != SampleType::UInt8)
                           ? SampleType::UInt16
                           : SampleType::UInt8;
        pixels = PixelTransform::convert(source, t, channels);
        if (!pixels.isNull()) bytes = PngCodec::encode(pixels, profileFor(source, pixels), dpiX, dpiY, &why);
    } else if (type == kTiff) {
        const QVariantMap tiff = props.value(keys::TIFFDictionary).toMap();
        TiffCodec::WriteOptions options;
        // Compression defaults to 5 when the TIFF dictionary has none. Depth 1 forces 4, which
        // always writes one 8-bit grey channel.
        options.compression = intValue(tiff.value(keys::TIFFCompression), 5);
        options.dpiX = dpiX;
        options.dpiY = dpiY;
        options.orientation = orientation;
        options.tiffTags = tiff;
        if (depth == 1) options.compression = 4;
        if (options.compression == 4) {
            pixels = PixelTransform::convert(source, SampleType::UInt8, 1);
        } else {
            // Depth 16 with IsFloat gives Half. No Depth with IsFloat and integer pixels gives
            // Float32. Otherwise the source type is kept.
            SampleType t = source.sampleType;
            if (depth == 8)
                t = SampleType::UInt8;
            else if (depth == 16)
                t = wantsFloat ? SampleType::Half : SampleType::UInt16;
            else if (depth == 32)
                t = SampleType::Float32;
            else if (wantsFloat && !source.isFloat())
                t = SampleType::Float32;
            pixels = PixelTransform::convert(source, t, channels);
        }
        if (!pixels.isNull()) {
            options.iccProfile = profileFor(source, pixels);
            bytes = TiffCodec::encode(pixels, options, &why);
        }
    } else if (type == kExr) {
        // OpenEXR and Radiance take the source unconverted. pixels is set so the null check and
        // metadata size below refer to it.
        pixels = source;
        bytes = ExrCodec::encode(source, exrAsFloat(source, props), &why, keepAlpha);
    } else if (type == kRadiance) {
        pixels = source;
        bytes = RadianceCodec::encode(source, &why);
    } else {
        why = QStringLiteral("unknown type %1").arg(type);
    }
    // A conversion that returned null without a codec reason is reported as out of memory.
    if (pixels.isNull() && why.isEmpty()) why = QStringLiteral("out of memory");
    if (bytes.isEmpty()) {
        if (error) *error = why.isEmpty() ? QStringLiteral("cannot encode") : why;
        return {};
    }
    // The metadata uses the written pixels' size.
    if (!addMetadata(bytes, type, props, pixels.width, pixels.height, &why)) {
        if (error) *error = why;
        return {};
    }
    return bytes;
}

} // namespace vorla::imageio
