/*
 * Extends the engine's image type with geometry helpers, filter and compositing shortcuts, baking
 * into bitmaps, colour probes and per-image attachment bookkeeping. Most helpers build a new image
 * by applying an affine transform or a named filter and then cropping. Baking and probing hand the
 * image to a CIContext: a context the caller passes, one under the "bakingContext" option, or one
 * made for the call. Attachments are keyed by a token built from the image's identity, and a
 * registry of weak node references lets the attachments of vanished images be released at a later
 * registration.
 */
#include "CIImage+QuorBase.h"

#include "JXColorSpace.h"
#include "JXColors.h"
#include "JXDebug.h"
#include "JXGestalt.h"
#include "platform/core/Exception.h"
#include "platform/graphics/ColorConverter.h"
#include "platform/image/CIColorKernel.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CISampler.h"
#include "platform/image/FramebufferReadback.h"
#include "platform/image/ImageNode.h"

#include <QVariant>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

using vorla::AffineTransform;
using vorla::BitmapImage;
using vorla::BitmapImageRep;
using vorla::BitmapInfo;
using vorla::CIColor;
using vorla::CIContext;
using vorla::CIFormat;
using vorla::CIImage;
using vorla::CIVector;
using vorla::ColorSpaceRef;
using vorla::Exception;
using vorla::Point;
using vorla::Rect;
using vorla::Size;

namespace {

// Option key under which callers pass a shared CIContext for baking and probing;
// contextFromOptions reads it.
const QString kBakingContextKey = QStringLiteral("bakingContext");

// The largest side a bake accepts before its size arithmetic is refused (well beyond any render
// the engine takes, well below where doubles stop being exact).
constexpr double kMaxBakeSide = double(1ll << 40);

CIImage applyFilter(const CIImage& image, const QString& name, const QVariantMap& inputs = {}) {
    return image.imageByApplyingFilter(name, inputs);
}

QVariant value(const CIImage& image) {
    return QVariant::fromValue(image);
}
QVariant value(const CIColor& color) {
    return QVariant::fromValue(color);
}
QVariant value(const CIVector& vector) {
    return QVariant::fromValue(vector);
}
QVariant value(const AffineTransform& transform) {
    return QVariant::fromValue(transform);
}

// Raises the engine's invalid-argument exception, using the failed condition's text as its reason.
void raiseInvalidArgument(const char* condition) {
    Exception::raise(vorla::InvalidArgumentException, QString::fromLatin1(condition));
}

// A missing key gives null. So does a value of another type, because QVariant::value then yields
// an empty shared_ptr. Callers then make or require their own context.
std::shared_ptr<CIContext> contextFromOptions(const QVariantMap& options) {
    const auto it = options.constFind(kBakingContextKey);
    if (it == options.constEnd()) return nullptr;
    return it->value<std::shared_ptr<CIContext>>();
}

// A context made for one call.
std::shared_ptr<CIContext> makeOwnContext() {
    CIContext::Options options;
    options.useSoftwareRenderer = jx_softwareContextSupported();
    return CIContext::context(options);
}

// Maps the bitmap's alpha layout onto how the engine must read the baked pixels. The premultiplied
// layouts, including alpha-only, stay premultiplied. First and Last are straight alpha. Every
// other layout, such as no alpha, is read with alpha skipped.
vorla::CIAlphaMode alphaModeOf(BitmapInfo info) {
    switch (info.alphaInfo()) {
    case vorla::AlphaInfo::PremultipliedFirst:
    case vorla::AlphaInfo::PremultipliedLast:
    case vorla::AlphaInfo::Only:
        return vorla::CIAlphaMode::Premultiplied;
    case vorla::AlphaInfo::First:
    case vorla::AlphaInfo::Last:
        return vorla::CIAlphaMode::Unpremultiplied;
    default:
        return vorla::CIAlphaMode::Skipped;
    }
}

// Width and height of the baking extent: 0 for an empty or infinite extent.
void bakingDimensions(const CIImage& image, size_t& w, size_t& h) {
    // The dimensions come from the same integral extent that jx_bakedDataWithBitmapInfo later
    // renders, so the buffer size and the render bounds agree.
    const Rect e = jx_bakingExtent(image);
    // The outputs are zeroed first, so every early return reports an empty size, which callers
    // turn into their own w == 0 || h == 0 error.
    w = h = 0;
    if (e.isNull() || e.isInfinite() || !vorla::rectIsFinite(e)) return;
    // Sides beyond kMaxBakeSide are refused before the conversion to size_t, so the later products
    // start from exact whole numbers.
    if (e.width() > kMaxBakeSide || e.height() > kMaxBakeSide)
        raiseInvalidArgument("w * h * bytesPerPixel overflows");
    w = size_t(e.width());
    h = size_t(e.height());
}

// rowBytes * h as a byte count, or an invalid-argument exception when it does not fit.
qsizetype checkedLength(size_t rowBytes, size_t h) {
    // The product is checked first for size_t overflow and then against half the qsizetype
    // maximum. For example, rowBytes 16 with h 2^60 overflows a 64-bit size_t and raises. A
    // product that passes is the exact byte count.
    size_t length = 0;
    if (__builtin_mul_overflow(rowBytes, h, &length) ||
        length > size_t(std::numeric_limits<qsizetype>::max() / 2))
        raiseInvalidArgument("w * h * bytesPerPixel overflows");
    return qsizetype(length);
}

QByteArray zeroFilled(qsizetype length) {
    // A failed allocation becomes the engine's malloc exception, naming the byte count, so a huge
    // bake fails like other engine errors rather than with std::bad_alloc.
    try {
        return QByteArray(length, '\0');
    } catch (const std::bad_alloc&) {
        Exception::raise(vorla::MallocException, QStringLiteral("cannot allocate %1 bytes").arg(length));
    }
}

// The lower-left corner of a rectangle of whole pixels (an integral extent is already whole).
Rect wholePixelRect(const Rect& extent, double w, double h) {
    // Only the origin is floored; w and h are the caller's truncated pixel counts. For example, an
    // extent at (2.6, 1.3) with w 10 and h 5 gives (2, 1, 10, 5).
    return Rect(std::floor(extent.minX()), std::floor(extent.minY()), w, h);
}

std::shared_ptr<vorla::CIColorKernel> nearestKernel() {
    // The kernel is compiled once per process under std::call_once, so concurrent first callers
    // wait for a single compile. A failed compile is logged once, and every later call gets the
    // same null kernel.
    static std::once_flag once;
    static std::shared_ptr<vorla::CIColorKernel> kernel;
    std::call_once(once, [] {
        kernel = vorla::CIColorKernel::kernelWithString(
            QStringLiteral("kernel vec4 k(sampler image) { return sample(image, samplerCoord(image));}"));
        if (!kernel) JXLogError("the nearest-filtering kernel does not compile");
    });
    return kernel;
}

// Runs a bake with a fixed format and takes the optional context from the options map. A null
// context makes jx_bakedDataWithBitmapInfo create its own.
CIImage bakeFixed(const CIImage& image, BitmapInfo info, CIFormat format, int bpc, int bpp,
                  const ColorSpaceRef& baking, const ColorSpaceRef& output, const QVariantMap& options) {
    return jx_bakedImageWithBitmapInfo(image, info, format, bpc, bpp, baking, output,
                                       contextFromOptions(options));
}

} // namespace

