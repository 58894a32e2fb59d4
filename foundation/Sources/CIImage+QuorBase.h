#pragma once
// Image extensions: one-line geometry, the built-in filters the system uses, compositing, and
// baking, which forces an image graph into memory.
//
// Coordinates are the engine's: origin at the lower left, y up, in pixels; an extent may be
// infinite. Every function runs synchronously on the calling thread.
//
// Baking renders the whole baking extent (the extent made integral) into memory, with the context
// given under the option key "bakingContext" (a QVariant holding a std::shared_ptr<vorla::CIContext>)
// or, without one, with a context made for the call. The baked image's extent starts at (0, 0):
// the origin of the source extent is not kept. Baking an empty or infinite extent raises an
// invalid-argument exception with the reason "w == 0 || h == 0"; only jx_copyAsBakedFloatImage
// raises the exception named "cannot bake CIImage with infinite extent".
//
// Fixed baking formats (the baked pixels are premultiplied; the float and 16-bit formats keep
// their fourth component only as padding, so the baked image reads as opaque):
//   jx_bakedLinearFloatImage     RGBAf, 32/128 bits, bitmap info 0x2105, generic linear RGB
//   jx_bakedGenericFloatImage    RGBAf, 32/128, 0x2105, generic RGB
//   jx_baked16bitImage           RGBA16, 16/64, 0x1005, generic RGB
//   jx_baked16bitFloatImage...   RGBAh, 16/64, 0x1105, generic RGB
//   jx_baked8bitImage            ARGB8, 8/32, 0x2 (premultiplied A, R, G, B), generic RGB
//   jx_bakedImageByInterpretingGenericAsLinear  RGBAf rendered in generic RGB, labelled linear

#include "platform/core/AssociatedObjects.h"
#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/MultiRepImage.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIFormat.h"
#include "platform/image/CIImage.h"
#include "platform/image/CIVector.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace vorla::engine {
class GLContext;
}

// ---- Geometry -------------------------------------------------------------------------------

// A quarter turn counter-clockwise about the origin: (a, b, c, d, tx, ty) = (0, 1, -1, 0, 0, 0).
vorla::CIImage jx_imageByRotatingLeft(const vorla::CIImage& self);
// A quarter turn clockwise about the origin: (0, -1, 1, 0, 0, 0).
vorla::CIImage jx_imageByRotatingRight(const vorla::CIImage& self);
// (1, 0, 0, -1, 0, extent height) and (-1, 0, 0, 1, extent width, 0).
vorla::CIImage jx_imageByFlippingVertically(const vorla::CIImage& self);
vorla::CIImage jx_imageByFlippingHorizontally(const vorla::CIImage& self);
// A rotation by count quarter turns (counter-clockwise for positive counts) about the origin.
vorla::CIImage jx_imageByRotating(const vorla::CIImage& self, long count);
// Turns an image stored with the orientation tag of image files (1 to 8) upright; any other value
// raises the exception named "Invalid orientation".
vorla::CIImage jx_imageByApplyingOrientation(const vorla::CIImage& self, unsigned orientation);
// Scaled by s. With integralExtent (and a finite extent) the image is clamped at its edges,
// scaled and cropped to the scaled extent with each of x, y, width and height rounded to the
// nearest whole number (halves away from zero); without, only transformed.
vorla::CIImage jx_imageByScaling(const vorla::CIImage& self, double scale, bool integralExtent = true);
// Scaled so that the longer side is at most maxSize (never enlarged: the receiver itself when it
// fits), by an affine scale or, with useLanczos, by Lanczos resampling; cropped to the extent's
// origin and the rounded scaled size.
vorla::CIImage jx_imageByScalingToMaxSize(const vorla::CIImage& self, double maxSize,
                                          bool useLanczos = false);
// Cropped to the largest rectangle of whole pixels inside the extent.
vorla::CIImage jx_imageByCroppingToIntegralInnerRect(const vorla::CIImage& self);
// Clamped at its edges and stretched so that its extent becomes rect, then cropped to rect.
vorla::CIImage jx_imageByStretchingToExtent(const vorla::CIImage& self, const vorla::Rect& rect);
// Moved so that its extent starts at (0, 0) (the receiver itself when it does).
vorla::CIImage jx_imageWithStandardExtent(const vorla::CIImage& self);
// Extended to a square on a background of the colour (grown equally on both sides of its shorter
// direction) and moved to the origin.
vorla::CIImage jx_imageByExtendingToSquareWithBackgroundColor(const vorla::CIImage& self,
                                                              const vorla::CIColor& color);
