/*
 * Reads a whole image file or buffer into memory, identifies its format by content, and reads
 * header facts without decoding pixels. open() asks the matching codec (or the camera RAW decoder)
 * for an ImageInfo, then builds one property dictionary from exiv2 metadata, LibRaw's facts,
 * container TIFF entries, resolution, orientation and profile name. Pixels are decoded only on
 * demand through decode(), which image() and thumbnail() share. decode() also labels the colour of
 * 8-bit results and linearises 16-bit ones. The create functions run open() before handing out a
 * source, so every other member sees a filled info_ and properties_.
 */
#include "platform/imageio/ImageSource.h"

#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/ExrCodec.h"
#include "platform/imageio/FormatTypes.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/JpegCodec.h"
#include "platform/imageio/MetadataReader.h"
#include "platform/imageio/PixelTransform.h"
#include "platform/imageio/PngCodec.h"
#include "platform/imageio/RadianceCodec.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/imageio/TiffCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>
#include <new>

Q_LOGGING_CATEGORY(lcImageIO, "vorla.imageio")

namespace vorla::imageio {

namespace {

const QString kRaw = QStringLiteral("public.camera-raw-image");

// The sRGB transfer curve for one linear sample, clamped to 0..1; the negated test also sends NaN
// to 0. Example: 0.002 lies below the knee and gives 0.02584, while 0.5 gives about 0.7354.
float srgbEncode(float v) {
    if (!(v > 0.0f)) return 0.0f;
    if (v >= 1.0f) return 1.0f;
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Linear samples (any type) to 8-bit sRGB-encoded, alpha kept.
PixelData encodeLinearTo8Bit(const PixelData& linear) {
    // Converting to Float32 first lets one loop serve every input sample type; a failed conversion
    // comes back null and is returned as is.
    PixelData f = PixelTransform::convert(linear, SampleType::Float32, linear.channels);
    if (f.isNull()) return f;
    // colorChannels() leaves out alpha, so alpha is scaled to 8 bits but never curve-encoded.
    const int color = f.colorChannels();
    for (int y = 0; y < f.height; ++y) {
        auto* row = reinterpret_cast<float*>(f.mutableRow(y));
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < color; ++c)
                row[x * f.channels + c] = srgbEncode(row[x * f.channels + c]);
    }
    PixelData out = PixelTransform::convert(f, SampleType::UInt8, f.channels);
    // The linear input's profile no longer describes the encoded samples, so only the encoded
    // colour space for the channel count remains.
    out.iccProfile.clear();
    out.colorSpace = ColorProfiles::encodedColorSpace({}, color);
    return out;
}

} // namespace

QStringList ImageSource::typeIdentifiers() {
    return {kJpeg, kPng, kTiff, kExr, kRadiance, kRaw};
}

std::shared_ptr<ImageSource> ImageSource::createWithPath(const QString& path, const QString& typeHint,
                                                         QString* error) {
    QFile file(path);
    const QFileInfo fi(path);
    QString why;
    // The checks run in order (exists, within maxFileSize, opens), and the first failure becomes
    // the logged and returned reason.
    if (!fi.isFile()) {
        why = QStringLiteral("no such file");
    } else if (fi.size() > maxFileSize) {
        why = QStringLiteral("file too large");
    } else if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    }
    if (!why.isEmpty()) {
        qCWarning(lcImageIO).noquote() << "cannot read image file" << path << ":" << why;
        if (error) *error = why;
        return nullptr;
    }
    // The constructor is private, so the shared_ptr is built from a plain new.
    std::shared_ptr<ImageSource> source(new ImageSource);
    source->path_ = fi.absoluteFilePath();
    // Read in one piece into a buffer of the file's size (large files into huge pages).
    const qint64 size = fi.size();
    if (size > 0) {
        // A failed allocation of the full size is caught and falls through to readAll() below
        // instead of throwing out of the factory.
        try {
            source->data_ = QByteArray(qsizetype(size), Qt::Uninitialized);
        } catch (const std::bad_alloc&) {
            source->data_.clear();
        }
        if (source->data_.size() == size) {
            adviseHugePages(source->data_);
            qint64 done = 0;
            // read() may return fewer bytes than asked, so it loops until the file ends or an
            // error returns 0 or less.
            while (done < size) {
                const qint64 n = file.read(source->data_.data() + done, size - done);
                if (n <= 0) break;
                done += n;
            }
            // If the file shrank after it was measured, the buffer keeps only the bytes actually
            // read.
            source->data_.truncate(qsizetype(done));
            // Only after a complete read is the rest appended, which picks up bytes written after
            // fi.size() was taken.
            if (done == size) source->data_ += file.readAll(); // grown since it was measured
        } else {
            source->data_ = file.readAll();
        }
    } else {
        source->data_ = file.readAll();
    }
    (void)typeHint;
    // A header that cannot be read drops the source and answers nullptr, with the same log line
    // and error as a file that cannot be opened.
    if (!source->open(&why)) {
        qCWarning(lcImageIO).noquote() << "cannot read image file" << path << ":" << why;
        if (error) *error = why;
        return nullptr;
    }
    return source;
}