// ---- Geometry -------------------------------------------------------------------------------

CIImage jx_imageByRotatingLeft(const CIImage& self) {
    // (0, 1, -1, 0) maps (x, y) to (-y, x), a quarter turn counter-clockwise about the origin with
    // no translation. An extent (0, 0, 400, 300) therefore becomes (-300, 0, 300, 400).
    return self.imageByApplyingTransform(AffineTransform(0, 1, -1, 0, 0, 0));
}

CIImage jx_imageByRotatingRight(const CIImage& self) {
    // (0, -1, 1, 0) maps (x, y) to (y, -x), the opposite quarter turn. The extent (0, 0, 400, 300)
    // becomes (0, -400, 300, 400).
    return self.imageByApplyingTransform(AffineTransform(0, -1, 1, 0, 0, 0));
}

CIImage jx_imageByFlippingVertically(const CIImage& self) {
    // y becomes H - y, a reflection about H / 2. An extent spanning 0 to H therefore keeps its
    // place.
    return self.imageByApplyingTransform(AffineTransform(1, 0, 0, -1, 0, self.extent().size.height));
}

CIImage jx_imageByFlippingHorizontally(const CIImage& self) {
    // x becomes W - x, the horizontal counterpart of the vertical flip.
    return self.imageByApplyingTransform(AffineTransform(-1, 0, 0, 1, self.extent().size.width, 0));
}

CIImage jx_imageByRotating(const CIImage& self, long count) {
    // Exact quarter turns: sine and cosine of multiples of pi/2 are 0 and +-1, never rounding noise.
    switch (((count % 4) + 4) % 4) {
    // The count is first folded into 0 to 3. For example, -1 gives ((-1 % 4) + 4) % 4 = 3 and 6
    // gives 2. Case 1 matches the left-turn helper and case 3 the right-turn helper.
    case 1:
        return self.imageByApplyingTransform(AffineTransform(0, 1, -1, 0, 0, 0));
    case 2:
        return self.imageByApplyingTransform(AffineTransform(-1, 0, 0, -1, 0, 0));
    case 3:
        return self.imageByApplyingTransform(AffineTransform(0, -1, 1, 0, 0, 0));
    default:
        return self.imageByApplyingTransform(AffineTransform());
    }
}

CIImage jx_imageByApplyingOrientation(const CIImage& self, unsigned orientation) {
    // Cases 1 to 4 keep the axes and mirror or half-turn the image; cases 5 to 8 swap the axes,
    // giving an image H wide and W tall. The W and H translations return an extent that started at
    // the origin to the origin. For example, case 6 maps (x, y) to (y, W - x), turning (0, 0, 400,
    // 300) into (0, 0, 300, 400).
    const double W = self.extent().size.width;
    const double H = self.extent().size.height;
    AffineTransform t;
    switch (orientation) {
    case 1:
        t = AffineTransform(1, 0, 0, 1, 0, 0);
        break;
    case 2:
        t = AffineTransform(-1, 0, 0, 1, W, 0);
        break;
    case 3:
        t = AffineTransform(-1, 0, 0, -1, W, H);
        break;
    case 4:
        t = AffineTransform(1, 0, 0, -1, 0, H);
        break;
    case 5:
        t = AffineTransform(0, -1, -1, 0, H, W);
        break;
    case 6:
        t = AffineTransform(0, -1, 1, 0, 0, W);
        break;
    case 7:
        t = AffineTransform(0, 1, 1, 0, 0, 0);
        break;
    case 8:
        t = AffineTransform(0, 1, -1, 0, H, 0);
        break;
    default:
        // Any orientation outside 1 to 8 raises instead of returning an image.
        Exception::raise(QStringLiteral("Invalid orientation"));
    }
    return self.imageByApplyingTransform(t);
}

CIImage jx_imageByScaling(const CIImage& self, double scale, bool integralExtent) {
    const Rect extent = self.extent();
    const AffineTransform transform = AffineTransform::scale(scale, scale);
    // Without integral snapping, or for an infinite extent that cannot be rounded, the plainly
    // scaled image is returned.
    if (!integralExtent || extent.isInfinite()) return self.imageByApplyingTransform(transform);
    // Each scaled value is rounded through float to the nearest whole number, halves away from
    // zero. For example, extent (0, 0, 101, 51) at scale 0.5 gives the target (0, 0, 51, 26). The
    // clamped scale supplies edge pixels for any part of the target beyond the scaled extent.
    const Rect target(
        std::lround(float(extent.origin.x * scale)), std::lround(float(extent.origin.y * scale)),
        std::lround(float(extent.size.width * scale)), std::lround(float(extent.size.height * scale)));
    return applyFilter(self, QStringLiteral("CIAffineClamp"),
                       {{QStringLiteral("inputTransform"), value(transform)}})
        .imageByCroppingToRect(target);
}