// The centred square of the shorter side, moved to the origin.
vorla::CIImage jx_imageByCroppingToSquare(const vorla::CIImage& self);
// Edge pixels repeated without end ("CIAffineClamp" with the identity transform).
vorla::CIImage jx_imageWithInfiniteClamping(const vorla::CIImage& self);
// "(origin:%f,%f size:%fx%f)" of the extent.
QString jx_extentString(const vorla::CIImage& self);

// ---- Filter shortcuts ----------------------------------------------------------------------

vorla::CIImage jx_imageByInverting(const vorla::CIImage& self);
vorla::CIImage jx_imageWithSaturation(const vorla::CIImage& self, float saturation);
vorla::CIImage jx_imageWithSaturation(const vorla::CIImage& self, float saturation, float brightness,
                                      float contrast);
vorla::CIImage jx_imageWithExposureDelta(const vorla::CIImage& self, float ev);
vorla::CIImage jx_imageWithGamma(const vorla::CIImage& self, float power);
// Alpha becomes alpha times the old alpha.
vorla::CIImage jx_imageByDissolving(const vorla::CIImage& self, float alpha);
vorla::CIImage jx_imageWithBias(const vorla::CIImage& self, const vorla::CIVector& bias);
vorla::CIImage jx_imageWithAdjustedWhite(const vorla::CIImage& self, const vorla::CIColor& white);
// A white-point adjustment to the white of JXWhitePointForColorTemperature at 13000 - kelvin (the
// temperature mirrored around 6500 K): above 6500 K warmer, below cooler, 6500 K unchanged.
vorla::CIImage jx_imageWithColorTemperature(const vorla::CIImage& self, float kelvin);
// Gaussian blur of the edge-clamped image cropped back to the extent (borders do not darken).
vorla::CIImage jx_blurredImageWithRadius(const vorla::CIImage& self, float radius);
// Multiplied by a Gaussian gradient from white at the centre to grey (1 - amount) at 1.75 times the
// larger centre coordinate; not cropped.
vorla::CIImage jx_imageWithVignetting(const vorla::CIImage& self, float amount);
// Read with nearest-neighbour sampling, so that scaling the result shows hard pixel edges.
vorla::CIImage jx_imageWithNearestFiltering(const vorla::CIImage& self);
// The part inside rect tinted (white point (0.5, 1, 1)) over the whole image.
vorla::CIImage jx_imageByMarkingRect(const vorla::CIImage& self, const vorla::Rect& rect);

// ---- Compositing (the receiver is the filter's input image) ------------------------------------

// A null background raises an invalid-argument exception "background == nil".
vorla::CIImage jx_imageByCompositingOverBackgroundImage(const vorla::CIImage& self,
                                                        const vorla::CIImage& background);
vorla::CIImage jx_imageByMaximumCompositingOverBackgroundImage(const vorla::CIImage& self,
                                                               const vorla::CIImage& background);
vorla::CIImage jx_imageByMultiplyCompositingWithImage(const vorla::CIImage& self,
                                                      const vorla::CIImage& background);
// Over a constant image of the colour cropped to the receiver's extent; no colour raises an
// invalid-argument exception "bkgcol == nil".
vorla::CIImage jx_imageByCompositingOverBackgroundColor(const vorla::CIImage& self,
                                                        const std::optional<vorla::CIColor>& color);

// ---- Baking ----------------------------------------------------------------------------------

// The extent made integral (the smallest rectangle of whole pixels containing it).
vorla::Rect jx_bakingExtent(const vorla::CIImage& self);
vorla::Size jx_bakingSize(const vorla::CIImage& self);

// True when contexts made here ask for the software renderer: on this system, never.
bool jx_softwareContextSupported();

// The core renderer: the baking extent rendered into rows of w x (bitsPerPixel / 8) bytes without
// gaps, top row first, in the render format and the baking colour space. A destination at least
// that long is rendered into in place and returned (a longer one keeps its tail); a missing or
// shorter one is replaced by a new zero-filled array of exactly that length. The out-pointers
// (optional) receive the width, height and row length. Raises "w == 0 || h == 0" for an empty or
// infinite extent, "context == nil" (internal inconsistency) when the layout (bits, bitmap
// information, colour space) is not one a bitmap can hold or no context can be made, and an
// invalid-argument exception when the size overflows.
QByteArray jx_bakedDataWithBitmapInfo(const vorla::CIImage& self, vorla::BitmapInfo bitmapInfo,
                                      vorla::CIFormat format, int bitsPerComponent, int bitsPerPixel,
                                      const vorla::ColorSpaceRef& bakingColorSpace,
                                      const std::shared_ptr<vorla::CIContext>& processingContext,
                                      QByteArray* destinationData, size_t* pixelsWide, size_t* pixelsHigh,
                                      size_t* bytesPerRow);
