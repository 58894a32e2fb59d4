#pragma once
// An image of the engine: an immutable, cheaply copied handle on a node of a lazily evaluated graph.
// Nothing is computed until a CIContext renders the image. See EngineOverview.h for coordinates,
// colour and threads.

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIFormat.h"
#include "platform/image/ImageGeometry.h"

#include <QByteArray>
#include <QMetaType>
#include <QVariantMap>

#include <array>
#include <memory>

namespace vorla {

class ReleasableBitmap;

namespace engine {
struct ImageNode;
}

class CIImage {
public:
    // The null image (what a failed operation answers).
    CIImage() = default;
    explicit CIImage(std::shared_ptr<const engine::ImageNode> node) : m_node(std::move(node)) {}

    bool isNull() const { return !m_node; }
    explicit operator bool() const { return bool(m_node); }

    // An image with nothing in it (empty extent).
    static CIImage emptyImage();
    // The colour everywhere (infinite extent).
    static CIImage imageWithColor(const CIColor& color);

    // An image over pixels in memory, rows top first (row 0 is the top of the image); the extent is
    // (0, 0, width, height). The owned form keeps the QByteArray (implicitly shared, not copied). The
    // borrowed form reads `data` for as long as any image uses it and keeps `owner` alive until then.
    // A null colour space means the working space (generic linear RGB). Inconsistent sizes (too
    // little data, bytesPerRow too short, sizes <= 0 or beyond 1,000,000 pixels a side) answer the
    // null image and log.
    static CIImage imageWithBitmapData(const QByteArray& data, qsizetype bytesPerRow, int width, int height,
                                       CIFormat format, ColorSpaceRef colorSpace,
                                       CIAlphaMode alphaMode = CIAlphaMode::Premultiplied);
    static CIImage imageWithBitmapData(const void* data, qsizetype dataLength, qsizetype bytesPerRow,
                                       int width, int height, CIFormat format, ColorSpaceRef colorSpace,
                                       std::shared_ptr<const void> owner,
                                       CIAlphaMode alphaMode = CIAlphaMode::Premultiplied);

    // An image over pixels that can be released and made again (see ReleasableBitmap): the layout
    // as for imageWithBitmapData, checked against the bytes held now (null image and a log line when
    // they are null or too short). Bytes made again later must have the same layout; a render that
    // finds them missing or too short fails.
    static CIImage imageWithReleasableBitmap(std::shared_ptr<ReleasableBitmap> bitmap, qsizetype bytesPerRow,
                                             int width, int height, CIFormat format, ColorSpaceRef colorSpace,
                                             CIAlphaMode alphaMode = CIAlphaMode::Premultiplied);

    // An image of a bitmap image's pixels in its colour space (a mask or an alpha-only image: black
    // with the mask's coverage as alpha). Every layout the bitmap image accepts is read. Layouts the
    // engine reads as they are (8-bit RGBA, ARGB or BGRA in memory, 8-bit grey or alpha, 16-bit
    // little-endian integer or half-float RGBA, float RGBA or grey) are borrowed: the image keeps the
    // bitmap's memory alive and copies nothing. Others (RGB without a fourth channel, grey with
    // alpha, big-endian 16-bit, 1-bit, masks ...) are copied once into the nearest engine format of
    // the same precision. Null (and a log line) for the null bitmap or one larger than an image can be.
    static CIImage imageWithCGImage(const BitmapImage& bitmap);

    // The extent (may be infinite; empty for the empty image and the null image).
    Rect extent() const;
    // A bitmap-backed image's colour space; null for all others.
    ColorSpaceRef colorSpace() const;

    // A stable identity, equal for copies of one image and distinct for every image made (0 for the
    // null image); for associated objects and caches.
    quint64 identity() const;
    // The owner under which objects are attached to this image in AssociatedObjects (null for the
    // null image); the same for every copy. The attachments are released when the last copy goes.
    const void* attachmentOwner() const;
    const std::shared_ptr<const engine::ImageNode>& node() const { return m_node; }

    // Geometry (answers the null image for the null image).
    CIImage imageByApplyingTransform(const AffineTransform& transform) const;
    // A projective transform: nine values row-major applied to (x, y, 1), the result divided by its
    // third component. Null when the matrix is singular.
    CIImage imageByApplyingProjectiveTransform(const std::array<double, 9>& matrix) const;
    CIImage imageByCroppingToRect(const Rect& rect) const;
    // Edge pixels repeated without end (infinite extent).
    CIImage imageByClampingToExtent() const;

    // Source-over compositing of this image on the background (premultiplied).
    CIImage imageByCompositingOverImage(const CIImage& background) const;
    // The named built-in filter with this image as "inputImage" and the given inputs over its
    // defaults; null (and a log line) for an unknown name or key.
    CIImage imageByApplyingFilter(const QString& filterName, const QVariantMap& parameters = {}) const;

    bool operator==(const CIImage& o) const { return m_node == o.m_node; }
    bool operator!=(const CIImage& o) const { return m_node != o.m_node; }

private:
    std::shared_ptr<const engine::ImageNode> m_node;
};

} // namespace vorla

Q_DECLARE_METATYPE(vorla::CIImage)