CIImage jx_imageByScalingToMaxSize(const CIImage& self, double maxSize, bool useLanczos) {
    const Rect extent = self.extent();
    // The factor fits the longer side to maxSize. For example, 4000 × 3000 with maxSize 1000 gives
    // s 0.25 and a 1000 × 750 crop.
    const double s = maxSize / std::max(extent.size.width, extent.size.height);
    // An image that is already small enough is returned unchanged and is never enlarged. For a
    // positive maxSize, an empty extent gives an infinite s and also returns here.
    if (s >= 1) return self;
    const Rect crop(extent.origin.x, extent.origin.y, std::lround(float(extent.size.width * s)),
                    std::lround(float(extent.size.height * s)));
    // Clamping first lets the scaled edges sample edge pixels rather than transparency; the crop
    // then cuts the infinite result back to the rounded size.
    const CIImage clamped = jx_imageWithInfiniteClamping(self);
    const CIImage scaled = useLanczos ? applyFilter(clamped, QStringLiteral("CILanczosScaleTransform"),
                                                    {{QStringLiteral("inputScale"), s}})
                                      : clamped.imageByApplyingTransform(AffineTransform::scale(s, s));
    return scaled.imageByCroppingToRect(crop);
}

CIImage jx_imageByCroppingToIntegralInnerRect(const CIImage& self) {
    const Rect e = self.extent();
    // The near edges round up and the far edges round down, giving the largest whole-pixel rect
    // inside the extent. For example, (0.5, 1.2, 10, 5) becomes (1, 2, 9, 4).
    const double x0 = std::ceil(e.origin.x), y0 = std::ceil(e.origin.y);
    const double x1 = std::floor(e.origin.x + e.size.width), y1 = std::floor(e.origin.y + e.size.height);
    return self.imageByCroppingToRect(Rect(x0, y0, x1 - x0, y1 - y0));
}

CIImage jx_imageByStretchingToExtent(const CIImage& self, const Rect& rect) {
    const Rect e = self.extent();
    // The extent is moved to the origin, scaled per axis to rect's size, then moved to rect's
    // origin. For example, (10, 10, 100, 50) into (0, 0, 200, 200) scales x by 2 and y by 4.
    // Clamping keeps the edges opaque up to the crop to rect.
    const AffineTransform t =
        AffineTransform::translation(-e.origin.x, -e.origin.y)
            .concat(AffineTransform::scale(rect.size.width / e.size.width, rect.size.height / e.size.height))
            .concat(AffineTransform::translation(rect.origin.x, rect.origin.y));
    return jx_imageWithInfiniteClamping(self).imageByApplyingTransform(t).imageByCroppingToRect(rect);
}

CIImage jx_imageWithStandardExtent(const CIImage& self) {
    const Rect e = self.extent();
    // An extent already at the origin returns the same image without adding a transform.
    if (e.origin.x == 0 && e.origin.y == 0) return self;
    return self.imageByApplyingTransform(AffineTransform::translation(-e.origin.x, -e.origin.y));
}

CIImage jx_imageByExtendingToSquareWithBackgroundColor(const CIImage& self, const CIColor& color) {
    const Rect e = self.extent();
    Rect square = e;
    // d > 0 means wider than tall: the height grows to the width, and the origin moves down by
    // half the difference to centre the image. Otherwise d <= 0, and adding d / 2 moves the origin
    // left. For example, 400 × 300 at the origin gives the square (0, -50, 400, 400).
    const double d = e.size.width - e.size.height;
    if (d > 0) {
        square.origin.y -= d / 2;
        square.size.height = e.size.width;
    } else {
        square.origin.x += d / 2;
        square.size.width = e.size.height;
    }
    // Compositing over the colour image and cropping to the square fills the margins with the
    // colour; the result is then moved to the origin.
    const CIImage background = CIImage::imageWithColor(color);
    return jx_imageWithStandardExtent(
        self.imageByCompositingOverImage(background).imageByCroppingToRect(square));
}

CIImage jx_imageByCroppingToSquare(const CIImage& self) {
    // The square is centred on the extent, whatever the extent's origin.
    const Rect e = self.extent();
    Rect crop;
    // For example, a 400 × 300 extent at (10, 0) gives the crop (60, 0, 300, 300), which is then
    // moved to the origin. A square input crops to itself.
    if (e.size.width > e.size.height)
        crop =
            Rect(e.origin.x + (e.size.width - e.size.height) / 2, e.origin.y, e.size.height, e.size.height);
    else
        crop = Rect(e.origin.x, e.origin.y + (e.size.height - e.size.width) / 2, e.size.width, e.size.width);
    return jx_imageWithStandardExtent(self.imageByCroppingToRect(crop));
}

CIImage jx_imageWithInfiniteClamping(const CIImage& self) {
    // The identity transform keeps every pixel in place while the clamp extends the edge pixels
    // outward. The blur, scale and stretch helpers apply it before cropping.
    return applyFilter(self, QStringLiteral("CIAffineClamp"),
                       {{QStringLiteral("inputTransform"), value(AffineTransform::identity())}});
}

QString jx_extentString(const CIImage& self) {
    // Each value is printed with %f, so it has six decimals.
    const Rect e = self.extent();
    return QString::asprintf("(origin:%f,%f size:%fx%f)", e.origin.x, e.origin.y, e.size.width,
                             e.size.height);
}

// ---- Filter shortcuts ----------------------------------------------------------------------

CIImage jx_imageByInverting(const CIImage& self) {
    return applyFilter(self, QStringLiteral("CIColorInvert"));
}

CIImage jx_imageWithSaturation(const CIImage& self, float saturation) {
    return applyFilter(self, QStringLiteral("CIColorControls"),
                       {{QStringLiteral("inputSaturation"), saturation}});
}

CIImage jx_imageWithSaturation(const CIImage& self, float saturation, float brightness, float contrast) {
    return applyFilter(self, QStringLiteral("CIColorControls"),
                       {{vorla::kCIInputSaturationKey, saturation},
                        {vorla::kCIInputBrightnessKey, brightness},
                        {vorla::kCIInputContrastKey, contrast}});
}

CIImage jx_imageWithExposureDelta(const CIImage& self, float ev) {
    return applyFilter(self, QStringLiteral("CIExposureAdjust"), {{QStringLiteral("inputEV"), ev}});
}

CIImage jx_imageWithGamma(const CIImage& self, float power) {
    return applyFilter(self, QStringLiteral("CIGammaAdjust"), {{QStringLiteral("inputPower"), power}});
}

CIImage jx_imageByDissolving(const CIImage& self, float alpha) {
    // Only the alpha row of the colour matrix is set, to (0, 0, 0, alpha), so output alpha is
    // input alpha times alpha. For example, 0.5 halves opacity.
    return applyFilter(self, QStringLiteral("CIColorMatrix"),
                       {{QStringLiteral("inputAVector"), value(CIVector{0, 0, 0, double(alpha)})}});
}