QByteArray jx_bakedDataWithBitmapInfo(const vorla::CIImage& self, vorla::BitmapInfo bitmapInfo,
                                      vorla::CIFormat format, int bitsPerComponent, int bitsPerPixel,
                                      const vorla::ColorSpaceRef& bakingColorSpace,
                                      const std::shared_ptr<vorla::CIContext>& processingContext,
                                      QByteArray* destinationData);

// Bakes and wraps the pixels as a new image of extent (0, 0, w, h) in the output colour space, its
// alpha read as the bitmap information says (skipped alpha reads as opaque).
vorla::CIImage
jx_bakedImageWithBitmapInfo(const vorla::CIImage& self, vorla::BitmapInfo bitmapInfo, vorla::CIFormat format,
                            int bitsPerComponent, int bitsPerPixel,
                            const vorla::ColorSpaceRef& bakingColorSpace,
                            const vorla::ColorSpaceRef& outputColorSpace,
                            const std::shared_ptr<vorla::CIContext>& processingContext = nullptr);
// The same with one colour space for baking and output.
vorla::CIImage
jx_bakedImageWithBitmapInfo(const vorla::CIImage& self, vorla::BitmapInfo bitmapInfo, vorla::CIFormat format,
                            int bitsPerComponent, int bitsPerPixel, const vorla::ColorSpaceRef& colorSpace,
                            const std::shared_ptr<vorla::CIContext>& processingContext = nullptr);

vorla::CIImage jx_bakedLinearFloatImage(const vorla::CIImage& self);
vorla::CIImage jx_bakedLinearFloatImageWithOptions(const vorla::CIImage& self, const QVariantMap& options);
vorla::CIImage jx_bakedGenericFloatImage(const vorla::CIImage& self);
vorla::CIImage jx_bakedGenericFloatImageWithOptions(const vorla::CIImage& self, const QVariantMap& options);
vorla::CIImage jx_baked16bitImage(const vorla::CIImage& self);
vorla::CIImage jx_baked16bitImageWithOptions(const vorla::CIImage& self, const QVariantMap& options);
vorla::CIImage jx_baked16bitFloatImageWithOptions(const vorla::CIImage& self, const QVariantMap& options);
vorla::CIImage jx_baked8bitImage(const vorla::CIImage& self);
vorla::CIImage jx_bakedImageByInterpretingGenericAsLinear(const vorla::CIImage& self);

// One 8-bit channel (planeIndex 0 to 3: the byte offset within each 4-byte pixel) of a 4-channel
// 8-bit baking, in rows of w bytes rounded up to a multiple of rowByteAlignment (at least 1).
// Raises "bpc != 8 || bpp != 32" for another layout and "planeIndex > 3" for a channel that a
// 4-byte pixel does not have.
QByteArray jx_bakedPlaneDataWithBitmapInfo(const vorla::CIImage& self, vorla::BitmapInfo bitmapInfo,
                                           vorla::CIFormat format, int bitsPerComponent, int bitsPerPixel,
                                           size_t rowByteAlignment,
                                           const vorla::ColorSpaceRef& bakingColorSpace,
                                           const std::shared_ptr<vorla::CIContext>& processingContext,
                                           unsigned planeIndex, size_t* pixelsWide, size_t* pixelsHigh,
                                           size_t* bytesPerRow);
QByteArray jx_bakedPlaneDataWithBitmapInfo(const vorla::CIImage& self, vorla::BitmapInfo bitmapInfo,
                                           vorla::CIFormat format, int bitsPerComponent, int bitsPerPixel,
                                           const vorla::ColorSpaceRef& bakingColorSpace,
                                           const std::shared_ptr<vorla::CIContext>& processingContext,
                                           unsigned planeIndex);

// A new float bitmap (32 bits per component, R, G, B and padding, generic linear RGB) of the
// extent's whole-pixel size holding the rendered extent. An infinite extent raises the exception
// named "cannot bake CIImage with infinite extent"; the null image when nothing can be rendered.
vorla::BitmapImage jx_copyAsBakedFloatImage(const vorla::CIImage& self);
// A new 8-bit bitmap (premultiplied A, R, G, B, generic RGB) of the rendered extent; the null
// image when it cannot be rendered.
vorla::BitmapImage jx_createCGImage(const vorla::CIImage& self);

