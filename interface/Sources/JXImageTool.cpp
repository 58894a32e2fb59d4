/*
 * Resamples images by drawing their biggest representation into a fresh 8-bit bitmap through a
 * graphics context, then reordering the premultiplied R, G, B, A bytes into straight A, R, G, B.
 * drawnRGBA does the allocation, the clearing and the scaled, centred drawing, with scaleFactors
 * and wholePixels supplying the scale and the pixel size. The repFromImage, repFromRep and
 * imageFromImage forms only choose the destination size and operation before calling it.
 * bwRepFromRep stands apart: it reads an existing RGB bitmap directly and writes one grey byte per
 * pixel.
 */
#include "JXImageTool.h"

#include "platform/core/Exception.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"

#include <algorithm>
#include <cmath>

using namespace vorla;

namespace {

[[noreturn]] void raiseNoRepresentation() {
    throw Exception(QStringLiteral("Could not find best representation"), QString());
}

} // namespace

int JXImageTool::wholePixels(double side) {
    // The negated comparison also sends NaN to 0; 2.9 becomes 2 and 0.5 becomes 0.
    if (!(side >= 1.0) || side > 1e9) return 0;
    return int(side);
}

Size JXImageTool::scaleFactors(Size source, Size dst, int operation) {
    const double sw = source.width, sh = source.height, dw = dst.width, dh = dst.height;
    // Aspect ratios are compared in float. For a 200 x 100 source and a 100 x 100 destination the
    // source is wider, so fill scales by height (1, giving 200 x 100, cropped at the sides) and
    // fit scales by width (0.5, giving 100 x 50).
    const bool sourceIsWider = float(sw) / float(sh) > float(dw) / float(dh);
    switch (operation) {
    case AspectFill: {
        const double s = sourceIsWider ? dh / sh : dw / sw;
        return Size(s, s);
    }
    case AspectFit: {
        const double s = sourceIsWider ? dw / sw : dh / sh;
        return Size(s, s);
    }
    default:
        return Size(dw / sw, dh / sh);
    }
}

std::shared_ptr<BitmapImageRep> JXImageTool::drawnRGBA(const MultiRepImage& image, Size sourceSize,
                                                       Size dstSize, int operation, quint32 format) {
    const auto representation = image.biggestRepresentation();
    if (!representation) raiseNoRepresentation();
    const int width = wholePixels(dstSize.width);
    const int height = wholePixels(dstSize.height);
    if (width <= 0 || height <= 0) return nullptr;
    // Rows are padded to a multiple of 16 bytes: a width of 3 needs 12 bytes and gets 16.
    const qsizetype rowBytes = (qsizetype(width) * 4 + 15) / 16 * 16;
    auto rep = BitmapImageRep::create(width, height, 8, 4, true, false,
                                      BitmapImageRep::ColorSpaceName::CalibratedRGB, format, rowBytes, 32);
    if (!rep) return nullptr;
    auto context = BitmapContext::create(rep->bitmapData(), width, height, 8, rowBytes, rep->colorSpace(),
                                         BitmapInfo(AlphaInfo::PremultipliedLast));
    if (!context) return nullptr;
    context->setInterpolationQuality(BitmapContext::InterpolationQuality::High);
    // Copy mode makes the transparent fill replace whatever the new bitmap holds; normal blending
    // is then restored so that the image is composited over it.
    context->setBlendMode(BitmapContext::BlendMode::Copy);
    context->setFillColor(Color::rgb(0, 0, 0, 0));
    context->fillRect(Rect(0, 0, width, height));
    context->setBlendMode(BitmapContext::BlendMode::Normal);

    const double sw = sourceSize.width, sh = sourceSize.height;
    // A source without area has nothing to draw: the bitmap stays transparent.
    if (sw > 0 && sh > 0) {
        const Size scale = scaleFactors(sourceSize, dstSize, operation);
        const double sx = scale.width, sy = scale.height;
        // A non-positive, infinite or NaN scale draws nothing and leaves the bitmap transparent.
        if (std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0) {
            // The offset is applied after scaling, so it is expressed in source units: fitting 200
            // x 100 into 100 x 100 gives sx = 0.5 and ty = (100 - 50) / 2 / 0.5 = 50, which lands
            // 25 pixels down.
            const double tx = (dstSize.width - sw * sx) / 2 / sx;
            const double ty = (dstSize.height - sh * sy) / 2 / sy;
            context->scaleCTM(sx, sy);
            context->translateCTM(tx, ty);
            const BitmapImage pixels = representation->image();
            if (!pixels.isNull()) context->drawImage(Rect(0, 0, sw, sh), pixels);
        }
    }
    return rep;
}