CIImage jx_imageWithBias(const CIImage& self, const CIVector& bias) {
    return applyFilter(self, QStringLiteral("CIColorMatrix"),
                       {{QStringLiteral("inputBiasVector"), value(bias)}});
}

CIImage jx_imageWithAdjustedWhite(const CIImage& self, const CIColor& white) {
    return applyFilter(self, QStringLiteral("CIWhitePointAdjust"),
                       {{QStringLiteral("inputColor"), value(white)}});
}

CIImage jx_imageWithColorTemperature(const CIImage& self, float kelvin) {
    float rgb[3];
    // The temperature is mirrored about 6500 before the lookup. For example, kelvin 5000 asks for
    // the white point of 8000, 8000 asks for 5000, and 6500 is unchanged.
    JXWhitePointForColorTemperature(rgb, 6500.0f - (kelvin - 6500.0f));
    return jx_imageWithAdjustedWhite(self, CIColor(rgb[0], rgb[1], rgb[2], 1.0));
}

CIImage jx_blurredImageWithRadius(const CIImage& self, float radius) {
    // Clamping first keeps the blur from mixing transparency into the border. The crop cuts the
    // blur's grown extent back to the input's.
    return applyFilter(jx_imageWithInfiniteClamping(self), QStringLiteral("CIGaussianBlur"),
                       {{QStringLiteral("inputRadius"), radius}})
        .imageByCroppingToRect(self.extent());
}

CIImage jx_imageWithVignetting(const CIImage& self, float amount) {
    const Rect e = self.extent();
    const Point c(e.origin.x + e.size.width / 2, e.origin.y + e.size.height / 2);
    // Worked numbers: extent (0, 0, 400, 200) gives centre (200, 100) and radius 350. Amount 0.3
    // makes the outer colour gray 0.7, so the multiply darkens the rim towards 70% and leaves the
    // centre as the image times white.
    const double radius = 1.75 * std::max(c.x, c.y);
    const double gray = 1.0 - double(amount);
    const std::shared_ptr<vorla::CIFilter> generator = vorla::CIFilter::filterWithName(
        QStringLiteral("CIGaussianGradient"),
        {{QStringLiteral("inputCenter"), value(CIVector{c.x, c.y})},
         {QStringLiteral("inputRadius"), radius},
         {QStringLiteral("inputColor0"), value(CIColor(1, 1, 1, 1))},
         {QStringLiteral("inputColor1"), value(CIColor(gray, gray, gray, 1))}});
    // If the generator cannot be made, a null gradient goes into the multiply composite.
    const CIImage gradient = generator ? generator->outputImage() : CIImage();
    return jx_imageByMultiplyCompositingWithImage(self, gradient);
}

CIImage jx_imageWithNearestFiltering(const CIImage& self) {
    const std::shared_ptr<vorla::CIColorKernel> kernel = nearestKernel();
    // A missing kernel or a null input gives the null image rather than raising.
    if (!kernel || self.isNull()) return {};
    // The kernel reads its sampler only at the current coordinate, so the sampler's nearest mode
    // decides which source pixel each output takes.
    const vorla::CISampler sampler(self, vorla::CISampler::FilterMode::Nearest);
    return kernel->applyWithExtent(self.extent(), {QVariant::fromValue(sampler)});
}

CIImage jx_imageByMarkingRect(const CIImage& self, const Rect& rect) {
    // Only the part of rect inside the extent is tinted. The white point (0.5, 1, 1) pulls red
    // down there, and the tinted part is then laid over the untouched image.
    const Rect marked = rect.intersected(self.extent());
    const CIImage tinted =
        jx_imageWithAdjustedWhite(self.imageByCroppingToRect(marked), CIColor(0.5, 1, 1, 1));
    return jx_imageByCompositingOverBackgroundImage(tinted, self);
}

// ---- Compositing ------------------------------------------------------------------------------

CIImage jx_imageByCompositingOverBackgroundImage(const CIImage& self, const CIImage& background) {
    // Source-over and maximum compositing reject a null background up front; the multiply variant
    // below passes it through unchecked.
    if (background.isNull()) raiseInvalidArgument("background == nil");
    return applyFilter(self, QStringLiteral("CISourceOverCompositing"),
                       {{vorla::kCIInputBackgroundImageKey, value(background)}});
}

CIImage jx_imageByMaximumCompositingOverBackgroundImage(const CIImage& self, const CIImage& background) {
    if (background.isNull()) raiseInvalidArgument("background == nil");
    return applyFilter(self, QStringLiteral("CIMaximumCompositing"),
                       {{vorla::kCIInputBackgroundImageKey, value(background)}});
}

CIImage jx_imageByMultiplyCompositingWithImage(const CIImage& self, const CIImage& background) {
    return applyFilter(self, QStringLiteral("CIMultiplyCompositing"),
                       {{vorla::kCIInputBackgroundImageKey, value(background)}});
}

CIImage jx_imageByCompositingOverBackgroundColor(const CIImage& self, const std::optional<CIColor>& color) {
    if (!color) raiseInvalidArgument("bkgcol == nil");
    // The colour is cropped to the image's extent so the result stays finite. A missing colour
    // raises above.
    const CIImage background = CIImage::imageWithColor(*color).imageByCroppingToRect(self.extent());
    return jx_imageByCompositingOverBackgroundImage(self, background);
}

// ---- Baking ----------------------------------------------------------------------------------

Rect jx_bakingExtent(const CIImage& self) {
    // Every bake renders this rect, so buffer sizes and render bounds come from the same
    // whole-pixel extent.
    return self.extent().integral();
}

Size jx_bakingSize(const CIImage& self) {
    return jx_bakingExtent(self).size;
}

bool jx_softwareContextSupported() {
    return !JXGestalt::isElCapitanOrGreater();
}

