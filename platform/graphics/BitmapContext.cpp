/*
 * Implements a drawing context that paints with QPainter into a pixel buffer the caller supplies
 * or the context allocates. create checks the layout, then either wraps the memory in a QImage
 * that QPainter writes in place, or decodes it through a PixelCodec into a premultiplied float
 * canvas. Every drawing call goes through paint. paint builds a QPainter from the current graphics
 * state and runs the drawing; for the float canvas it then encodes the touched rectangle back into
 * memory, so the buffer is current after each call. saveGState and restoreGState copy the graphics
 * state as a whole value, and the clip is stored already mapped into device pixels.
 */
#include "platform/graphics/BitmapContext.h"

#include "platform/graphics/ColorConverter.h"
#include "platform/graphics/PixelCodec.h"

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <optional>

namespace vorla {

namespace {

// Passes a, b, c, d, tx, ty in QTransform's m11, m12, m21, m22, dx, dy order.
QTransform toQTransform(const AffineTransform& t) {
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

QPainter::CompositionMode compositionMode(BitmapContext::BlendMode mode) {
    using B = BitmapContext::BlendMode;
    switch (mode) {
    case B::Normal:
        return QPainter::CompositionMode_SourceOver;
    case B::Copy:
        return QPainter::CompositionMode_Source;
    case B::Clear:
        return QPainter::CompositionMode_Clear;
    case B::Multiply:
        return QPainter::CompositionMode_Multiply;
    case B::Screen:
        return QPainter::CompositionMode_Screen;
    case B::Darken:
        return QPainter::CompositionMode_Darken;
    case B::Lighten:
        return QPainter::CompositionMode_Lighten;
    case B::Difference:
        return QPainter::CompositionMode_Difference;
    case B::SourceIn:
        return QPainter::CompositionMode_SourceIn;
    case B::SourceOut:
        return QPainter::CompositionMode_SourceOut;
    case B::SourceAtop:
        return QPainter::CompositionMode_SourceAtop;
    case B::DestinationOver:
        return QPainter::CompositionMode_DestinationOver;
    case B::DestinationIn:
        return QPainter::CompositionMode_DestinationIn;
    case B::DestinationOut:
        return QPainter::CompositionMode_DestinationOut;
    case B::PlusLighter:
        return QPainter::CompositionMode_Plus;
    }
    // Reached only for a value outside the enumerators, which then draws as source over.
    return QPainter::CompositionMode_SourceOver;
}

} // namespace

// Holds the layout, the memory and the drawing state. memory points either into ownMemory or into
// the caller's buffer, and canvas is the only surface QPainter ever paints on.
struct BitmapContext::Private {
    int width = 0, height = 0, bpc = 0, bpp = 0;
    qsizetype bytesPerRow = 0;
    BitmapInfo info;
    ColorSpaceRef colorSpace;
    int colorComponents = 0;
    QByteArray ownMemory;
    uchar* memory = nullptr;
    QImage canvas; // over `memory` when direct, else a float canvas written back after each operation
    bool direct = false;
    // Engaged only when direct is false; it converts rows between the memory's layout and the
    // canvas's premultiplied float RGBA.
    std::optional<PixelCodec> codec;

    // The unit that saveGState copies whole; an empty clip means nothing is clipped.
    struct State {
        AffineTransform ctm;
        std::optional<QPainterPath> clip; // in device pixels, y down
        Color fill = Color::rgb(0, 0, 0, 1);
        Color stroke = Color::rgb(0, 0, 0, 1);
        double lineWidth = 1.0;
        BlendMode blend = BlendMode::Normal;
        double alpha = 1.0;
        InterpolationQuality quality = InterpolationQuality::Default;
        bool antialias = true;
    };
    State state;
    std::vector<State> stack;

    // User space (y up) to device pixels (y down, top row first).
    AffineTransform deviceFromUser() const {
        // Runs the CTM first, then flips y about the bitmap height. With height 100 and an
        // identity CTM, user (10, 0) lands on device (10, 100), the bottom edge, and user (0, 100)
        // on device (0, 0), the top-left corner.
        return state.ctm.concat(AffineTransform(1, 0, 0, -1, 0, height));
    }

    // A colour in the context's encoding, for QPainter.
    QColor qcolor(const Color& color) const {
        // An alpha-only context has no colour space, so only the alpha of the colour counts and
        // the colour channels are zero.
        if (!colorSpace) return QColor::fromRgbF(0, 0, 0, float(std::clamp(color.alpha(), 0.0, 1.0)));
        const Color c = color.convertedTo(colorSpace);
        return QColor::fromRgbF(float(c.red()), float(c.green()), float(c.blue()),
                                float(std::clamp(c.alpha(), 0.0, 1.0)));
    }