std::shared_ptr<ImageSource> ImageSource::createWithData(const QByteArray& data, const QString& typeHint,
                                                         QString* error) {
    std::shared_ptr<ImageSource> source(new ImageSource);
    source->data_ = data;
    (void)typeHint;
    QString why;
    if (!source->open(&why)) {
        qCWarning(lcImageIO).noquote() << "cannot read image data:" << why;
        if (error) *error = why;
        return nullptr;
    }
    return source;
}

// Formats are tested by content in a fixed order; JPEG, PNG, OpenEXR and Radiance are checked
// before TIFF.
bool ImageSource::open(QString* error) {
    QVariantMap rawMetadata;
    bool ok = false;
    if (JpegCodec::matches(data_)) {
        ok = JpegCodec::readInfo(data_, info_, error);
    } else if (PngCodec::matches(data_)) {
        ok = PngCodec::readInfo(data_, info_, error);
    } else if (ExrCodec::matches(data_)) {
        ok = ExrCodec::readInfo(data_, info_, error);
    } else if (RadianceCodec::matches(data_)) {
        ok = RadianceCodec::readInfo(data_, info_, error);
    } else if (TiffCodec::matches(data_)) {
        // Most camera RAW formats are TIFF containers whose first directory is a small preview.
        ok = RawDecoder::readRawInfo(data_, info_, &rawMetadata, nullptr) ||
             TiffCodec::readInfo(data_, info_, error);
    } else {
        ok = RawDecoder::readRawInfo(data_, info_, &rawMetadata, nullptr);
        if (!ok && error) *error = QStringLiteral("unknown image format");
    }
    if (!ok) return false;
    // A header that reads but gives a zero or negative size is rejected here, so later code can
    // divide by the dimensions.
    if (info_.width <= 0 || info_.height <= 0) {
        if (error) *error = QStringLiteral("empty image");
        return false;
    }

    QVariantMap props = MetadataReader::read(data_, &adobeRGB_);
    // The Adobe RGB hint from the metadata is kept only for a JPEG with at least three channels
    // and no embedded profile.
    adobeRGB_ =
        adobeRGB_ && info_.typeIdentifier == kJpeg && info_.iccProfile.isEmpty() && info_.channels >= 3;
    // LibRaw's own facts fill in what exiv2 could not read.
    for (auto it = rawMetadata.begin(); it != rawMetadata.end(); ++it) {
        QVariantMap merged = props.value(it.key()).toMap();
        const QVariantMap extra = it.value().toMap();
        for (auto e = extra.begin(); e != extra.end(); ++e)
            if (!merged.contains(e.key())) merged.insert(e.key(), e.value());
        props.insert(it.key(), merged);
    }
    if (!info_.tiff.isEmpty()) {
        QVariantMap tiff = props.value(keys::TIFFDictionary).toMap();
        for (auto e = info_.tiff.begin(); e != info_.tiff.end(); ++e)
            if (!tiff.contains(e.key())) tiff.insert(e.key(), e.value());
        props.insert(keys::TIFFDictionary, tiff);
    }

    props.insert(keys::PixelWidth, info_.width);
    props.insert(keys::PixelHeight, info_.height);
    // Camera RAW reports 16 whatever the sensor stores, matching the 16-bit output of the RAW
    // decoder.
    props.insert(keys::Depth, info_.isRaw ? 16 : info_.bitsPerSample);
    props.insert(keys::ColorModel, info_.channels >= 3 ? keys::ColorModelRGB : keys::ColorModelGray);
    props.insert(keys::HasAlpha, info_.hasAlpha);
    if (info_.isFloat) props.insert(keys::IsFloat, true);
    if (info_.isIndexed) props.insert(keys::IsIndexed, true);

    // Resolution: the container's, else the EXIF/TIFF resolution entries.
    double dpiX = info_.dpiX, dpiY = info_.dpiY;
    if (dpiX <= 0 || dpiY <= 0) {
        const QVariantMap tiff = props.value(keys::TIFFDictionary).toMap();
        const double x = tiff.value(keys::TIFFXResolution).toDouble(),
                     y = tiff.value(keys::TIFFYResolution).toDouble();
        // ResolutionUnit defaults to 2 (inches); 3 means centimetres, and any other unit leaves
        // the resolution unset. Example: 118.11 per centimetre times 2.54 gives 300 dpi.
        const int unit = tiff.value(QStringLiteral("ResolutionUnit"), 2).toInt();
        if (x > 0 && y > 0 && (unit == 2 || unit == 3)) {
            dpiX = unit == 3 ? x * 2.54 : x;
            dpiY = unit == 3 ? y * 2.54 : y;
        }
    }
    if (dpiX > 0 && dpiY > 0) {
        props.insert(keys::DPIWidth, dpiX);
        props.insert(keys::DPIHeight, dpiY);
    }

    // Orientation: EXIF's for ordinary files; the RAW decoder's for camera files (it knows the sensor's).
    int orientation = info_.isRaw ? info_.orientation : MetadataReader::orientation(props);
    // When the metadata reader answers 0, a container orientation above 1 (such as a TIFF tag) is
    // used instead.
    if (orientation == 0 && info_.orientation > 1) orientation = info_.orientation;
    // An out-of-range value writes no Orientation key, and info_ falls back to 1 so orientation()
    // stays within 1..8.
    if (orientation >= 1 && orientation <= 8) {
        props.insert(keys::Orientation, orientation);
        info_.orientation = orientation;
    } else {
        info_.orientation = 1;
    }

    if (!info_.iccProfile.isEmpty()) {
        const QString name = ColorProfiles::description(info_.iccProfile);
        if (!name.isEmpty()) props.insert(keys::ProfileName, name);
    } else if (adobeRGB_) {
        props.insert(keys::ProfileName, QStringLiteral("Adobe RGB (1998)"));
    }
    properties_ = props;
    return true;
}