QByteArray jx_bakedDataWithBitmapInfo(const CIImage& self, BitmapInfo bitmapInfo, CIFormat format, int bpc,
                                      int bpp, const ColorSpaceRef& bakingColorSpace,
                                      const std::shared_ptr<CIContext>& processingContext,
                                      QByteArray* destinationData, size_t* pixelsWide, size_t* pixelsHigh,
                                      size_t* bytesPerRow) {
    size_t w = 0, h = 0;
    bakingDimensions(self, w, h);
    // The bytes per pixel are the truncated bpp / 8: 128 gives 16 and 32 gives 4. A non-positive
    // bpp gives 0.
    const size_t bytesPerPixel = bpp > 0 ? size_t(bpp) / 8 : 0;
    size_t rowBytes = 0;
    if (__builtin_mul_overflow(w, bytesPerPixel, &rowBytes))
        raiseInvalidArgument("w * h * bytesPerPixel overflows");
    // The out-parameters are filled before the size check, so a caller sees w, h and rowBytes even
    // when the call then raises for an empty extent.
    if (pixelsWide) *pixelsWide = w;
    if (pixelsHigh) *pixelsHigh = h;
    if (bytesPerRow) *bytesPerRow = rowBytes;
    if (w == 0 || h == 0) raiseInvalidArgument("w == 0 || h == 0");
    // For example, w 1000 and h 500 at 16 bytes per pixel give rowBytes 16000 and a length of
    // 8,000,000.
    const qsizetype length = checkedLength(rowBytes, h);

    // A caller's context is used as given; the layout check below runs only before making a
    // context here.
    std::shared_ptr<CIContext> context = processingContext;
    if (!context) {
        // The layout must be one a bitmap of the target format can hold, as a context made for it
        // would be.
        const int components = bakingColorSpace ? bakingColorSpace->numberOfComponents() : 0;
        // A 16 × 16 probe bitmap with tightly packed rows tests whether the bit depths, component
        // count and bitmap info form a valid layout. An empty result from validate means valid. A
        // null or component-less colour space fails the check.
        const qsizetype probeRow = 16 * qsizetype(bytesPerPixel);
        const bool layoutOK = components > 0 && BitmapImage::validate(16, 16, bpc, bpp, probeRow, components,
                                                                      bitmapInfo, probeRow * 16)
                                                    .isEmpty();
        if (layoutOK) context = makeOwnContext();
        if (!context)
            Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("context == nil"));
    }

    // A destination that is long enough is rendered into in place and returned itself (sharing its
    // memory); otherwise a new zero-filled array of exactly the length.
    const bool inPlace = destinationData && destinationData->size() >= length;
    QByteArray data;
    char* target = nullptr;
    if (inPlace) {
        target = destinationData->data();
    } else {
        data = zeroFilled(length);
        target = data.data();
    }
    const Rect bounds = jx_bakingExtent(self);
    // A failed render is only logged. The caller still gets the buffer: zero-filled when newly
    // made, or holding whatever the destination held before.
    if (!context->render(self, target, qsizetype(rowBytes), bounds, format, bakingColorSpace))
        JXLogError("baking {} failed: {}", vorla::rectDescription(bounds), context->lastError());
    return inPlace ? *destinationData : data;
}

QByteArray jx_bakedDataWithBitmapInfo(const CIImage& self, BitmapInfo bitmapInfo, CIFormat format, int bpc,
                                      int bpp, const ColorSpaceRef& bakingColorSpace,
                                      const std::shared_ptr<CIContext>& processingContext,
                                      QByteArray* destinationData) {
    return jx_bakedDataWithBitmapInfo(self, bitmapInfo, format, bpc, bpp, bakingColorSpace, processingContext,
                                      destinationData, nullptr, nullptr, nullptr);
}

CIImage jx_bakedImageWithBitmapInfo(const CIImage& self, BitmapInfo bitmapInfo, CIFormat format, int bpc,
                                    int bpp, const ColorSpaceRef& bakingColorSpace,
                                    const ColorSpaceRef& outputColorSpace,
                                    const std::shared_ptr<CIContext>& processingContext) {
    size_t w = 0, h = 0, rowBytes = 0;
    // The size is checked here first, so an empty extent raises before any baking. The inner call
    // recomputes the size and returns the same w, h and rowBytes.
    bakingDimensions(self, w, h);
    if (w == 0 || h == 0) raiseInvalidArgument("w == 0 || h == 0");
    const QByteArray data = jx_bakedDataWithBitmapInfo(self, bitmapInfo, format, bpc, bpp, bakingColorSpace,
                                                       processingContext, nullptr, &w, &h, &rowBytes);
    // The pixels are tagged with outputColorSpace without conversion, so an output space that
    // differs from the baking space relabels the baked values. The alpha mode comes from the
    // bitmap info.
    return CIImage::imageWithBitmapData(data, qsizetype(rowBytes), int(w), int(h), format, outputColorSpace,
                                        alphaModeOf(bitmapInfo));
}

CIImage jx_bakedImageWithBitmapInfo(const CIImage& self, BitmapInfo bitmapInfo, CIFormat format, int bpc,
                                    int bpp, const ColorSpaceRef& colorSpace,
                                    const std::shared_ptr<CIContext>& processingContext) {
    return jx_bakedImageWithBitmapInfo(self, bitmapInfo, format, bpc, bpp, colorSpace, colorSpace,
                                       processingContext);
}

CIImage jx_bakedLinearFloatImage(const CIImage& self) {
    return jx_bakedLinearFloatImageWithOptions(self, {});
}

CIImage jx_bakedLinearFloatImageWithOptions(const CIImage& self, const QVariantMap& options) {
    // 32 bits per component and 128 per pixel make four float components, 16 bytes per pixel.
    return bakeFixed(self, 0x2105, vorla::kCIFormatRGBAf, 32, 128, JXGenericLinearRGBColorSpace(),
                     JXGenericLinearRGBColorSpace(), options);
}

CIImage jx_bakedGenericFloatImage(const CIImage& self) {
    return jx_bakedGenericFloatImageWithOptions(self, {});
}

CIImage jx_bakedGenericFloatImageWithOptions(const CIImage& self, const QVariantMap& options) {
    return bakeFixed(self, 0x2105, vorla::kCIFormatRGBAf, 32, 128, JXGenericRGBColorSpace(),
                     JXGenericRGBColorSpace(), options);
}

CIImage jx_baked16bitImage(const CIImage& self) {
    return jx_baked16bitImageWithOptions(self, {});
}

CIImage jx_baked16bitImageWithOptions(const CIImage& self, const QVariantMap& options) {
    // Four 16-bit integer components make 8 bytes per pixel.
    return bakeFixed(self, 0x1005, vorla::kCIFormatRGBA16, 16, 64, JXGenericRGBColorSpace(),
                     JXGenericRGBColorSpace(), options);
}

CIImage jx_baked16bitFloatImageWithOptions(const CIImage& self, const QVariantMap& options) {
    // Four 16-bit float components make 8 bytes per pixel.
    return bakeFixed(self, 0x1105, vorla::kCIFormatRGBAh, 16, 64, JXGenericRGBColorSpace(),
                     JXGenericRGBColorSpace(), options);
}

