/*
 * Turns multi-representation images into bitmaps, encoded data and derived images. Size and bitmap
 * queries pass through to the image or to JXImageTool. Tinting, fading and encoding draw into a
 * private Canvas: a bitmap representation plus a drawing context that writes straight into its
 * memory. Callers test only the Canvas rep, and drop its context before the bitmap is read,
 * encoded or given to a new image. PNG and JPEG output go through straightPixels, which undoes
 * premultiplication first.
 */
#include "NSImage+JXBase.h"

#include "JXImageTool.h"
#include "NSBitmapImageRep+JXBase.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelData.h"

#include <algorithm>
#include <cmath>

using namespace vorla;

std::shared_ptr<MultiRepImage::Representation> jx_biggestRepresentation(const MultiRepImage& self) {
    return self.biggestRepresentation();
}

bool jx_isBitmap(const MultiRepImage& self) {
    return self.isBitmap();
}
int jx_pixelsWide(const MultiRepImage& self) {
    return self.pixelsWide();
}
int jx_pixelsHigh(const MultiRepImage& self) {
    return self.pixelsHigh();
}
Size jx_pixelsSize(const MultiRepImage& self) {
    return Size(self.pixelsWide(), self.pixelsHigh());
}

std::shared_ptr<BitmapImageRep> jxGetBitmapRepOfSize(const MultiRepImage& self, Size size, int operation) {
    auto rep = JXImageTool::drawnRGBA(self, self.size(), size, operation, BitmapImageRep::AlphaFirst);
    if (!rep) return nullptr;
    // Premultiplied R, G, B, A become premultiplied A, R, G, B; a transparent pixel gets alpha 255.
    uchar* data = rep->bitmapData();
    // Covers every byte of every row, row padding included, so padding is shuffled in fours too;
    // the i + 3 < total test stops before a trailing partial group.
    const qsizetype total = rep->bytesPerRow() * rep->pixelsHigh();
    for (qsizetype i = 0; i + 3 < total; i += 4) {
        uchar* p = data + i;
        const uchar r = p[0], g = p[1], b = p[2], a = p[3];
        // Example: premultiplied (64, 32, 16, 128) becomes (128, 64, 32, 16), and an untouched (0,
        // 0, 0, 0) becomes (255, 0, 0, 0).
        p[0] = a == 0 ? 255 : a;
        p[1] = r;
        p[2] = g;
        p[3] = b;
    }
    return rep;
}

std::shared_ptr<BitmapImageRep> jxGetBitmapRep(const MultiRepImage& self) {
    // The target is the image's pixel size, not its point size, so no resampling happens beyond
    // what drawing itself needs.
    return jxGetBitmapRepOfSize(self, self.pixelsSize(), JXImageTool::Stretch);
}

CIImage jxGetCIImage(const MultiRepImage& self) {
    auto rep = jxGetBitmapRep(self);
    if (!rep) return CIImage();
    return jx_getCIImageByCopying(rep, true);
}

std::shared_ptr<MultiRepImage> jx_thumbnailWithMaxSize(const MultiRepImage& self, unsigned maxSize) {
    return JXImageTool::imageFromImage(self, maxSize);
}

namespace {

// A bitmap of w x h pixels, 8-bit premultiplied R, G, B, A, with a context over it.
struct Canvas {
    // Declared before context so that, by reverse destruction order, the context writing into this
    // rep's bitmapData() is destroyed first.
    std::shared_ptr<BitmapImageRep> rep;
    std::unique_ptr<BitmapContext> context;
};

Canvas makeCanvas(int width, int height, quint32 repFormat, BitmapInfo info) {
    Canvas canvas;
    if (width <= 0 || height <= 0) return canvas;
    canvas.rep = BitmapImageRep::create(width, height, 8, 4, true, false,
                                        BitmapImageRep::ColorSpaceName::CalibratedRGB, repFormat);
    if (!canvas.rep) return canvas;
    canvas.context = BitmapContext::create(canvas.rep->bitmapData(), width, height, 8,
                                           canvas.rep->bytesPerRow(), canvas.rep->colorSpace(), info);
    // Dropping the rep here keeps the rule that a non-null rep always comes with a context.
    if (!canvas.context) canvas.rep.reset();
    return canvas;
}

// The image drawn at its size into a premultiplied R, G, B, A bitmap of that many pixels.
Canvas drawAtSize(const MultiRepImage& self) {
    const Size size = self.size();
    Canvas canvas = makeCanvas(JXImageTool::wholePixels(size.width), JXImageTool::wholePixels(size.height), 0,
                               BitmapInfo(AlphaInfo::PremultipliedLast));
    if (!canvas.rep) return canvas;
    const BitmapImage pixels = self.bitmapImage();
    // A null bitmap still returns the Canvas, so callers produce a blank result of the right size
    // instead of failing.
    if (!pixels.isNull()) canvas.context->drawImage(Rect(0, 0, size.width, size.height), pixels);
    return canvas;
}

// Straight 8-bit samples of a premultiplied R, G, B, A bitmap, with or without alpha.
imageio::PixelData straightPixels(const BitmapImageRep& rep, bool keepAlpha) {
    const int channels = keepAlpha ? 4 : 3;
    imageio::PixelData pixels = imageio::PixelData::allocate(rep.pixelsWide(), rep.pixelsHigh(), channels,
                                                             imageio::SampleType::UInt8);
    if (pixels.isNull()) return pixels;
    pixels.colorSpace = rep.colorSpace();
    for (int y = 0; y < rep.pixelsHigh(); ++y) {
        const uchar* in = rep.bitmapData() + qsizetype(y) * rep.bytesPerRow();
        uchar* out = pixels.mutableRow(y);
        for (int x = 0; x < rep.pixelsWide(); ++x) {
            const uchar* p = in + qsizetype(x) * 4;
            const unsigned a = p[3];
            for (int c = 0; c < 3; ++c)
                out[c] = a == 0 ? 0 : uchar(std::min(255u, (unsigned(p[c]) * 255 + a / 2) / a));
            if (keepAlpha) out[3] = uchar(a);
            out += channels;
        }
    }
    return pixels;
}

} // namespace

