// Ghost masks: the ghost zones painted into small bitmaps, three source images per bitmap (one per
// colour channel), at half the full-size render size; and the mask images the mergers take.
//
// Image i owns channel i mod 3 of bitmap i div 3. A channel value of 255 means "excluded", 0
// "included"; alpha is always 255. Zones are filled with plus-lighter compositing (overlaps saturate
// and leave the other channels alone), the non-zero winding rule and antialiased edges.
//
// The bitmaps are guarded by a lock: the preview preparation (main thread) and the full-size one
// (a background queue or the render thread) may ask at the same time, and a mask image is made from
// a copy of the bitmap's bytes, so a later repaint never changes a mask a render still holds.
#include "VORenderer.h"

#include "VOGhostZone.h"
#include "VOMatcher.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"

#include "platform/image/CIColor.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIVector.h"

#include <QPainter>

#include <cmath>

using vorla::CIImage;

namespace {

// Bitmaps beyond this many bytes are refused (a render size no real photograph has).
constexpr qint64 kMaximumBitmapBytes = qint64(1) << 31;

QColor channelColor(qint64 imageIndex) {
    switch (imageIndex % 3) {
    case 0:
        return QColor(255, 0, 0, 255);
    case 1:
        return QColor(0, 255, 0, 255);
    default:
        return QColor(0, 0, 255, 255);
    }
}

CIImage opaqueBlack() {
    return CIImage::imageWithColor(vorla::CIColor(0, 0, 0, 1));
}

} // namespace

QImage* VORenderer::ghostMaskBitmapLocked(qint64 imageIndex, QColor* color) {
    if (imageIndex < 0) return nullptr;
    if (color) *color = channelColor(imageIndex);
    const size_t bitmapIndex = size_t(imageIndex / 3);
    const int width = int(m_ghostMaskBitmapSize.width);
    const int height = int(m_ghostMaskBitmapSize.height);
    while (m_ghostMaskBitmaps.size() <= bitmapIndex) {
        QImage bitmap;
        if (width > 0 && height > 0 && qint64(width) * height * 4 <= kMaximumBitmapBytes) {
            bitmap = QImage(width, height, QImage::Format_RGBA8888_Premultiplied);
            if (!bitmap.isNull()) bitmap.fill(QColor(0, 0, 0, 255));
        }
        m_ghostMaskBitmaps.push_back(bitmap);
    }
    QImage* bitmap = &m_ghostMaskBitmaps[bitmapIndex];
    return bitmap->isNull() ? nullptr : bitmap;
}

void VORenderer::prepareGhostMasks() {
    std::lock_guard lock(m_ghostMaskLock);
    if (!m_usesGhostZones) return;

    // Half the full-size render size, each side to the nearest whole number. When that size changes
    // (other images), the old bitmaps no longer line up with the picture: they are made again.
    vorla::Size size;
    if (m_document) {
        const vorla::Size hires = m_document->hiresRenderSize();
        const double w = std::round(hires.width * 0.5);
        const double h = std::round(hires.height * 0.5);
        if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w <= 1.0e6 && h <= 1.0e6)
            size = vorla::Size(w, h);
    }
    bool needsRepaint = m_ghostMasksNeedUpdate;
    if (size != m_ghostMaskBitmapSize) {
        m_ghostMaskBitmaps.clear();
        m_ghostMaskBitmapSize = size;
        needsRepaint = true;
    }
    const qint64 imageCount = m_matcher ? m_matcher->imageCount() : 0;
    if (!needsRepaint && m_ghostMaskBitmaps.size() == size_t((imageCount + 2) / 3)) return;

    JXLogVerbose("Actual prepare ghost masks...");
    QImage* previous = nullptr;
    for (qint64 i = 0; i < imageCount; ++i) {
        QImage* bitmap = ghostMaskBitmapLocked(i, nullptr);
        if (bitmap && bitmap != previous) bitmap->fill(QColor(0, 0, 0, 255));
        previous = bitmap;
    }
    for (const auto& zone : m_ghostZones) {
        if (!zone) continue;
        QPainterPath path = zone->path();
        if (path.isEmpty()) continue;
        path.setFillRule(Qt::WindingFill);
        for (qint64 j = 0; j < imageCount; ++j) {
            if (!zone->isImageExcluded(j)) continue;
            QColor color;
            QImage* bitmap = ghostMaskBitmapLocked(j, &color);
            if (!bitmap) continue;
            QPainter painter(bitmap);
            painter.setCompositionMode(QPainter::CompositionMode_Plus);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // Full-size image coordinates (origin bottom-left) to bitmap pixels (row 0 at the top).
            painter.translate(0, bitmap->height());
            painter.scale(0.5, -0.5);
            painter.fillPath(path, color);
        }
    }
    m_ghostMasksNeedUpdate = false;
    ++m_ghostMaskRepaintCount;
    JXLogVerbose("End of prepare ghost masks...");
}

