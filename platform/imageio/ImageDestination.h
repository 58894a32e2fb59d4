#pragma once
// A one-image file being written, in the shape of the platform's image destinations: made for a path
// (or a data buffer) and a type identifier, given one image with its properties, then finalised.
// finalize() answers whether the file was written.
//
// Types: "public.jpeg", "public.tiff", "public.png", "com.ilm.openexr-image", "public.radiance".
//
// Properties of addImage (the caller's dictionary, usually a source's properties with changes):
//  - "kCGImageDestinationLossyCompressionQuality" 0..1 (JPEG; default 0.9);
//  - "DPIWidth", "DPIHeight" (default 72 for JPEG, TIFF and PNG);
//  - "Orientation" (top level; else the "{TIFF}" entry; else 1), written to the file's orientation tag;
//  - "Depth" and "IsFloat": the stored sample format. TIFF: 1 (bilevel, with "{TIFF}" "Compression" 4),
//    8, 16, or 32 float (also 16 float); PNG: 8 or 16; OpenEXR: float when "Depth" is 32, else half;
//    JPEG and Radiance ignore them. Without them the pixels' own sample type decides (as the format allows).
//  - "HasAlpha" false drops an alpha channel;
//  - "{TIFF}": "Compression" (1, 4, 5 LZW (default), 8), "Software", "Copyright", "Artist",
//    "ImageDescription", "Make", "Model", "DateTime", "HostComputer";
//  - "{Exif}", "{ExifAux}", "{IPTC}", "{GPS}" passed through into JPEG, TIFF and PNG files by exiv2, with
//    the EXIF pixel dimensions set to the written image's and no thumbnail.
// Every written JPEG, TIFF and PNG embeds the ICC profile of the pixels (their profile or colour space;
// sRGB for 8-bit and linear sRGB for deeper samples when they carry none). Sample values are converted to
// the stored format as numbers; the colour encoding is the caller's (an 8-bit file of linear pixels is
// tagged linear).
//
// A JPEG image may also arrive in horizontal bands of rows, top first (beginRows(), then addRows() for each
// band, then finalize()): each band is encoded as it arrives, so encoding overlaps whatever makes the next
// rows, and the file is byte for byte what addImage() of the whole image writes. The bands are 8-bit grey
// or RGB; the first one's colour space (or profile) describes the image; every band but the last holds a
// multiple of rowMultiple() rows.
//
// A path destination writes a temporary file in the target folder and renames it over the target only
// when complete; on any failure the old file is left untouched and finalize() answers false. OpenEXR
// files are encoded straight into that temporary file, without a copy of the whole file in memory.

#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace vorla::imageio {

class ImageDestination {
public:
    // nullptr for an unknown type or a count other than 1.
    static std::unique_ptr<ImageDestination> createWithPath(const QString& path, const QString& type,
                                                            size_t count = 1);
    static std::unique_ptr<ImageDestination> createWithData(QByteArray* data, const QString& type,
                                                            size_t count = 1);
    static QStringList typeIdentifiers();

    QString type() const { return type_; }
    // Properties that apply to the whole file (merged under the image's own).
    void setProperties(const QVariantMap& properties);
    // The one image. A second call replaces the first.
    void addImage(const PixelData& pixels, const QVariantMap& properties = {});
    // Whether the type takes its image in bands of rows (JPEG).
    static bool streamsRows(const QString& type);
    // The band heights that suit every band but the last: multiples of this for `channels` (1 or 3).
    static int rowMultiple(int channels);
    // The one image, of this size, to arrive in bands through addRows(); replaces an added image. False
    // (and the reason in errorString()) for a type that takes no bands or an empty size.
    bool beginRows(int width, int height, const QVariantMap& properties = {});
    // The next band of rows of the image begun with beginRows(); encoding starts at once. False (and
    // the reason) when the rows do not fit; finalize() then writes nothing.
    bool addRows(const PixelData& rows);
    bool finalize();
    QString errorString() const { return error_; }

    // Encodes one image into file bytes; empty (and *error) on failure. What finalize() uses (except
    // for OpenEXR files written to a path, which give the same bytes).
    static QByteArray encode(const PixelData& pixels, const QString& type, const QVariantMap& properties,
                             QString* error = nullptr);

    ~ImageDestination();

private:
    ImageDestination();
    bool streamFailed(const QString& why);
    // The file's properties with the image's laid over them.
    QVariantMap mergedProperties() const;
    bool writeBytes(const QByteArray& bytes);
    QString path_;
    QByteArray* data_ = nullptr;
    QString type_;
    QVariantMap fileProperties_;
    QVariantMap imageProperties_;
    PixelData pixels_;
    bool added_ = false;
    bool finalized_ = false;
    QString error_;
    // The image arriving in bands.
    struct RowStream;
    std::unique_ptr<RowStream> rows_;
};

} // namespace vorla::imageio