QString ImageSource::type() const {
    return info_.typeIdentifier;
}
size_t ImageSource::count() const {
    return 1;
}
QString ImageSource::path() const {
    return path_;
}
const ImageInfo& ImageSource::info() const {
    return info_;
}
// Only index 0 exists, matching count(); any other index gives an empty map.
QVariantMap ImageSource::properties(size_t index) const {
    return index == 0 ? properties_ : QVariantMap();
}
int ImageSource::orientation() const {
    return info_.orientation;
}

PixelData ImageSource::decode(int jpegScale, bool rawHalfSize, QString* error) const {
    const QString& t = info_.typeIdentifier;
    PixelData p;
    if (t == kJpeg) {
        p = JpegCodec::decode(data_, jpegScale, error);
    } else if (t == kPng) {
        p = PngCodec::decode(data_, error);
    } else if (t == kTiff) {
        p = TiffCodec::decode(data_, error);
    } else if (t == kExr) {
        p = ExrCodec::decode(data_, error);
    } else if (t == kRadiance) {
        p = RadianceCodec::decode(data_, error);
    } else if (info_.isRaw) {
        // RAW files with a path are decoded by a RawDecoder on that path with boost and sharpening
        // off and orientation ignored, so orientation is applied once, by the caller or
        // thumbnail().
        if (!path_.isEmpty()) {
            RawDecoder decoder(path_);
            RawParameters params;
            params.boost = 0.0;
            params.sharpening = false;
            params.ignoreOrientation = true;
            params.scaleFactor = rawHalfSize ? 0.5 : 1.0;
            decoder.setParameters(params);
            p = decoder.outputImage();
            if (p.isNull() && error) *error = decoder.errorString();
        } else {
            p = RawDecoder::decodeRawData(data_, rawHalfSize, error);
        }
        // RAW output returns early and skips the colour labelling below.
        return p;
    }
    if (p.isNull()) return p;
    if (p.sampleType == SampleType::UInt8) {
        // For 8-bit output the container's profile is adopted when it is usable for the result's
        // channel count (3 for colour, 1 for grey).
        if (p.iccProfile.isEmpty() && p.channels >= 3 && ColorProfiles::isUsable(info_.iccProfile, 3))
            p.iccProfile = info_.iccProfile;
        if (p.iccProfile.isEmpty() && p.channels < 3 && ColorProfiles::isUsable(info_.iccProfile, 1))
            p.iccProfile = info_.iccProfile;
        // Without any profile, the Adobe RGB hint supplies both profile and colour space;
        // otherwise the colour space is derived from the profile.
        if (adobeRGB_ && p.iccProfile.isEmpty()) {
            p.iccProfile = ColorProfiles::adobeRGB();
            p.colorSpace = ColorSpace::adobeRGB();
        } else {
            p.colorSpace = ColorProfiles::encodedColorSpace(p.iccProfile, p.colorChannels());
        }
    } else if (p.sampleType == SampleType::UInt16) {
        // 16-bit samples are made linear; if that fails the decode fails with a null image.
        if (!ColorProfiles::linearize(p)) {
            if (error) *error = QStringLiteral("cannot linearise the samples");
            return {};
        }
    } else if (!p.colorSpace) {
        p.colorSpace = ColorProfiles::linearColorSpace(p.colorChannels());
    }
    return p;
}