QImage VORenderer::ghostMaskRep(qint64 imageIndex, QColor* color) {
    std::lock_guard lock(m_ghostMaskLock);
    if (m_ghostMaskBitmapSize.width <= 0 && m_document) {
        const vorla::Size hires = m_document->hiresRenderSize();
        m_ghostMaskBitmapSize = vorla::Size(std::round(hires.width * 0.5), std::round(hires.height * 0.5));
    }
    QImage* bitmap = ghostMaskBitmapLocked(imageIndex, color);
    return bitmap ? bitmap->copy() : QImage();
}

int VORenderer::ghostMaskBitmapCount() const {
    std::lock_guard lock(m_ghostMaskLock);
    return int(m_ghostMaskBitmaps.size());
}

CIImage VORenderer::ghostMaskForImageAtIndex(qint64 imageIndex) {
    if (!m_usesGhostZones) return opaqueBlack();
    std::lock_guard lock(m_ghostMaskLock);
    // Cheap when the bitmaps are up to date; makes sure a caller never reads stale masks.
    prepareGhostMasks();
    QImage* bitmap = ghostMaskBitmapLocked(imageIndex, nullptr);
    if (!bitmap) {
        JXLogWarning("no ghost-mask bitmap for image {}; the image is not masked", imageIndex);
        return opaqueBlack();
    }
    // A snapshot of the bytes: a later repaint leaves this mask as it is.
    const QByteArray bytes(reinterpret_cast<const char*>(bitmap->constBits()), bitmap->sizeInBytes());
    CIImage image = CIImage::imageWithBitmapData(bytes, bitmap->bytesPerLine(), bitmap->width(),
                                                 bitmap->height(), vorla::kCIFormatRGBA8, nullptr);
    if (image.isNull()) return opaqueBlack();

    vorla::CIVector selector;
    switch (imageIndex % 3) {
    case 0:
        selector = vorla::CIVector{1, 0, 0, 0};
        break;
    case 1:
        selector = vorla::CIVector{0, 1, 0, 0};
        break;
    default:
        selector = vorla::CIVector{0, 0, 1, 0};
        break;
    }
    auto matrix = vorla::CIFilter::filterWithName(QStringLiteral("CIColorMatrix"));
    if (!matrix) return opaqueBlack();
    matrix->setInputImage(image);
    matrix->setValue(QVariant::fromValue(selector), QStringLiteral("inputRVector"));
    matrix->setValue(QVariant::fromValue(selector), QStringLiteral("inputGVector"));
    matrix->setValue(QVariant::fromValue(selector), QStringLiteral("inputBVector"));
    matrix->setValue(QVariant::fromValue(vorla::CIVector{0, 0, 0, 1}), QStringLiteral("inputAVector"));
    matrix->setValue(QVariant::fromValue(vorla::CIVector{0, 0, 0, 0}), QStringLiteral("inputBiasVector"));
    CIImage mask = matrix->outputImage();
    mask = jx_blurredImageWithRadius(mask, 48.0f * m_ghostMaskSoftness);
    return jx_imageByScaling(mask, 2.0);
}

QList<CIImage> VORenderer::ghostMasks() {
    QList<CIImage> masks;
    const qint64 count = m_matcher ? m_matcher->imageCount() : 0;
    for (qint64 i = 0; i < count; ++i)
        masks.append(ghostMaskForImageAtIndex(i));
    return masks;
}
