#pragma once
// An image file opened for reading, in the shape of the platform's image sources: the format is found
// from the content (a type-identifier hint only helps where the content is ambiguous), the header and
// metadata are read when the source is made, pixels only when asked for.
//
// Formats: JPEG, PNG, TIFF, OpenEXR, Radiance and camera RAW (LibRaw); TIFF-based RAW files (DNG, CR2,
// NEF, KDC ...) are recognised as RAW before they would be read as TIFF.
//
// properties(0): top-level "PixelWidth", "PixelHeight" (as stored, before orientation), "Depth" (bits per
// sample; 16 for camera RAW), "ColorModel" ("RGB"/"Gray"), "HasAlpha", "IsFloat" (float files only),
// "IsIndexed" (palette files only), "DPIWidth"/"DPIHeight" (when the file states a resolution),
// "Orientation" (when the file states one), "ProfileName" (embedded profile or Adobe RGB by EXIF); and the
// metadata sub-dictionaries of MetadataReader.
//
// image(0): the stored pixels, not oriented (see orientation()); 8-bit samples encoded as stored with their
// profile, 16-bit and RAW samples linear 16-bit, float samples linear. thumbnail(): 8-bit, oriented,
// at most maxPixelSize on its long side, reduced by area averaging (linear data is reduced linear, then
// encoded as sRGB).
//
// Failures (unknown content, truncated or corrupt data) answer null and write one warning line in the
// "vorla.imageio" logging category; no decoder exits, prints or reads out of bounds.

#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace vorla::imageio {

class ImageSource {
public:
    // nullptr (and *error) when the file cannot be read or holds no image this layer can read.
    static std::shared_ptr<ImageSource> createWithPath(const QString& path, const QString& typeHint = {},
                                                       QString* error = nullptr);
    static std::shared_ptr<ImageSource> createWithData(const QByteArray& data, const QString& typeHint = {},
                                                       QString* error = nullptr);
    // The identifiers of the formats that can be read.
    static QStringList typeIdentifiers();
    // Files larger than this are refused before being read.
    static constexpr qint64 maxFileSize = qint64(2) << 30;

    QString type() const; // "public.jpeg", "public.camera-raw-image" ...
    size_t count() const; // images in the file (1)
    QString path() const; // empty for data sources
    const ImageInfo& info() const;
    QVariantMap properties(size_t index = 0) const;
    int orientation() const; // 1..8; 1 when the file states none

    PixelData image(size_t index = 0, QString* error = nullptr) const;
    PixelData thumbnail(int maxPixelSize, size_t index = 0, QString* error = nullptr) const;

private:
    ImageSource() = default;
    bool open(QString* error);
    PixelData decode(int jpegScale, bool rawHalfSize, QString* error) const;

    QString path_;
    QByteArray data_;
    ImageInfo info_;
    QVariantMap properties_;
    bool adobeRGB_ = false;
};

} // namespace vorla::imageio
