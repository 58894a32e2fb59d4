#pragma once
// Generated exposures for the suites and the benchmarks: 8-bit pictures written as JPEG files
// carrying the EXIF entries the import reads an exposure from. Header only, so that a benchmark can
// use it without the test support library; its users link the image I/O layer.

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelData.h"

#include <QString>
#include <QVariantMap>

#include <algorithm>

namespace vorla::test {

// The EXIF entries of one exposure: its time in seconds, with the f-number and the ISO speed when
// they are above 0.
inline QVariantMap exposureExif(double seconds, double fNumber = 0, int iso = 0) {
    QVariantMap exif{{imageio::keys::ExifExposureTime, seconds}};
    if (fNumber > 0) exif.insert(imageio::keys::ExifFNumber, fNumber);
    if (iso > 0) exif.insert(imageio::keys::ExifISOSpeedRatings, QVariantList{iso});
    return exif;
}

// A width x height 8-bit RGB picture with every sample at level.
inline imageio::PixelData flatPicture(int width, int height, int level) {
    auto pixels = imageio::PixelData::allocate(width, height, 3, imageio::SampleType::UInt8);
    for (int row = 0; row < height; ++row)
        std::fill_n(pixels.mutableRow(row), size_t(width) * 3, uchar(level));
    return pixels;
}

// Writes the pixels as a JPEG file at path with the EXIF entries (none when empty) and any other
// properties given. False when the file cannot be written.
inline bool writeExposureJpeg(const QString& path, const imageio::PixelData& pixels, const QVariantMap& exif,
                              QVariantMap properties = {}) {
    if (!exif.isEmpty()) properties.insert(imageio::keys::ExifDictionary, exif);
    auto destination = imageio::ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
    if (!destination) return false;
    destination->addImage(pixels, properties);
    return destination->finalize();
}

} // namespace vorla::test