CIImage jx_baked8bitImage(const CIImage& self) {
    // Four 8-bit components in ARGB order make 4 bytes per pixel. This variant takes no options,
    // so it always makes its own context.
    return bakeFixed(self, 0x2, vorla::kCIFormatARGB8, 8, 32, JXGenericRGBColorSpace(),
                     JXGenericRGBColorSpace(), {});
}

CIImage jx_bakedImageByInterpretingGenericAsLinear(const CIImage& self) {
    // The values are rendered in generic RGB but labelled linear, so they are reinterpreted as
    // linear without any conversion.
    return bakeFixed(self, 0x2105, vorla::kCIFormatRGBAf, 32, 128, JXGenericRGBColorSpace(),
                     JXGenericLinearRGBColorSpace(), {});
}

QByteArray jx_bakedPlaneDataWithBitmapInfo(const CIImage& self, BitmapInfo bitmapInfo, CIFormat format,
                                           int bpc, int bpp, size_t rowByteAlignment,
                                           const ColorSpaceRef& bakingColorSpace,
                                           const std::shared_ptr<CIContext>& processingContext,
                                           unsigned planeIndex, size_t* pixelsWide, size_t* pixelsHigh,
                                           size_t* bytesPerRow) {
    // Plane extraction assumes one byte per channel and four channels per pixel, which is the
    // layout the copy loop below indexes.
    if (bpc != 8 || bpp != 32) raiseInvalidArgument("bpc != 8 || bpp != 32");
    // A 4-byte pixel has channels 0 to 3; a larger index would read beyond each pixel and the buffer.
    if (planeIndex > 3) raiseInvalidArgument("planeIndex > 3");
    size_t w = 0, h = 0, sourceRow = 0;
    const QByteArray source = jx_bakedDataWithBitmapInfo(self, bitmapInfo, format, bpc, bpp, bakingColorSpace,
                                                         processingContext, nullptr, &w, &h, &sourceRow);
    // An alignment of 0 is treated as 1. planeRow rounds w up to a multiple of the alignment; for
    // example, w 10 with alignment 4 gives (10 + 3) / 4 * 4 = 12.
    const size_t alignment = std::max<size_t>(rowByteAlignment, 1);
    size_t planeRow = 0;
    if (__builtin_add_overflow(w, alignment - 1, &planeRow))
        raiseInvalidArgument("w * h * bytesPerPixel overflows");
    planeRow = planeRow / alignment * alignment;
    QByteArray plane = zeroFilled(checkedLength(planeRow, h));
    const auto* in = reinterpret_cast<const uchar*>(source.constData());
    auto* out = reinterpret_cast<uchar*>(plane.data());
    // Each output byte is byte planeIndex of the matching 4-byte source pixel. Rows step by the
    // source's own row length and by the plane's padded row, and the padding bytes stay zero.
    for (size_t y = 0; y < h; ++y) {
        const uchar* s = in + y * sourceRow + planeIndex;
        uchar* d = out + y * planeRow;
        for (size_t x = 0; x < w; ++x)
            d[x] = s[4 * x];
    }
    if (pixelsWide) *pixelsWide = w;
    if (pixelsHigh) *pixelsHigh = h;
    if (bytesPerRow) *bytesPerRow = planeRow;
    return plane;
}

QByteArray jx_bakedPlaneDataWithBitmapInfo(const CIImage& self, BitmapInfo bitmapInfo, CIFormat format,
                                           int bpc, int bpp, const ColorSpaceRef& bakingColorSpace,
                                           const std::shared_ptr<CIContext>& processingContext,
                                           unsigned planeIndex) {
    // An alignment of 1 gives plane rows exactly w bytes long.
    return jx_bakedPlaneDataWithBitmapInfo(self, bitmapInfo, format, bpc, bpp, 1, bakingColorSpace,
                                           processingContext, planeIndex, nullptr, nullptr, nullptr);
}

BitmapImage jx_copyAsBakedFloatImage(const CIImage& self) {
    const Rect e = self.extent();
    // An infinite extent raises, while a non-finite or oversized one returns the empty image
    // without raising.
    if (e.isInfinite()) Exception::raise(QStringLiteral("cannot bake CIImage with infinite extent"));
    if (!vorla::rectIsFinite(e) || e.width() > kMaxBakeSide || e.height() > kMaxBakeSide) return {};
    // The sides are truncated and capped at the int maximum, which is needed because kMaxBakeSide
    // exceeds what an int holds. A side below 1 becomes 0 and is logged below.
    const int w = int(std::min(e.width(), double(std::numeric_limits<int>::max())));
    const int h = int(std::min(e.height(), double(std::numeric_limits<int>::max())));
    if (w <= 0 || h <= 0) {
        JXLogError("cannot bake an image of extent {}", vorla::rectDescription(e));
        return {};
    }
    const std::shared_ptr<CIContext> context = makeOwnContext();
    if (!context) return {};
    // Four 32-bit floats per pixel make 16 bytes, so w 100 gives rows of 1600 bytes.
    const size_t rowBytes = 16 * size_t(w);
    QByteArray data = zeroFilled(checkedLength(rowBytes, size_t(h)));
    // The render rect starts at the floored origin with the truncated sizes, so extent (0.5, 0,
    // 10.7, 5) renders (0, 0, 10, 5).
    if (!context->render(self, data.data(), qsizetype(rowBytes), wholePixelRect(e, w, h),
                         vorla::kCIFormatRGBAf, JXGenericLinearRGBColorSpace())) {
        JXLogError("baking {} failed: {}", vorla::rectDescription(e), context->lastError());
        return {};
    }
    return BitmapImage::create(w, h, 32, 128, qsizetype(rowBytes), JXGenericLinearRGBColorSpace(),
                               BitmapInfo(0x105), data);
}

BitmapImage jx_createCGImage(const CIImage& self) {
    // This uses the engine's default context rather than makeOwnContext, and the returned bitmap
    // supplies the width, height and row length. A null context or a null bitmap gives the empty
    // image.
    const std::shared_ptr<CIContext> context = CIContext::context();
    if (!context) return {};
    const CIContext::Bitmap bitmap =
        context->createBitmap(self, self.extent(), vorla::kCIFormatARGB8, JXGenericRGBColorSpace());
    if (bitmap.isNull()) return {};
    return BitmapImage::create(bitmap.width, bitmap.height, 8, 32, bitmap.bytesPerRow,
                               JXGenericRGBColorSpace(), BitmapInfo(vorla::AlphaInfo::PremultipliedFirst),
                               bitmap.data);
}