PixelData ImageSource::image(size_t index, QString* error) const {
    if (index != 0) {
        if (error) *error = QStringLiteral("no image at that index");
        return {};
    }
    QString why;
    // A full image uses JPEG scale 1 and no RAW half size.
    PixelData p = decode(1, false, &why);
    if (p.isNull()) {
        qCWarning(lcImageIO).noquote()
            << "cannot decode image" << (path_.isEmpty() ? QStringLiteral("(data)") : path_) << ":" << why;
        if (error) *error = why;
    }
    return p;
}

PixelData ImageSource::thumbnail(int maxPixelSize, size_t index, QString* error) const {
    if (index != 0) {
        if (error) *error = QStringLiteral("no image at that index");
        return {};
    }
    // The largest of 8, 4 and 2 whose reduced long side still reaches maxPixelSize is chosen.
    // Example: long side 6000, max 1000: 6000/8 = 750 is too small, 6000/4 = 1500 fits, so scale
    // 4; RAW half size applies too since 3000 >= 1000.
    const int longSide = std::max(info_.width, info_.height);
    int jpegScale = 1;
    if (maxPixelSize > 0)
        for (int d : {8, 4, 2})
            if (longSide / d >= maxPixelSize) {
                jpegScale = d;
                break;
            }
    const bool rawHalf = maxPixelSize > 0 && longSide / 2 >= maxPixelSize;
    QString why;
    PixelData p = decode(jpegScale, rawHalf, &why);
    if (p.isNull()) {
        qCWarning(lcImageIO).noquote()
            << "cannot make thumbnail" << (path_.isEmpty() ? QStringLiteral("(data)") : path_) << ":" << why;
        if (error) *error = why;
        return p;
    }
    // The target size comes from the stored dimensions, so the scaled decode is resized to the
    // exact fitted size.
    const QSize size = PixelTransform::fitted(info_.width, info_.height, maxPixelSize);
    p = PixelTransform::resize(p, size.width(), size.height());
    // 16-bit (now linear) and float results are encoded to 8-bit sRGB, so every thumbnail that
    // reaches this line is 8-bit.
    if (p.sampleType != SampleType::UInt8) p = encodeLinearTo8Bit(p);
    // Orientation is applied last, after the resize that worked in stored, unrotated dimensions.
    return PixelTransform::applyOrientation(p, info_.orientation);
}

} // namespace vorla::imageio