std::shared_ptr<BitmapImageRep> JXImageTool::repFromImage(const MultiRepImage& image, Size dstSize,
                                                          int operation) {
    auto rep = drawnRGBA(image, image.size(), dstSize, operation,
                         BitmapImageRep::AlphaFirst | BitmapImageRep::AlphaNonpremultiplied);
    if (!rep) return nullptr;
    // Premultiplied R, G, B, A become straight A, R, G, B.
    uchar* data = rep->bitmapData();
    const qsizetype total = rep->bytesPerRow() * rep->pixelsHigh();
    // bytesPerRow is a multiple of 16, so stepping by 4 visits every pixel, row padding included.
    // Dividing by alpha undoes premultiplication: R = 64 with A = 128 becomes 64 x 255 / 128 =
    // 127. A zero alpha divides by 255 and leaves the colour values as they are, and results above
    // 255 are capped.
    for (qsizetype i = 0; i + 3 < total; i += 4) {
        uchar* p = data + i;
        const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
        const unsigned d = a == 0 ? 255 : a;
        p[0] = uchar(a);
        p[1] = uchar(std::min(255u, r * 255 / d));
        p[2] = uchar(std::min(255u, g * 255 / d));
        p[3] = uchar(std::min(255u, b * 255 / d));
    }
    return rep;
}

std::shared_ptr<BitmapImageRep> JXImageTool::repFromImage(const MultiRepImage& image) {
    const Size size = image.isBitmap() ? image.pixelsSize() : image.size();
    return repFromImage(image, size, Stretch);
}

Size JXImageTool::sizeFittingMaxSize(Size pixelSize, unsigned maxSize) {
    const double w = pixelSize.width, h = pixelSize.height;
    // Only a side strictly above maxSize triggers scaling. The longer side then becomes maxSize
    // and the other keeps the ratio, computed in float, so 4000 x 3000 with a limit of 1000 gives
    // 1000 x 750.
    if (w > maxSize || h > maxSize) {
        const float m = float(std::max(w, h));
        const float M = float(maxSize);
        return Size(float(w) / m * M, float(h) / m * M);
    }
    return pixelSize;
}

std::shared_ptr<BitmapImageRep> JXImageTool::repFromImage(const MultiRepImage& image, unsigned maxSize) {
    return repFromImage(image, sizeFittingMaxSize(image.pixelsSize(), maxSize), Stretch);
}

namespace {
MultiRepImage wrapRep(const std::shared_ptr<BitmapImageRep>& rep) {
    VORLA_REQUIRE_ARGUMENT(rep != nullptr);
    // The wrapping image's size equals the bitmap's pixel size, so the repFromRep forms draw one
    // source point per pixel.
    MultiRepImage image(rep->pixelsSize());
    image.addRepresentation(rep);
    return image;
}
} // namespace

std::shared_ptr<BitmapImageRep> JXImageTool::repFromRep(const std::shared_ptr<BitmapImageRep>& rep) {
    return repFromImage(wrapRep(rep));
}

std::shared_ptr<BitmapImageRep> JXImageTool::repFromRep(const std::shared_ptr<BitmapImageRep>& rep,
                                                        unsigned maxSize) {
    return repFromImage(wrapRep(rep), maxSize);
}

std::shared_ptr<BitmapImageRep> JXImageTool::repFromRep(const std::shared_ptr<BitmapImageRep>& rep,
                                                        Size dstSize) {
    return repFromImage(wrapRep(rep), dstSize, Stretch);
}

