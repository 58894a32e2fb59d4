#include "platform/image/CIImage.h"

#include "platform/core/SystemLog.h"
#include "platform/image/CIFilter.h"
#include "platform/image/ImageNode.h"

#include <cmath>
#include <limits>

namespace vorla {

using namespace engine;

namespace {

constexpr int kMaxSide = 1000000;

std::shared_ptr<SourceNode> makeSource(const uchar* data, qsizetype length, qsizetype bytesPerRow, int width,
                                       int height, CIFormat format, const ColorSpaceRef& space,
                                       CIAlphaMode alphaMode) {
    const size_t bpp = CIFormatBytesPerPixel(format);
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
    const __int128 rowNeeded = __int128(width) * __int128(bpp);
    if (bytesPerRow < 0 || __int128(bytesPerRow) < rowNeeded) return refuse("bytes per row too short");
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
    static const NodeRef empty = std::make_shared<ImageNode>(NodeKind::Empty, Rect());
    return CIImage(empty);
}

CIImage CIImage::imageWithColor(const CIColor& color) {
    auto node = std::make_shared<ConstantNode>();
    node->color = color.premultipliedWorkingComponents();
    return CIImage(node);
}

CIImage CIImage::imageWithBitmapData(const QByteArray& data, qsizetype bytesPerRow, int width, int height,
                                     CIFormat format, ColorSpaceRef colorSpace, CIAlphaMode alphaMode) {
    auto node = makeSource(reinterpret_cast<const uchar*>(data.constData()), data.size(), bytesPerRow, width,
                           height, format, colorSpace, alphaMode);
    if (!node) return {};
    node->ownedData = data;
    node->data = reinterpret_cast<const uchar*>(node->ownedData.constData());
    return CIImage(node);
}

CIImage CIImage::imageWithBitmapData(const void* data, qsizetype dataLength, qsizetype bytesPerRow, int width,
                                     int height, CIFormat format, ColorSpaceRef colorSpace,
                                     std::shared_ptr<const void> owner, CIAlphaMode alphaMode) {
    auto node = makeSource(static_cast<const uchar*>(data), dataLength, bytesPerRow, width, height, format,
                           colorSpace, alphaMode);
    if (!node) return {};
    node->owner = std::move(owner);
    return CIImage(node);
}

Rect CIImage::extent() const {
    return m_node ? m_node->extent : Rect();
}

ColorSpaceRef CIImage::colorSpace() const {
    if (m_node && m_node->kind == NodeKind::Source) return static_cast<const SourceNode&>(*m_node).colorSpace;
    return nullptr;
}

quint64 CIImage::identity() const {
    return m_node ? m_node->id : 0;
}

CIImage CIImage::imageByApplyingTransform(const AffineTransform& t) const {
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
    const auto inv = forward.inverted();
    if (!inv) return {};
    Rect e = child->extent;
    if (!e.isEmpty()) e = forward.apply(e);
    auto node = std::make_shared<TransformNode>(e);
    node->child = child;
    node->forward = forward;
    node->inverse = *inv;
    return CIImage(node);
}

CIImage CIImage::imageByCroppingToRect(const Rect& rect) const {
    if (!m_node) return {};
    if (std::isnan(rect.origin.x) || std::isnan(rect.origin.y) || std::isnan(rect.size.width) ||
        std::isnan(rect.size.height))
        return {};
    const Rect e = m_node->extent.intersected(rect);
    NodeRef child = m_node;
    Rect r = rect;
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
    filter->setDefaults();
    if (!filter->setValue(QVariant::fromValue(*this), QStringLiteral("inputImage"))) return {};
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        if (!filter->setValue(it.value(), it.key())) return {};
    return filter->outputImage();
}

} // namespace vorla
