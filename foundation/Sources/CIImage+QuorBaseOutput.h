#pragma once
// Image writers: render an engine image and hand it to an image destination (JPEG, TIFF, bilevel
// CCITT Group 4 TIFF, any type identifier the destinations know), and the Radiance writer.
//
// Every writer answers whether the file (or data) was written; a file is replaced only by a complete
// new one (written beside it and renamed into place). dpi is dots per inch; compression is a lossy
// quality, negative meaning "not given"; software asks for the software renderer where contexts
// support it. The image is rendered over (0, 0, integral width, integral height) of its extent size
// in 8-bit premultiplied A, R, G, B and the colour space given.

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIImage.h"
#include "platform/imageio/ImageDestination.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// JPEG / TIFF in generic RGB at 72 dpi.
bool jx_writeJpegFile(const vorla::CIImage& self, const QString& path);
bool jx_writeTiffFile(const vorla::CIImage& self, const QString& path);

bool jx_writeAsImageFile(const vorla::CIImage& self, const QString& path, const QString& uti,
                         const vorla::ColorSpaceRef& colorspace, double dpi);
bool jx_writeAsImageFile(const vorla::CIImage& self, const QString& path, const QString& uti,
                         const vorla::ColorSpaceRef& colorspace, double dpi, const QVariantMap& properties);
bool jx_writeAsImageFile(const vorla::CIImage& self, const QString& path, const QString& uti,
                         const vorla::ColorSpaceRef& colorspace, double dpi, const QVariantMap& properties,
                         bool software);
bool jx_writeAsImageFile(const vorla::CIImage& self, const QString& path, const QString& uti,
                         const vorla::ColorSpaceRef& colorspace, double dpi, double compression,
                         const QVariantMap& properties, bool software);

// The encoded file as data; empty when nothing could be written.
QByteArray jx_dataWithUti(const vorla::CIImage& self, const QString& uti,
                          const vorla::ColorSpaceRef& colorspace, double dpi, double compression,
                          const QVariantMap& properties, bool software);
// The image as it reads back after encoding (the null image when it cannot be encoded or read).
vorla::BitmapImage jx_createCGImageWithUti(const vorla::CIImage& self, const QString& uti,
                                           const vorla::ColorSpaceRef& colorspace, double dpi,
                                           double compression, const QVariantMap& properties, bool software);
// A 1-bit CCITT Group 4 TIFF of the image made grey.
QByteArray jx_CCITT4EncodedTiffDataWithDpi(const vorla::CIImage& self, double dpi,
                                           const QVariantMap& properties, bool software);

// The core writer: renders the image, sets "DPIWidth"/"DPIHeight" to dpi (and the lossy quality when
// compression >= 0) over the properties, makes the image grey when the properties ask for TIFF
// compression 4, adds it to the destination and finalizes. False when there is no destination or it
// cannot finalize. A render that fails raises an internal-inconsistency exception
// "outputImage == ((void*)0)".
bool jx_addToDestination(const vorla::CIImage& self, vorla::imageio::ImageDestination* destination,
                         const vorla::ColorSpaceRef& colorspace, double dpi, double compression,
                         const QVariantMap& properties, bool software);

// A Radiance picture of the extent: negative components written as 0, alpha dropped, linear generic
// RGB, run-length encoded scanlines. False (and an error line) when the image cannot be rendered or the
// file cannot be written.
bool jx_writeRadianceFile(const vorla::CIImage& self, const QString& path);