std::shared_ptr<BitmapImageRep>
jx_bakedImageRepWithColorSpaceName(const CIImage& self, BitmapImageRep::ColorSpaceName colorSpaceName,
                                   int componentsPerPixel, int bitsPerComponent, bool hasAlpha,
                                   bool floatingPoint) {
    const Rect e = self.extent();
    // An infinite extent raises, and so does a floating-point request without 32-bit components. A
    // non-finite extent, or a side over 1e6, is logged and gives null.
    if (e.isInfinite()) raiseInvalidArgument("CGRectIsInfinite(extent)");
    if (floatingPoint && bitsPerComponent != 32) raiseInvalidArgument("floating && bpc != 32");
    if (!vorla::rectIsFinite(e) || e.width() > 1e6 || e.height() > 1e6) {
        JXLogError("cannot bake an image representation of extent {}", vorla::rectDescription(e));
        return nullptr;
    }
    // The sides are truncated, so a fractional extent drops its last partial pixel.
    const int w = int(e.width()), h = int(e.height());
    std::shared_ptr<BitmapImageRep> rep =
        BitmapImageRep::create(w, h, bitsPerComponent, componentsPerPixel, hasAlpha, false, colorSpaceName,
                               floatingPoint ? quint32(BitmapImageRep::FloatingPoint) : 0u);
    if (!rep) {
        JXLogError("bitmap representation refused: {}x{}, {} components of {} bits", w, h, componentsPerPixel,
                   bitsPerComponent);
        return nullptr;
    }
    const std::shared_ptr<CIContext> context = makeOwnContext();
    if (!context) return nullptr;
    // The image drawn over transparent: premultiplied pixels, in the representation's space.
    std::vector<float> rgba(size_t(w) * size_t(h) * 4);
    // Rows are w × 16 bytes, matching the vector's four floats per pixel.
    if (!context->render(self, rgba.data(), qsizetype(w) * 16, wholePixelRect(e, w, h), vorla::kCIFormatRGBAf,
                         JXGenericLinearRGBColorSpace())) {
        JXLogError("baking {} failed: {}", vorla::rectDescription(e), context->lastError());
        return nullptr;
    }
    // The conversion runs in place on the premultiplied floats, from the render space into the
    // representation's colour space, before any unpremultiplying.
    vorla::ColorConverter::convertPremultipliedRGBA(rgba.data(), qsizetype(w) * h,
                                                    JXGenericLinearRGBColorSpace(), rep->colorSpace());
    // A one-component space takes only channel 0 as gray; any other space writes all three colour
    // channels.
    const bool gray = rep->colorSpace() && rep->colorSpace()->numberOfComponents() == 1;
    // The representation's format decides alpha handling: without the non-premultiplied flag, the
    // samples stay premultiplied.
    const bool premultiplied = (rep->bitmapFormat() & BitmapImageRep::AlphaNonpremultiplied) == 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const float a = p[3];
            std::array<float, 4> colour{p[0], p[1], p[2], a};
            // Colour is divided by alpha only where alpha is positive, so fully transparent pixels
            // keep zero colour instead of dividing by zero. For example, (0.2, 0.1, 0, 0.5)
            // becomes (0.4, 0.2, 0, 0.5).
            if (!premultiplied && a > 0)
                for (int c = 0; c < 3; ++c)
                    colour[size_t(c)] /= a;
            std::array<float, 4> samples{};
            // n counts the samples written: 1 or 3 colour samples, plus alpha when hasAlpha, so
            // RGBA gives 4.
            int n = 0;
            if (gray)
                samples[size_t(n++)] = colour[0];
            else
                for (int c = 0; c < 3; ++c)
                    samples[size_t(n++)] = colour[size_t(c)];
            if (hasAlpha) samples[size_t(n++)] = a;
            rep->setSamplesAt(x, y, samples);
        }
    }
    return rep;
}

std::shared_ptr<BitmapImageRep> jx_bakedGrayImageRep(const CIImage& self) {
    // This bakes 8-bit integer gray with no alpha; the RGB and RGBA variants below differ only in
    // components and alpha.
    return jx_bakedImageRepWithColorSpaceName(self, BitmapImageRep::ColorSpaceName::DeviceWhite, 1, 8, false,
                                              false);
}

std::shared_ptr<BitmapImageRep> jx_bakedRGBImageRep(const CIImage& self) {
    return jx_bakedImageRepWithColorSpaceName(self, BitmapImageRep::ColorSpaceName::DeviceRGB, 3, 8, false,
                                              false);
}

std::shared_ptr<BitmapImageRep> jx_bakedRGBAImageRep(const CIImage& self) {
    return jx_bakedImageRepWithColorSpaceName(self, BitmapImageRep::ColorSpaceName::DeviceRGB, 4, 8, true,
                                              false);
}

vorla::MultiRepImage jx_getNSImage(const CIImage& self) {
    const Rect e = self.extent();
    // A non-finite extent gives a zero size rather than carrying infinities into the image.
    const Size size = vorla::rectIsFinite(e) ? e.size : Size();
    vorla::MultiRepImage image(size);
    // The lambda captures self by value, so jx_createCGImage can run after this call returns,
    // working from the captured image.
    image.addLazyRepresentation([self] { return jx_createCGImage(self); }, size);
    return image;
}

