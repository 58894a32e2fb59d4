#pragma once
// Bitmap-image helpers: loading from a bundle resource or from data, sizes, a matching bitmap
// context, scaled copies, thumbnails, writing one image to a file or to data, reading image
// properties and a black image. Images are vorla::BitmapImage values (the null image stands for
// "none"); functions named Create or Copy hand the caller a new object.
//
// The writers answer whether the file (or data) was written: false when no destination can be made
// for the type or the destination cannot finalize. A file is written to a temporary file in the
// target folder and renamed into place, so a failed write leaves an existing file untouched.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/Geometry.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The first image of the main bundle's resource of that file name ("name.ext"), or the null image.
vorla::BitmapImage JXCGImageCreateFromResource(const QString& fileName);
// The first image of the data (the type identifier as hint, may be empty), or the null image.
vorla::BitmapImage JXCGImageCreateFromData(const QByteArray& data, const QString& uti = QString());

size_t JXCGImageMaxDimension(const vorla::BitmapImage& image);
vorla::Size JXCGImageSize(const vorla::BitmapImage& image);
vorla::Rect JXCGImageBounds(const vorla::BitmapImage& image);

// A new 8-bit context of width x height that can hold the image: grey or RGB by the number of the
// image's colour components, with premultiplied alpha first when the image has alpha, no alpha
// (RGB skipping its first byte) when it has none, alpha only for alpha-only images. nullptr for the
// null image or a size the bitmaps refuse.
std::unique_ptr<vorla::BitmapContext> JXCGBitmapContextCreateForImage(const vorla::BitmapImage& image,
                                                                      int width, int height);

// A copy drawn to fit maxSide (the larger side becomes maxSide, the other rounded to nearest); the
// size is kept when the image fits. The null image for the null image.
vorla::BitmapImage JXCGImageCreateScaled(const vorla::BitmapImage& image, int maxSide,
                                         vorla::BitmapContext::InterpolationQuality quality);

// A thumbnail of image `index` with the orientation applied and at most maxPixelSize on its long side;
// the null image when no image source can be made.
vorla::BitmapImage JXCGImageCreateThumbnailFromURL(const QString& path, size_t index, int maxPixelSize);
vorla::BitmapImage JXCGImageCreateThumbnailFromData(const QByteArray& data, size_t index, int maxPixelSize);

// Writes a one-image file of the type with the properties plus the lossy compression quality.
bool JXCGImageWriteToURL(const vorla::BitmapImage& image, const QString& path, const QString& uti,
                         const QVariantMap& properties, double quality);
// The encoded file as data; a null QByteArray when encoding fails.
QByteArray JXCGImageCreateData(const vorla::BitmapImage& image, const QString& uti,
                               const QVariantMap& properties, double quality);
// Writes a 1-bit CCITT Group 4 TIFF of an 8-bit image without alpha. Other alpha kinds raise an
// invalid-argument exception "imAlpha != kCGImageAlphaNone && imAlpha != kCGImageAlphaNoneSkipFirst &&
// imAlpha != kCGImageAlphaNoneSkipLast"; other pixel sizes "bpp != 8".
bool JXCGImageWriteBilevelTIFF(const vorla::BitmapImage& image, const QString& path,
                               const QVariantMap& properties);

// A black 8-bit generic-grey image without alpha, rows rounded up to a multiple of 4 bytes.
vorla::BitmapImage JXCGImageCreateFilledWithColor(int width, int height);

// The property dictionary of the first image, or std::nullopt.
std::optional<QVariantMap> JXCGImageCopyPropertiesFromURL(const QString& path);
std::optional<QVariantMap> JXCGImageCopyPropertiesFromData(const QByteArray& data);

// (width, height) from the pixel width and height entries, swapped for orientations 5 to 8;
// (0, 0) when either entry is missing or there is no dictionary.
vorla::Size JXCGImageGetSizeAndOrientation(const std::optional<QVariantMap>& properties);

namespace jx_detail {
// A copy of the properties asking for a 1-bit CCITT Group 4 TIFF: "{TIFF}" "Compression" 4, "Depth" 1.
QVariantMap bilevelTIFFProperties(const QVariantMap& properties);
} // namespace jx_detail