// A new bitmap representation of the extent's size holding the image drawn over transparent
// (c samples of b bits per pixel, alpha last when hasAlpha, 32-bit float samples when floating).
// Raises "CGRectIsInfinite(extent)" for an infinite extent and "floating && bpc != 32" for float
// samples of another size; nullptr when the layout is refused or nothing can be rendered.
std::shared_ptr<vorla::BitmapImageRep> jx_bakedImageRepWithColorSpaceName(
    const vorla::CIImage& self, vorla::BitmapImageRep::ColorSpaceName colorSpaceName, int componentsPerPixel,
    int bitsPerComponent, bool hasAlpha, bool floatingPoint);
std::shared_ptr<vorla::BitmapImageRep>
jx_bakedGrayImageRep(const vorla::CIImage& self);                                       // device white, 1 x 8
std::shared_ptr<vorla::BitmapImageRep> jx_bakedRGBImageRep(const vorla::CIImage& self); // device RGB, 3 x 8
std::shared_ptr<vorla::BitmapImageRep>
jx_bakedRGBAImageRep(const vorla::CIImage& self); // device RGB, 4 x 8, alpha
// An image of the extent's size holding one lazy representation of the receiver: nothing is
// rendered until its pixels are asked for.
vorla::MultiRepImage jx_getNSImage(const vorla::CIImage& self);

// ---- OpenGL contexts ----------------------------------------------------------------------------

// What an engine OpenGL context has drawn (its viewport, see platform/image/FramebufferReadback.h)
// as an image over A, R, G, B bytes (kCIFormatARGB8), premultiplied, top row first, in the given
// colour space. No context gives the null image, as does a context that cannot be made current
// (logged). A viewport of width or height 0 raises the exception named "Invalid GL context
// (size = 0)"; memory that cannot be had raises "Bitmap data not allocated".
vorla::CIImage jx_imageFromCGLContext(vorla::engine::GLContext* context, const vorla::ColorSpaceRef& colorSpace);

// ---- Colour probes ----------------------------------------------------------------------------

// Red, green, blue and alpha (un-premultiplied, generic linear RGB) of the pixel whose lower-left
// corner is point, after a blur of the radius when it is above 0. A point outside the extent
// (left and bottom edges inside, right and top outside) or an infinite extent gives zeros. Options:
// "bakingContext".
void jx_getColorComps(const vorla::CIImage& self, std::array<double, 4>& comps, const vorla::Point& point,
                      double blurRadius, const QVariantMap& options = {});
vorla::CIColor jx_colorAtPoint(const vorla::CIImage& self, const vorla::Point& point, double blurRadius,
                               const QVariantMap& options = {});
// The per-component maximum / minimum over the whole extent.
void jx_getMaximumColorComps(const vorla::CIImage& self, std::array<double, 4>& comps);
void jx_getMinimumColorComps(const vorla::CIImage& self, std::array<double, 4>& comps);

// ---- Associated objects ---------------------------------------------------------------------------

// Objects attached to an image under string keys. The attachment belongs to the image's identity
// (shared by its copies) and is released after the last copy of the image has gone, at the latest
// on the next attachment made to any image.
template <class T>
void jx_setStrongAssociatedObject(const vorla::CIImage& self, std::shared_ptr<T> object, const QString& key);
template <class T>
void jx_setWeakAssociatedObject(const vorla::CIImage& self, const std::shared_ptr<T>& object,
                                const QString& key);
template <class T>
std::shared_ptr<T> jx_associatedObjectForKey(const vorla::CIImage& self, const QString& key);
void jx_unsetAssociatedObjectForKey(const vorla::CIImage& self, const QString& key);

namespace vorla::detail {
// The owner token of an image's attachments (never the address of an object), registered so that
// the attachments go once the image has gone; null for the null image.
const void* imageAttachmentOwner(const CIImage& image, bool registerImage);
} // namespace vorla::detail

template <class T>
void jx_setStrongAssociatedObject(const vorla::CIImage& self, std::shared_ptr<T> object, const QString& key) {
    if (const void* owner = vorla::detail::imageAttachmentOwner(self, true))
        vorla::AssociatedObjects::set(owner, key, std::move(object),
                                      vorla::AssociatedObjects::Policy::Strong);
}
template <class T>
void jx_setWeakAssociatedObject(const vorla::CIImage& self, const std::shared_ptr<T>& object,
                                const QString& key) {
    if (const void* owner = vorla::detail::imageAttachmentOwner(self, true))
        vorla::AssociatedObjects::set(owner, key, object, vorla::AssociatedObjects::Policy::Weak);
}
template <class T>
std::shared_ptr<T> jx_associatedObjectForKey(const vorla::CIImage& self, const QString& key) {
    const void* owner = vorla::detail::imageAttachmentOwner(self, false);
    return owner ? vorla::AssociatedObjects::get<T>(owner, key) : nullptr;
}
