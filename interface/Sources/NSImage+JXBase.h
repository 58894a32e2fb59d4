#pragma once
// Image extensions: the biggest representation, pixel sizes, bitmap and engine-image conversion,
// thumbnails, PNG and JPEG data, tinting and fading.

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/MultiRepImage.h"
#include "platform/image/CIImage.h"

#include <QByteArray>

#include <memory>

// The representation with the most pixels (ties keep the earlier one); nullptr without representations.
std::shared_ptr<vorla::MultiRepImage::Representation>
jx_biggestRepresentation(const vorla::MultiRepImage& self);
bool jx_isBitmap(const vorla::MultiRepImage& self);
int jx_pixelsWide(const vorla::MultiRepImage& self);
int jx_pixelsHigh(const vorla::MultiRepImage& self);
vorla::Size jx_pixelsSize(const vorla::MultiRepImage& self);

// The image drawn into a new 8-bit A, R, G, B bitmap of `size` by the operation (see JXImageTool), colour
// premultiplied; a pixel left fully transparent reads (255, 0, 0, 0). Raises "Could not find best
// representation" for an image without representations.
std::shared_ptr<vorla::BitmapImageRep> jxGetBitmapRepOfSize(const vorla::MultiRepImage& self,
                                                            vorla::Size size, int operation);
// At the biggest representation's pixel size, stretched.
std::shared_ptr<vorla::BitmapImageRep> jxGetBitmapRep(const vorla::MultiRepImage& self);
// An engine image of a copy of jxGetBitmapRep(); the null image when there is no bitmap.
vorla::CIImage jxGetCIImage(const vorla::MultiRepImage& self);

std::shared_ptr<vorla::MultiRepImage> jx_thumbnailWithMaxSize(const vorla::MultiRepImage& self,
                                                              unsigned maxSize);
// A copy of the image at its size whose drawn pixels are painted with the colour (source-atop).
std::shared_ptr<vorla::MultiRepImage> jx_tintedImageWithColor(const vorla::MultiRepImage& self,
                                                              const vorla::Color& color);
// PNG data of the image drawn at its size; empty on failure.
QByteArray jx_PNGRepresentation(const vorla::MultiRepImage& self);
// JPEG data; a factor of 0 leaves the encoder's default quality, otherwise the factor (0..1) is the quality.
QByteArray jx_JPEGRepresentationWithCompressedFactor(const vorla::MultiRepImage& self, float factor);
// A copy drawn at an opacity (fraction) into a bitmap of size x scale pixels, with the receiver's size.
std::shared_ptr<vorla::MultiRepImage> jx_imageWithFraction(const vorla::MultiRepImage& self, double fraction,
                                                           double scale);