    void writeBack(const QRect& area) {
        // A direct canvas already shares the memory, so there is nothing to copy.
        if (direct) return;
        const QRect r = area.intersected(QRect(0, 0, width, height));
        if (r.isEmpty()) return;
        // create rejects 1-bit layouts, so every pixel here spans whole bytes and left *
        // pixelBytes is an exact byte offset.
        const int pixelBytes = bpp / 8;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // The float canvas has four floats per pixel, so the row slice starts 4 * left floats
            // in.
            const auto* src = reinterpret_cast<const float*>(canvas.constScanLine(y)) + 4 * r.left();
            codec->writeRow(src, r.width(), memory + y * bytesPerRow + qsizetype(r.left()) * pixelBytes);
        }
    }
};

BitmapContext::BitmapContext(std::unique_ptr<Private> d) : d_(std::move(d)) {}
BitmapContext::~BitmapContext() = default;

std::unique_ptr<BitmapContext> BitmapContext::create(int width, int height, int bpc, qsizetype bytesPerRow,
                                                     ColorSpaceRef colorSpace, BitmapInfo info) {
    return create(nullptr, width, height, bpc, bytesPerRow, std::move(colorSpace), info);
}

std::unique_ptr<BitmapContext> BitmapContext::create(void* data, int width, int height, int bpc,
                                                     qsizetype bytesPerRow, ColorSpaceRef colorSpace,
                                                     BitmapInfo info) {
    // Alpha-only layouts need no colour space and count one component; any other layout needs a
    // space whose components, plus one for an extra channel, make up the pixel.
    const bool alphaOnly = info.alphaInfo() == AlphaInfo::Only;
    if (!colorSpace && !alphaOnly) return nullptr;
    // 1-bit layouts are refused because writeBack addresses pixels by whole bytes.
    if (bpc == 1 || width <= 0 || height <= 0) return nullptr;
    const int cc = alphaOnly ? 0 : colorSpace->numberOfComponents();
    const int components = alphaOnly ? 1 : cc + (info.hasExtraChannel() ? 1 : 0);
    const int bpp = components * bpc;
    // Row length rounded up to bytes; for example, width 10 at 24 bits per pixel gives (240 + 7) /
    // 8 = 30 bytes.
    const qsizetype packed = (qint64(width) * bpp + 7) / 8;
    if (bytesPerRow == 0) bytesPerRow = packed;
    // The division guard keeps bytesPerRow * height, used below and in validate, from overflowing.
    if (bytesPerRow < packed || bytesPerRow > std::numeric_limits<qsizetype>::max() / height) return nullptr;
    if (!BitmapImage::validate(width, height, bpc, bpp, bytesPerRow, cc, info, bytesPerRow * height)
             .isEmpty())
        return nullptr;

    auto d = std::make_unique<Private>();
    d->width = width;
    d->height = height;
    d->bpc = bpc;
    d->bpp = bpp;
    d->bytesPerRow = bytesPerRow;
    d->info = info;
    d->colorSpace = std::move(colorSpace);
    d->colorComponents = cc;
    if (data) {
        d->memory = static_cast<uchar*>(data);
    } else {
        d->ownMemory = QByteArray(bytesPerRow * height, '\0');
        // Treats an allocation that did not come back at the full size as failure.
        if (d->ownMemory.size() != bytesPerRow * height) return nullptr;
        d->memory = reinterpret_cast<uchar*>(d->ownMemory.data());
    }
    const PixelCodec::Layout layout{bpc, bpp, cc, info, false};
    const QImage::Format format = PixelCodec::matchingQImageFormat(layout);
    // Direct painting is used only when both the buffer start and the row stride are multiples of
    // 4, as QImage expects for memory it wraps.
    const bool aligned = (reinterpret_cast<quintptr>(d->memory) % 4) == 0 && bytesPerRow % 4 == 0;
    if (format != QImage::Format_Invalid && aligned) {
        d->canvas = QImage(d->memory, width, height, bytesPerRow, format);
        // If QImage refuses the buffer, direct stays false and the float canvas below is used
        // instead.
        d->direct = !d->canvas.isNull();
    }
    if (!d->direct) {
        d->codec.emplace(layout);
        d->canvas = QImage(width, height, QImage::Format_RGBA32FPx4_Premultiplied);
        if (d->canvas.isNull()) return nullptr;
        // Loads the current memory into the canvas, so drawing on a caller's buffer composites
        // over its existing pixels.
        for (int y = 0; y < height; ++y)
            d->codec->readRow(d->memory + y * bytesPerRow, width,
                              reinterpret_cast<float*>(d->canvas.scanLine(y)));
    }
    return std::unique_ptr<BitmapContext>(new BitmapContext(std::move(d)));
}

int BitmapContext::width() const {
    return d_->width;
}
int BitmapContext::height() const {
    return d_->height;
}
int BitmapContext::bitsPerComponent() const {
    return d_->bpc;
}
int BitmapContext::bitsPerPixel() const {
    return d_->bpp;
}
qsizetype BitmapContext::bytesPerRow() const {
    return d_->bytesPerRow;
}
BitmapInfo BitmapContext::bitmapInfo() const {
    return d_->info;
}
ColorSpaceRef BitmapContext::colorSpace() const {
    return d_->colorSpace;
}
uchar* BitmapContext::data() {
    return d_->memory;
}
const uchar* BitmapContext::data() const {
    return d_->memory;
}

void BitmapContext::saveGState() {
    d_->stack.push_back(d_->state);
}

void BitmapContext::restoreGState() {
    // An unmatched restore leaves the state unchanged.
    if (d_->stack.empty()) return;
    d_->state = d_->stack.back();
    d_->stack.pop_back();
}

AffineTransform BitmapContext::ctm() const {
    return d_->state.ctm;
}
void BitmapContext::concatCTM(const AffineTransform& t) {
    // The new transform acts first, then the existing CTM.
    d_->state.ctm = t.concat(d_->state.ctm);
}
void BitmapContext::translateCTM(double tx, double ty) {
    d_->state.ctm = d_->state.ctm.translated(tx, ty);
}
void BitmapContext::scaleCTM(double sx, double sy) {
    d_->state.ctm = d_->state.ctm.scaled(sx, sy);
}
void BitmapContext::rotateCTM(double radians) {
    d_->state.ctm = d_->state.ctm.rotated(radians);
}

void BitmapContext::clipToPath(const Path& path, FillRule rule) {
    // The path is mapped into device pixels now, so later CTM changes do not move this clip.
    const QPainterPath device = toQTransform(d_->deviceFromUser()).map(path.toPainterPath(rule));
    // Each new clip narrows the previous one; clips only shrink until a restoreGState.
    d_->state.clip = d_->state.clip ? d_->state.clip->intersected(device) : device;
}

void BitmapContext::clipToRect(const Rect& rect) {
    Path p;
    p.addRect(rect);
    clipToPath(p);
}

Rect BitmapContext::clipBoundingBox() const {
    QRectF device(0, 0, d_->width, d_->height);
    // The result is the bounding box of the clip, clipped to the bitmap, so it can be larger than
    // a non-rectangular clip.
    if (d_->state.clip) device = device.intersected(d_->state.clip->boundingRect());
    if (device.isEmpty()) return Rect::null();
    // Maps the device box back through the inverse transform. For example, height 100, an identity
    // CTM and no clip give the user rectangle (0, 0, width, 100).
    return d_->deviceFromUser().inverted().apply(
        Rect(device.x(), device.y(), device.width(), device.height()));
}

void BitmapContext::setFillColor(const Color& color) {
    d_->state.fill = color;
}
void BitmapContext::setStrokeColor(const Color& color) {
    d_->state.stroke = color;
}
void BitmapContext::setLineWidth(double width) {
    d_->state.lineWidth = width;
}
void BitmapContext::setBlendMode(BlendMode mode) {
    d_->state.blend = mode;
}
BitmapContext::BlendMode BitmapContext::blendMode() const {
    return d_->state.blend;
}
void BitmapContext::setAlpha(double alpha) {
    // Out-of-range values are clamped, so 1.5 is stored as 1.
    d_->state.alpha = std::clamp(alpha, 0.0, 1.0);
}
void BitmapContext::setInterpolationQuality(InterpolationQuality q) {
    d_->state.quality = q;
}
BitmapContext::InterpolationQuality BitmapContext::interpolationQuality() const {
    return d_->state.quality;
}
void BitmapContext::setShouldAntialias(bool antialias) {
    d_->state.antialias = antialias;
}

template <typename Paint> void BitmapContext::paint(const QRectF& deviceBounds, Paint&& fn) {
    Private& d = *d_;
    {
        // The painter lives in its own block so its destructor ends painting before writeBack
        // reads the canvas.
        QPainter painter(&d.canvas);
        painter.setRenderHint(QPainter::Antialiasing, d.state.antialias);
        painter.setCompositionMode(compositionMode(d.state.blend));
        painter.setOpacity(d.state.alpha);
        // The clip is set while the painter's transform is still identity, so the stored
        // device-pixel path is used as is.
        if (d.state.clip) painter.setClipPath(*d.state.clip);
        painter.setTransform(toQTransform(d.deviceFromUser()));
        fn(painter);
    }
    QRectF area = deviceBounds;
    if (d.state.clip) area = area.intersected(d.state.clip->boundingRect());
    // Only the drawn bounds, narrowed by the clip, are encoded back. The extra pixel on each side
    // also takes in edge pixels that the rounded bounds miss.
    d.writeBack(area.toAlignedRect().adjusted(-1, -1, 1, 1));
}

namespace {

QRectF deviceRect(const AffineTransform& t, const Rect& r) {
    // Standardizing first makes negative widths or heights map to the same bounds.
    const Rect b = t.apply(r.standardized());
    return QRectF(b.minX(), b.minY(), b.width(), b.height());
}

} // namespace

void BitmapContext::fillRect(const Rect& rect) {
    if (rect.isNull() || rect.isEmpty()) return;
    // An infinite rectangle is replaced by the clip's bounds in user space; if that comes back
    // null, the clip is empty and nothing is drawn.
    const Rect r = rect.isInfinite() ? clipBoundingBox() : rect.standardized();
    if (r.isNull()) return;
    const QColor color = d_->qcolor(d_->state.fill);
    paint(deviceRect(d_->deviceFromUser(), r),
          [&](QPainter& p) { p.fillRect(QRectF(r.minX(), r.minY(), r.width(), r.height()), color); });
}

void BitmapContext::clearRect(const Rect& rect) {
    if (rect.isNull() || rect.isEmpty()) return;
    const Rect r = rect.isInfinite() ? clipBoundingBox() : rect.standardized();
    if (r.isNull()) return;
    const BlendMode mode = d_->state.blend;
    const double alpha = d_->state.alpha;
    // Forces Clear at full opacity for this one paint, so the pixels become transparent black
    // whatever the state holds. The colour passed to fillRect has no effect.
    d_->state.blend = BlendMode::Clear;
    d_->state.alpha = 1.0;
    paint(deviceRect(d_->deviceFromUser(), r),
          [&](QPainter& p) { p.fillRect(QRectF(r.minX(), r.minY(), r.width(), r.height()), Qt::black); });
    // Restores the caller's blend mode and alpha, which were changed directly on the state rather
    // than through saveGState.
    d_->state.blend = mode;
    d_->state.alpha = alpha;
}

void BitmapContext::fillPath(const Path& path, FillRule rule) {
    if (path.isEmpty()) return;
    const QPainterPath qpath = path.toPainterPath(rule);
    const QColor color = d_->qcolor(d_->state.fill);
    // Bounds are taken in user space and mapped, so a rotated CTM yields the device box around the
    // rotated path box.
    const QRectF bounds = toQTransform(d_->deviceFromUser()).mapRect(qpath.boundingRect());
    paint(bounds, [&](QPainter& p) { p.fillPath(qpath, color); });
}

void BitmapContext::strokePath(const Path& path) {
    if (path.isEmpty()) return;
    const QPainterPath qpath = path.toPainterPath();
    QPen pen(d_->qcolor(d_->state.stroke));
    pen.setWidthF(d_->state.lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    // The stroke can reach outside the path's own box by half the line width and more at mitred
    // corners. The margin of twice the width is applied in user space, where the pen width is
    // measured; for example, width 3 pads each side by 6.
    const double grow = d_->state.lineWidth * 2;
    const QRectF bounds =
        toQTransform(d_->deviceFromUser()).mapRect(qpath.boundingRect().adjusted(-grow, -grow, grow, grow));
    paint(bounds, [&](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        p.drawPath(qpath);
    });
}

void BitmapContext::drawImage(const Rect& rect, const BitmapImage& image) {
    if (image.isNull() || rect.isNull() || rect.isEmpty() || rect.isInfinite()) return;
    Private& d = *d_;
    const int w = image.width(), h = image.height();
    QImage source;
    // The pixels are taken without matching when either side lacks a colour space, the image is
    // alpha only, or both spaces compare equal.
    const bool sameSpace = !image.colorSpace() || !d.colorSpace || image.alphaInfo() == AlphaInfo::Only ||
                           image.colorSpace() == d.colorSpace || *image.colorSpace() == *d.colorSpace;
    if (!image.isMask() && sameSpace) {
        source = image.toQImage();
        // Clearing the colour space makes the pixels count as already in the context's encoding.
        source.setColorSpace(QColorSpace());
        if (source.format() == QImage::Format_Grayscale16 || source.format() == QImage::Format_Grayscale8) {
            // Grey sources keep their values through QPainter only as colour.
            source = source.convertToFormat(
                source.format() == QImage::Format_Grayscale8 ? QImage::Format_RGB32 : QImage::Format_RGBX64);
        }
    } else {
        source = QImage(w, h, QImage::Format_RGBA32FPx4_Premultiplied);
        if (source.isNull()) return;
        // Opaque black is the start value; it is replaced only for a mask.
        float fill[4] = {0, 0, 0, 1};
        if (image.isMask()) {
            const QColor c = d.qcolor(d.state.fill);
            float r, g, b, a;
            c.getRgbF(&r, &g, &b, &a);
            // Premultiplies the fill colour; for example, (1, 0, 0, 0.5) becomes (0.5, 0, 0, 0.5).
            fill[0] = r * a;
            fill[1] = g * a;
            fill[2] = b * a;
            fill[3] = a;
        }
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<float*>(source.scanLine(y));
            image.readRow(y, row);
            if (image.isMask()) {
                for (int x = 0; x < w; ++x) {
                    // The mask coverage is read from the alpha slot. The premultiplied fill is
                    // scaled by it, so coverage 0.4 over the colour above gives (0.2, 0, 0, 0.2).
                    const float m = row[4 * x + 3];
                    for (int c = 0; c < 4; ++c)
                        row[4 * x + c] = fill[c] * m;
                }
            } else {
                // Other images are matched from their own space into the context's space, row by
                // row, in premultiplied form.
                ColorConverter::convertPremultipliedRGBA(row, w, image.colorSpace(), d.colorSpace);
            }
        }
    }
    if (source.isNull()) return;

    // Image pixels (x right, y down from the top row) to user space: upright in the y-up rectangle.
    const Rect r = rect.standardized();
    // Scales the image to the rectangle and flips it, so image row 0 sits at the rectangle's top.
    // For rect (10, 20, 100, 50) and a 200 x 100 image: a = 0.5, d = -0.5, origin (10, 70). Pixel
    // (0, 0) maps to user (10, 70) and pixel (200, 100) to user (110, 20).
    const AffineTransform userFromImage(r.width() / w, 0, 0, -r.height() / h, r.minX(), r.maxY());
    const AffineTransform deviceFromImage = userFromImage.concat(d.deviceFromUser());
    const InterpolationQuality quality = d.state.quality;
    // Pre-reduction applies only to an axis-aligned mapping, where the device size per axis is |a|
    // * w and |d| * h; for example, a = 0.5 and w = 200 give dw = 100.
    if (quality == InterpolationQuality::High && deviceFromImage.b == 0 && deviceFromImage.c == 0) {
        const int dw = int(std::lround(std::abs(deviceFromImage.a) * w));
        const int dh = int(std::lround(std::abs(deviceFromImage.d) * h));
        // The source is never enlarged here: each dimension is capped at the image size, and
        // enlargement is left to QPainter's bilinear filtering.
        if (dw > 0 && dh > 0 && (dw < w || dh < h))
            source = source.scaled(std::min(dw, w), std::min(dh, h), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    }
    const QRectF bounds = deviceRect(d.deviceFromUser(), r);
    paint(bounds, [&](QPainter& p) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, quality != InterpolationQuality::None);
        // Replaces the transform that paint set, so the whole image rectangle maps straight to
        // device pixels. A smaller reduced source is stretched back over the same w x h image
        // rectangle.
        p.setTransform(toQTransform(deviceFromImage));
        p.drawImage(QRectF(0, 0, w, h), source, QRectF(0, 0, source.width(), source.height()));
    });
}

BitmapImage BitmapContext::makeImage() const {
    const Private& d = *d_;
    // The bytes are copied into a new array, so later drawing does not change the image returned.
    const QByteArray bytes(reinterpret_cast<const char*>(d.memory), d.bytesPerRow * d.height);
    return BitmapImage::create(d.width, d.height, d.bpc, d.bpp, d.bytesPerRow, d.colorSpace, d.info, bytes);
}

} // namespace vorla