std::shared_ptr<MultiRepImage> jx_tintedImageWithColor(const MultiRepImage& self, const Color& color) {
    Canvas canvas = drawAtSize(self);
    auto result = std::make_shared<MultiRepImage>(self.size());
    if (!canvas.rep) return result;
    canvas.context->setFillColor(color);
    // Source-atop paints the colour only where the drawn image already has coverage and keeps its
    // alpha, so transparent areas stay transparent.
    canvas.context->setBlendMode(BitmapContext::BlendMode::SourceAtop);
    canvas.context->fillRect(Rect(0, 0, self.size().width, self.size().height));
    canvas.context.reset();
    result->addRepresentation(canvas.rep);
    return result;
}

QByteArray jx_PNGRepresentation(const MultiRepImage& self) {
    Canvas canvas = drawAtSize(self);
    if (!canvas.rep) return QByteArray();
    canvas.context.reset();
    const imageio::PixelData pixels = straightPixels(*canvas.rep, true);
    if (pixels.isNull()) return QByteArray();
    return imageio::ImageDestination::encode(pixels, QStringLiteral("public.png"), {});
}

QByteArray jx_JPEGRepresentationWithCompressedFactor(const MultiRepImage& self, float factor) {
    Canvas canvas = drawAtSize(self);
    if (!canvas.rep) return QByteArray();
    canvas.context.reset();
    // JPEG has no alpha, so only three channels are kept; fully transparent pixels come out black
    // because straightPixels writes 0 for them.
    const imageio::PixelData pixels = straightPixels(*canvas.rep, false);
    if (pixels.isNull()) return QByteArray();
    QVariantMap properties;
    // Only exactly 0 omits the key and leaves the encoder's default; any other factor is passed on
    // unclamped.
    if (factor != 0.0f) properties.insert(imageio::keys::LossyCompressionQuality, double(factor));
    return imageio::ImageDestination::encode(pixels, QStringLiteral("public.jpeg"), properties);
}

std::shared_ptr<MultiRepImage> jx_imageWithFraction(const MultiRepImage& self, double fraction,
                                                    double scale) {
    const Size size = self.size();
    auto result = std::make_shared<MultiRepImage>(size);
    // Pixel size is point size times scale: a 100 x 50 image at scale 2 gets a 200 x 100 bitmap.
    Canvas canvas = makeCanvas(JXImageTool::wholePixels(size.width * scale), JXImageTool::wholePixels(size.height * scale),
                               BitmapImageRep::AlphaFirst, BitmapInfo(AlphaInfo::PremultipliedFirst));
    if (!canvas.rep) return result;
    canvas.rep->setColorSpace(ColorSpace::genericRGB());
    // Giving the rep the receiver's point size makes the extra pixels read as higher resolution,
    // not as a larger image.
    canvas.rep->setSize(size);
    const BitmapImage pixels = self.bitmapImage();
    if (!pixels.isNull()) {
        canvas.context->saveGState();
        canvas.context->scaleCTM(scale, scale);
        canvas.context->setBlendMode(BitmapContext::BlendMode::Normal);
        // The fraction scales the opacity of the draw; 0.5 puts the image at half strength over
        // the transparent bitmap.
        canvas.context->setAlpha(fraction);
        canvas.context->drawImage(Rect(0, 0, size.width, size.height), pixels);
        canvas.context->restoreGState();
    }
    canvas.context.reset();
    result->addRepresentation(canvas.rep);
    return result;
}