CIImage jx_imageFromCGLContext(vorla::engine::GLContext* context, const ColorSpaceRef& colorSpace) {
    // A null context, or one that cannot be made current, gives the null image. A zero-size
    // framebuffer or a failed allocation throws instead.
    if (!context) return CIImage();
    const vorla::engine::FramebufferReadback readback(*context);
    if (!readback.isCurrent()) {
        JXLogWarning("no image of an OpenGL context that cannot be made current");
        return CIImage();
    }
    const int width = readback.width();
    const int height = readback.height();
    if (width == 0 || height == 0) throw Exception(QStringLiteral("Invalid GL context (size = 0)"), QString());
    // Four bytes per pixel in tightly packed rows, so 800 × 600 needs 1,920,000 bytes.
    const qsizetype rowBytes = qsizetype(width) * 4;
    QByteArray bytes;
    try {
        bytes = QByteArray(rowBytes * height, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        throw Exception(QStringLiteral("Bitmap data not allocated"), QString());
    }
    // A size mismatch is reported the same way as a failed allocation.
    if (bytes.size() != rowBytes * height) throw Exception(QStringLiteral("Bitmap data not allocated"), QString());
    // A read OpenGL refuses leaves transparent black.
    readback.read(reinterpret_cast<uchar*>(bytes.data()), vorla::engine::FramebufferReadback::ByteOrder::ARGB, true);
    return CIImage::imageWithBitmapData(bytes, rowBytes, width, height, vorla::kCIFormatARGB8, colorSpace,
                                        vorla::CIAlphaMode::Premultiplied);
}

// ---- Colour probes ----------------------------------------------------------------------------

void jx_getColorComps(const CIImage& self, std::array<double, 4>& comps, const Point& point,
                      double blurRadius, const QVariantMap& options) {
    // The components are zeroed first, so every early return leaves transparent black.
    comps = {0, 0, 0, 0};
    // With a positive radius, the probe reads the blurred image and so averages around the point;
    // the blur's crop keeps the extent unchanged.
    const CIImage probed = blurRadius > 0 ? jx_blurredImageWithRadius(self, float(blurRadius)) : self;
    const Rect extent = probed.extent();
    // A null or infinite image, or a point outside the extent, returns the zeros without
    // rendering.
    if (probed.isNull() || extent.isInfinite() || !extent.contains(point)) return;
    std::shared_ptr<CIContext> context = contextFromOptions(options);
    if (!context) context = makeOwnContext();
    if (!context) return;
    float pixel[4] = {0, 0, 0, 0};
    // Moving the image by -point puts the probed pixel at the origin, so a render of (0, 0, 1, 1)
    // reads it. A row length of 16 is exactly one float pixel.
    const CIImage moved = probed.imageByApplyingTransform(AffineTransform::translation(-point.x, -point.y));
    if (!context->render(moved, pixel, 16, Rect(0, 0, 1, 1), vorla::kCIFormatRGBAf,
                         JXGenericLinearRGBColorSpace())) {
        JXLogError("probing ({}, {}) failed: {}", point.x, point.y, context->lastError());
        return;
    }
    // The rendered colour is premultiplied, and dividing by a positive alpha gives straight
    // colour. For example, (0.25, 0, 0, 0.5) becomes (0.5, 0, 0, 0.5), while zero alpha keeps the
    // zeros.
    if (pixel[3] > 0)
        for (int c = 0; c < 3; ++c)
            pixel[c] /= pixel[3];
    comps = {pixel[0], pixel[1], pixel[2], pixel[3]};
}

CIColor jx_colorAtPoint(const CIImage& self, const Point& point, double blurRadius,
                        const QVariantMap& options) {
    std::array<double, 4> c{};
    jx_getColorComps(self, c, point, blurRadius, options);
    return CIColor(c[0], c[1], c[2], c[3]);
}

static void areaReductionComps(const CIImage& self, const QString& filter, std::array<double, 4>& comps) {
    // The reduction filter spans the whole extent, and its result is probed at (0, 0) with no blur
    // and without a caller's context.
    const CIImage reduced = applyFilter(
        self, filter, {{QStringLiteral("inputExtent"), value(CIVector::vectorWithRect(self.extent()))}});
    jx_getColorComps(reduced, comps, Point(0, 0), 0);
}

void jx_getMaximumColorComps(const CIImage& self, std::array<double, 4>& comps) {
    areaReductionComps(self, QStringLiteral("CIAreaMaximum"), comps);
}

void jx_getMinimumColorComps(const CIImage& self, std::array<double, 4>& comps) {
    areaReductionComps(self, QStringLiteral("CIAreaMinimum"), comps);
}

// ---- Associated objects ---------------------------------------------------------------------------

namespace {

// Images that carry attachments, by identity, with a weak reference to their graph node: once the
// node has gone, the image's attachments are released.
struct AttachedImages {
    // Guards images. It is held only while sweeping and inserting, and it is released before any
    // attachments are removed.
    std::mutex lock;
    // Keyed by image identity; an expired entry means that image's graph node is gone.
    std::unordered_map<quint64, std::weak_ptr<const vorla::engine::ImageNode>> images;
};

AttachedImages& attachedImages() {
    // The registry is never deleted, so no destructor runs for it at process exit.
    static AttachedImages* registry = new AttachedImages; // lives to the end of the process
    return *registry;
}

// User-space addresses never have the top bit set, so these tokens never name a real object; the
// identities are never reused, so a later image never inherits an earlier one's attachments.
const void* ownerToken(quint64 identity) {
    // The identity fills the low bits and the top bit is set. For example, with 64-bit pointers,
    // identity 5 becomes 0x8000000000000005.
    return reinterpret_cast<const void*>(uintptr_t(identity) | (uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1)));
}

} // namespace

namespace vorla::detail {

const void* imageAttachmentOwner(const CIImage& image, bool registerImage) {
    const quint64 identity = image.identity();
    // Identity 0 gives no owner, so such an image carries no attachments and unsetting does
    // nothing.
    if (identity == 0) return nullptr;
    // Only registration sweeps: each entry whose node has expired is erased and its identity
    // remembered. The current image's node is then stored, replacing any earlier entry for the
    // same identity.
    if (registerImage) {
        std::vector<quint64> gone;
        {
            AttachedImages& registry = attachedImages();
            std::lock_guard guard(registry.lock);
            for (auto it = registry.images.begin(); it != registry.images.end();) {
                if (it->second.expired()) {
                    gone.push_back(it->first);
                    it = registry.images.erase(it);
                } else {
                    ++it;
                }
            }
            registry.images[identity] = image.node();
        }
        // Released outside the lock: the objects' destructors may attach again.
        for (quint64 id : gone)
            AssociatedObjects::removeAll(ownerToken(id));
    }
    // A lookup without registering returns the same token, so it reaches attachments made when the
    // image was registered.
    return ownerToken(identity);
}

} // namespace vorla::detail

void jx_unsetAssociatedObjectForKey(const CIImage& self, const QString& key) {
    // Passing false keeps removal from registering the image or running a sweep.
    if (const void* owner = vorla::detail::imageAttachmentOwner(self, false))
        vorla::AssociatedObjects::remove(owner, key);
}
