#pragma once
// The source decoder that develops a photograph into oriented, linear 16-bit RGB with the parameters of
// a RAW development: exposure (EV), boost, shadow boost, neutral tint, sharpening and scale factor.
//
// Camera RAW files are demosaiced by LibRaw (libraw_r) into linear sRGB-primaries 16-bit data with the
// camera's white balance and no automatic brightening; ordinary image files are read through their
// decoders and linearised. The demosaiced, unoriented buffer of a file is cached (key: canonical path,
// modification time, size and half-size flag; at most two buffers are kept) so that changing a parameter
// never decodes again, and at most two LibRaw decodes run at once in the process.
//
// The parameters are post-steps of our own on the linear values, in this order:
//  1. scale factor: area-averaged reduction (LibRaw's half-size demosaic is used when it is <= 0.5);
//  2. exposure: values multiplied by 2^EV;
//  3. boost b in 0..1: a blend of the linear values with the rendering curve v^(1/1.8), which lifts
//     shadows and mid-tones (b = 0 keeps them linear);
//  4. shadow boost s in 0..2: values below 1 lifted by v * (1 + s/2 * (1 - v)^4), monotone;
//  5. neutral tint t in -150..150: the green channel multiplied by 2^(-t/300) (positive: towards magenta);
//  6. sharpening: an unsharp mask (3 x 3 box, amount 0.6);
//  7. orientation: the file's orientation applied unless ignoreOrientation is set.
// Values are clamped to 0..1 when they are stored as 16-bit integers.
//
// Defaults reported for the source: neutral tint 0; sharpening on for camera RAW files, off otherwise.

#include "platform/imageio/ImageInfo.h"
#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace vorla::imageio {

struct RawParameters {
    double ev = 0.0;
    double boost = 1.0;
    double shadowBoost = 0.0;
    double neutralTint = 0.0;
    bool sharpening = false;
    double scaleFactor = 1.0;       // 0 < f <= 1
    bool ignoreOrientation = false; // true: the stored (unoriented) pixels
};

class RawDecoder {
public:
    // Opens a file (header only); check isValid(). Any readable image file is accepted.
    explicit RawDecoder(const QString& path);
    ~RawDecoder();
    RawDecoder(const RawDecoder&) = delete;
    RawDecoder& operator=(const RawDecoder&) = delete;

    bool isValid() const;
    QString errorString() const;
    bool isRaw() const; // decoded by LibRaw
    const ImageInfo& info() const;

    double defaultNeutralTint() const { return 0.0; }
    bool defaultSharpening() const { return isRaw(); }

    // Parameters start at the defaults of a RAW development: EV 0, boost 1, shadow boost 0, the default
    // tint and sharpening, scale 1, oriented output.
    RawParameters parameters() const;
    void setParameters(const RawParameters& parameters);

    // The developed image: 16-bit linear RGB in generic linear RGB; null and errorString set on failure.
    PixelData outputImage();
    // Oriented output size for the current scale factor, without decoding.
    QSize outputSize() const;

    // Whether LibRaw recognises the data as a camera RAW file (header only).
    static bool isRawData(const QByteArray& data);
    // Header facts of a RAW file in memory: size, orientation; and {Exif}/{TIFF} entries from LibRaw's
    // own parser (for files exiv2 cannot read). False when not RAW.
    static bool readRawInfo(const QByteArray& data, ImageInfo& info, QVariantMap* metadata, QString* error);
    // Demosaics RAW data in memory (no cache): unoriented 16-bit linear RGB.
    static PixelData decodeRawData(const QByteArray& data, bool halfSize, QString* error);

    // Tests and memory pressure: drop cached buffers; count LibRaw decodes done so far.
    static void clearCache();
    static int decodeCount();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vorla::imageio