std::shared_ptr<MultiRepImage> JXImageTool::imageFromImage(const MultiRepImage& image, Size dstSize,
                                                           int operation) {
    auto rep = repFromImage(image, dstSize, operation);
    // The image takes dstSize even when no bitmap could be made; it then has no representations.
    auto result = std::make_shared<MultiRepImage>(dstSize);
    if (rep) result->addRepresentation(rep);
    return result;
}

std::shared_ptr<MultiRepImage> JXImageTool::imageFromImage(const MultiRepImage& image, unsigned maxSize) {
    auto rep = repFromImage(image, maxSize);
    // Without a bitmap the result is an image of empty size with no representations.
    auto result = std::make_shared<MultiRepImage>(rep ? rep->pixelsSize() : Size());
    if (rep) result->addRepresentation(rep);
    return result;
}

std::shared_ptr<BitmapImageRep> JXImageTool::bwRepFromRep(const BitmapImageRep& rep) {
    const int width = rep.pixelsWide();
    const int height = rep.pixelsHigh();
    const bool alphaFirst = (rep.bitmapFormat() & BitmapImageRep::AlphaFirst) != 0;
    const bool isFloat = (rep.bitmapFormat() & BitmapImageRep::FloatingPoint) != 0;
    const bool premultiplied = (rep.bitmapFormat() & BitmapImageRep::AlphaNonpremultiplied) == 0;
    const bool rgb = rep.colorSpaceName() == BitmapImageRep::ColorSpaceName::CalibratedRGB ||
                     rep.colorSpaceName() == BitmapImageRep::ColorSpaceName::DeviceRGB;
    // Only two layouts pass: meshed 8-bit samples in 32-bit pixels, or premultiplied 32-bit floats
    // in 128-bit pixels. Planar data, non-RGB colour spaces, fewer than three samples and missing
    // data are refused.
    const bool bytes32 = !isFloat && rep.bitsPerSample() == 8 && rep.bitsPerPixel() == 32;
    const bool floats128 = isFloat && rep.bitsPerPixel() == 128 && premultiplied;
    if (rep.isPlanar() || !rgb || rep.samplesPerPixel() < 3 || !(bytes32 || floats128) || !rep.bitmapData())
        throw Exception(QStringLiteral("Unsupported format"), QString());

    auto grey = BitmapImageRep::create(width, height, 8, 1, false, false,
                                       BitmapImageRep::ColorSpaceName::CalibratedWhite, 0, width, 8);
    if (!grey) return nullptr;
    // An alpha-first bitmap with alpha keeps its colour one sample later, so reading starts at
    // offset 1.
    const int colour = alphaFirst && rep.hasAlpha() ? 1 : 0;
    const int samples = rep.samplesPerPixel();
    uchar* out = grey->bitmapData();
    const uchar* in = rep.bitmapData();
    for (int y = 0; y < height; ++y) {
        const uchar* row = in + qsizetype(y) * rep.bytesPerRow();
        uchar* dst = out + qsizetype(y) * grey->bytesPerRow();
        if (bytes32) {
            for (int x = 0; x < width; ++x) {
                const uchar* p = row + qsizetype(x) * 4 + colour;
                // The weights add up to 100: bytes 200, 100, 50 give (6000 + 5900 + 550) / 100 =
                // 124.
                dst[x] = uchar((30 * unsigned(p[0]) + 59 * unsigned(p[1]) + 11 * unsigned(p[2])) / 100);
            }
        } else {
            // Rows advance by the bitmap's bytes per row (padded rows stay aligned), and values outside
            // 0..1 (high dynamic range, or negative) are clamped instead of wrapping around.
            const float* f = reinterpret_cast<const float*>(row);
            for (int x = 0; x < width; ++x) {
                // Float pixels are stepped by the sample count, and white (1, 1, 1) gives 100 x
                // 255 / 100 = 255.
                const float* p = f + qsizetype(x) * samples + colour;
                const float sum = 30.0f * p[0] + 59.0f * p[1] + 11.0f * p[2];
                const double value = double(sum) * 255.0 / 100.0;
                dst[x] = std::isnan(value) ? uchar(0) : uchar(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return grey;
}
