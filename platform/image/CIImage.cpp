/*
 * Builds nodes of the image graph: bitmap sources checked against their layout, constant colours,
 * transforms, crops, clamps and filter applications. Each operation answers a new handle on a new
 * immutable node, or the null image when it refuses. makeSource checks the layout before any
 * source node exists. The three bitmap factories then differ only in what keeps the bytes alive:
 * an owned QByteArray, a releasable bitmap or an owner pointer. imageWithCGImage borrows the
 * memory when directFormat finds an engine format for the layout, and otherwise converts the rows
 * once into an owned RGBA copy. A transform of a transform, or a crop of a crop, becomes a single
 * node.
 */
#include "platform/image/CIImage.h"
#include "platform/image/ReleasableBitmap.h"

#include "platform/core/ParallelFor.h"
#include "platform/core/SystemLog.h"
#include "platform/graphics/PixelCodec.h"
#include "platform/image/CIFilter.h"
#include "platform/image/ImageNode.h"

#include <QFloat16>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <cmath>
#include <limits>

namespace vorla {

using namespace engine;

namespace {

// The largest width or height, in pixels, accepted for bitmap sources and bitmap images.
constexpr int kMaxSide = 1000000;

// Checks a bitmap layout and makes a source node that points at `data` without copying it; the
// caller attaches whatever keeps the bytes alive. After any log line it answers null and makes no
// node.
std::shared_ptr<SourceNode> makeSource(const uchar* data, qsizetype length, qsizetype bytesPerRow, int width,
                                       int height, CIFormat format, const ColorSpaceRef& space,
                                       CIAlphaMode alphaMode) {
    const size_t bpp = CIFormatSourceBytesPerPixel(format);
    auto refuse = [&](const char* why) {
        systemLog(QStringLiteral("CIImage: bitmap refused (%1): %2x%3, %4 bytes per row, %5 bytes")
                      .arg(QLatin1String(why))
                      .arg(width)
                      .arg(height)
                      .arg(bytesPerRow)
                      .arg(length));
        return std::shared_ptr<SourceNode>();
    };
    if (bpp == 0) return refuse("unknown format");
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return refuse("bad size");
    if (!data) return refuse("no data");
    // The sizes are multiplied in 128 bits so the products cannot overflow at the limits;
    // 1,000,000 pixels of 16 bytes already need 16,000,000 bytes per row.
    const __int128 rowNeeded = __int128(width) * __int128(bpp);
    if (bytesPerRow < 0 || __int128(bytesPerRow) < rowNeeded) return refuse("bytes per row too short");
    // The last row needs only its pixel bytes, not a whole stride: 4 rows with a stride of 100 and
    // 80 bytes of pixels need 300 + 80 = 380 bytes.
    const __int128 needed = __int128(bytesPerRow) * (height - 1) + rowNeeded;
    if (needed > __int128(length)) return refuse("too little data");
    auto node = std::make_shared<SourceNode>(Rect(0, 0, width, height));
    node->data = data;
    node->width = width;
    node->height = height;
    node->bytesPerRow = bytesPerRow;
    node->format = format;
    node->alphaMode = alphaMode;
    node->colorSpace = space;
    return node;
}

} // namespace

CIImage CIImage::emptyImage() {
    // One node is shared by every empty image, so all of them compare equal and have the same
    // identity.
    static const NodeRef empty = std::make_shared<ImageNode>(NodeKind::Empty, Rect());
    return CIImage(empty);
}

CIImage CIImage::imageWithColor(const CIColor& color) {
    auto node = std::make_shared<ConstantNode>();
    // The colour is stored premultiplied in the working space, the form the engine computes in.
    node->color = color.premultipliedWorkingComponents();
    return CIImage(node);
}

CIImage CIImage::imageWithBitmapData(const QByteArray& data, qsizetype bytesPerRow, int width, int height,
                                     CIFormat format, ColorSpaceRef colorSpace, CIAlphaMode alphaMode) {
    auto node = makeSource(reinterpret_cast<const uchar*>(data.constData()), data.size(), bytesPerRow, width,
                           height, format, colorSpace, alphaMode);
    if (!node) return {};
    // The check ran on the caller's array; the node keeps its own reference and reads through
    // that, so the pointer stays valid for as long as the node lives.
    node->ownedData = data;
    node->data = reinterpret_cast<const uchar*>(node->ownedData.constData());
    return CIImage(node);
}

CIImage CIImage::imageWithReleasableBitmap(std::shared_ptr<ReleasableBitmap> bitmap, qsizetype bytesPerRow,
                                           int width, int height, CIFormat format, ColorSpaceRef colorSpace,
                                           CIAlphaMode alphaMode) {
    // The bytes held now serve only to check the layout.
    const QByteArray held = bitmap ? bitmap->bytes() : QByteArray();
    auto node = makeSource(reinterpret_cast<const uchar*>(held.constData()), held.size(), bytesPerRow, width,
                           height, format, colorSpace, alphaMode);
    if (!node) return {};
    // The pointer is cleared because these bytes can be released and made again; a render must
    // fetch them from the releasable bitmap.
    node->data = nullptr;
    node->releasable = std::move(bitmap);
    return CIImage(node);
}

CIImage CIImage::imageWithBitmapData(const void* data, qsizetype dataLength, qsizetype bytesPerRow, int width,
                                     int height, CIFormat format, ColorSpaceRef colorSpace,
                                     std::shared_ptr<const void> owner, CIAlphaMode alphaMode) {
    auto node = makeSource(static_cast<const uchar*>(data), dataLength, bytesPerRow, width, height, format,
                           colorSpace, alphaMode);
    if (!node) return {};
    // The owner lives as long as the node, so the borrowed memory outlives every image that reads
    // it.
    node->owner = std::move(owner);
    return CIImage(node);
}

Rect CIImage::extent() const {
    return m_node ? m_node->extent : Rect();
}

ColorSpaceRef CIImage::colorSpace() const {
    // Only source nodes carry a colour space; constants, transforms and kernels answer null.
    if (m_node && m_node->kind == NodeKind::Source) return static_cast<const SourceNode&>(*m_node).colorSpace;
    return nullptr;
}

quint64 CIImage::identity() const {
    return m_node ? m_node->id : 0;
}

const void* CIImage::attachmentOwner() const {
    // The owner is derived from the node's identity, so every copy of an image shares its
    // attachments.
    return engine::attachmentOwner(identity());
}

namespace {

// The engine format that holds a bitmap layout as it is in memory, if there is one.
std::optional<CIFormat> directFormat(const BitmapImage& b) {
    // Masks never match an engine layout; they always take the converting path.
    if (b.isMask()) return std::nullopt;
    const BitmapInfo info = b.bitmapInfo();
    const AlphaInfo a = info.alphaInfo();
    const ByteOrder order = info.byteOrder();
    const int bpc = b.bitsPerComponent(), bpp = b.bitsPerPixel(), colors = b.colorComponents();
    const bool last =
        a == AlphaInfo::PremultipliedLast || a == AlphaInfo::Last || a == AlphaInfo::NoneSkipLast;
    const bool first =
        a == AlphaInfo::PremultipliedFirst || a == AlphaInfo::First || a == AlphaInfo::NoneSkipFirst;
    const bool bigOrDefault = order == ByteOrder::Default || order == ByteOrder::Big32;
    // 8 bits per component with 32 bits per pixel. Alpha last in default or big-endian order is R,
    // G, B, A in memory. Alpha first is A, R, G, B, and the same in little-endian 32-bit words is
    // B, G, R, A. Alpha last in little-endian words has no engine format.
    if (bpc == 8 && bpp == 32 && colors == 3) {
        if (last && bigOrDefault) return kCIFormatRGBA8;
        if (first && bigOrDefault) return kCIFormatARGB8;
        if (first && order == ByteOrder::Little32) return kCIFormatBGRA8;
        return std::nullopt;
    }
    if (bpc == 8 && bpp == 8 && colors == 1 && a == AlphaInfo::None) return kCIFormatL8;
    if (bpc == 8 && bpp == 8 && a == AlphaInfo::Only) return kCIFormatA8;
    // 16-bit integers must already be little-endian, the engine's host order; half floats also
    // accept the default order.
    if (bpc == 16 && bpp == 64 && colors == 3 && last) {
        if (!info.isFloat() && order == ByteOrder::Little16) return kCIFormatRGBA16;
        if (info.isFloat() && (order == ByteOrder::Default || order == ByteOrder::Little16))
            return kCIFormatRGBAh;
        return std::nullopt;
    }
    // 32-bit floats are read directly only in default or little-endian order.
    const bool little32 = order == ByteOrder::Default || order == ByteOrder::Little32;
    if (bpc == 32 && info.isFloat() && little32) {
        if (bpp == 128 && colors == 3 && last) return kCIFormatRGBAf;
        if (bpp == 32 && colors == 1 && a == AlphaInfo::None) return kCIFormatLf;
    }
    return std::nullopt;
}

// Runs f(first, end) over rows [0, n), on the shared workers when there is much to do.
void forRows(int n, qsizetype rowWork, const std::function<void(int, int)>& f) {
    // When the row count times the bytes per row stays under 1 MiB, the rows run in one call on
    // this thread. For example, 512 rows of 2048 bytes make exactly 1 MiB and go to the workers.
    if (qsizetype(n) * rowWork < (qsizetype(1) << 20)) {
        f(0, n);
        return;
    }
    parallelFor(size_t(n), 1, [&](size_t first, size_t end) { f(int(first), int(end)); });
}

} // namespace

CIImage CIImage::imageWithCGImage(const BitmapImage& bitmap) {
    if (bitmap.isNull()) {
        systemLog(QStringLiteral("CIImage: no bitmap image"));
        return {};
    }
    const int w = bitmap.width(), h = bitmap.height();
    // Only the upper limit is checked here; widths or heights of 0 are refused later by
    // makeSource.
    if (w > kMaxSide || h > kMaxSide) {
        systemLog(QStringLiteral("CIImage: bitmap image of %1 x %2 refused (too large)").arg(w).arg(h));
        return {};
    }
    const BitmapInfo info = bitmap.bitmapInfo();
    const ColorSpaceRef space = bitmap.colorSpace();
    // Straight alpha means stored alpha that is not premultiplied; alpha-only images are excluded
    // because they have no colour to premultiply.
    const bool straight = info.hasAlpha() && !info.isPremultiplied() && info.alphaInfo() != AlphaInfo::Only;
    if (const auto format = directFormat(bitmap)) {
        // Premultiplied and straight alpha keep their own modes. The remaining alpha case,
        // alpha-only, counts as premultiplied. Layouts without alpha, including those with a
        // padding byte, are read as opaque (Skipped).
        const CIAlphaMode mode = info.isPremultiplied() ? CIAlphaMode::Premultiplied
                                 : straight             ? CIAlphaMode::Unpremultiplied
                                 : info.hasAlpha()      ? CIAlphaMode::Premultiplied
                                                        : CIAlphaMode::Skipped;
        // The node holds a copy of the bitmap image, which holds its memory (or its owner).
        auto keep = std::make_shared<const BitmapImage>(bitmap);
        // The copied bitmap image is passed as the owner, so its memory lives as long as the
        // source node.
        return imageWithBitmapData(keep->constBits(), keep->byteCount(), keep->bytesPerRow(), w, h, *format,
                                   space, keep, mode);
    }

    // Copied into RGBA of the same precision, with alpha as stored.
    const int bpc = bitmap.bitsPerComponent();
    // Up to 8 bits (for example 1-bit or 5-bit) widen to RGBA8, 32 bits become float RGBA, 16-bit
    // floats become half floats, and 16-bit integers (for example big-endian) become little-endian
    // RGBA16.
    const CIFormat format = bpc <= 8         ? kCIFormatRGBA8
                            : bpc == 32      ? kCIFormatRGBAf
                            : info.isFloat() ? kCIFormatRGBAh
                                             : kCIFormatRGBA16;
    const qsizetype bpp = qsizetype(CIFormatBytesPerPixel(format));
    const qsizetype rowBytes = qsizetype(w) * bpp;
    QByteArray data;
    try {
        // Both sides can reach a million pixels, so allocating the copy can fail; the failure is
        // logged and answers the null image.
        data = QByteArray(rowBytes * h, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        systemLog(QStringLiteral("CIImage: no memory for a copy of a %1 x %2 bitmap image").arg(w).arg(h));
        return {};
    }
    const PixelCodec codec({bpc, bitmap.bitsPerPixel(), bitmap.colorComponents(), info, bitmap.isMask()});
    uchar* out = reinterpret_cast<uchar*>(data.data());
    forRows(h, rowBytes, [&](int y0, int y1) {
        std::vector<float> row(size_t(w) * 4);
        for (int y = y0; y < y1; ++y) {
            // The codec gives four floats per pixel with alpha as stored, so the alpha mode chosen
            // below still describes the copy.
            codec.readRow(bitmap.constScanLine(y), w, row.data(), PixelCodec::Alpha::Stored);
            uchar* dst = out + qsizetype(y) * rowBytes;
            const size_t n = row.size();
            switch (format) {
            case kCIFormatRGBA8:
                for (size_t i = 0; i < n; ++i)
                    dst[i] = uchar(std::lround(std::clamp(row[i], 0.0f, 1.0f) * 255.0f));
                break;
            case kCIFormatRGBA16: {
                auto* d = reinterpret_cast<quint16*>(dst);
                for (size_t i = 0; i < n; ++i)
                    d[i] = quint16(std::lround(std::clamp(row[i], 0.0f, 1.0f) * 65535.0f));
                break;
            }
            case kCIFormatRGBAh: {
                auto* d = reinterpret_cast<qfloat16*>(dst);
                for (size_t i = 0; i < n; ++i)
                    d[i] = qfloat16(row[i]);
                break;
            }
            default:
                // Only RGBAf reaches this case: the floats are copied bit for bit.
                std::memcpy(dst, row.data(), n * sizeof(float));
                break;
            }
        }
    });
    // The copy is owned by the node; straight alpha stays unpremultiplied and every other case
    // counts as premultiplied.
    return imageWithBitmapData(data, rowBytes, w, h, format, space,
                               straight ? CIAlphaMode::Unpremultiplied : CIAlphaMode::Premultiplied);
}

CIImage CIImage::imageByApplyingTransform(const AffineTransform& t) const {
    // The affine transform as a row-major 3×3 matrix: x' = a·x + c·y + tx and y' = b·x + d·y + ty.
    return imageByApplyingProjectiveTransform({t.a, t.c, t.tx, t.b, t.d, t.ty, 0, 0, 1});
}

CIImage CIImage::imageByApplyingProjectiveTransform(const std::array<double, 9>& matrix) const {
    if (!m_node) return {};
    Matrix3 forward{matrix};
    for (double v : matrix)
        if (!std::isfinite(v)) {
            systemLog(QStringLiteral("CIImage: transform with a non-finite value refused"));
            return {};
        }
    const auto inverse = forward.inverted();
    if (!inverse) {
        systemLog(QStringLiteral("CIImage: singular transform refused"));
        return {};
    }
    // Two transforms in a row become one node.
    NodeRef child = m_node;
    if (child->kind == NodeKind::Transform) {
        const auto& t = static_cast<const TransformNode&>(*child);
        forward = forward.multiplied(t.forward);
        child = t.child;
    }
    // The folded product is inverted again; if it turns out singular, the answer is null without a
    // log line.
    const auto inv = forward.inverted();
    if (!inv) return {};
    Rect e = child->extent;
    // An empty extent stays empty; any other is the child's extent mapped through the combined
    // transform.
    if (!e.isEmpty()) e = forward.apply(e);
    auto node = std::make_shared<TransformNode>(e);
    node->child = child;
    node->forward = forward;
    node->inverse = *inv;
    return CIImage(node);
}

CIImage CIImage::imageByCroppingToRect(const Rect& rect) const {
    if (!m_node) return {};
    // A NaN anywhere in the rectangle answers the null image, without a log line.
    if (std::isnan(rect.origin.x) || std::isnan(rect.origin.y) || std::isnan(rect.size.width) ||
        std::isnan(rect.size.height))
        return {};
    // The result's extent is computed from this image's own extent, before any folding.
    const Rect e = m_node->extent.intersected(rect);
    NodeRef child = m_node;
    Rect r = rect;
    // A crop of a crop keeps one node over the inner child, cropping to the intersection of the
    // two rectangles.
    if (child->kind == NodeKind::Crop) {
        const auto& c = static_cast<const CropNode&>(*child);
        r = c.rect.intersected(rect);
        child = c.child;
    }
    auto node = std::make_shared<CropNode>(e);
    node->child = child;
    node->rect = r;
    return CIImage(node);
}

CIImage CIImage::imageByClampingToExtent() const {
    if (!m_node) return {};
    const Rect e = m_node->extent;
    // An infinite or empty extent has no edge to repeat, so the same image is answered.
    if (e.isInfinite() || e.isEmpty()) return *this;
    auto node = std::make_shared<ClampNode>();
    node->child = m_node;
    node->rect = e;
    return CIImage(node);
}

CIImage CIImage::imageByCompositingOverImage(const CIImage& background) const {
    return imageByApplyingFilter(QStringLiteral("CISourceOverCompositing"),
                                 {{QStringLiteral("inputBackgroundImage"), QVariant::fromValue(background)}});
}

CIImage CIImage::imageByApplyingFilter(const QString& filterName, const QVariantMap& parameters) const {
    if (!m_node) return {};
    auto filter = CIFilter::filterWithName(filterName);
    if (!filter) return {};
    // The defaults are set first so the given parameters override them; the first key or value
    // that is refused answers the null image.
    filter->setDefaults();
    if (!filter->setValue(QVariant::fromValue(*this), QStringLiteral("inputImage"))) return {};
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        if (!filter->setValue(it.value(), it.key())) return {};
    return filter->outputImage();
}

} // namespace vorla
