#pragma once
// QVImageAdapter: the vision library's description of one interleaved block of pixels in memory.
//
// An adapter never interprets its bytes by itself: it records where the pixels are (imageData), how
// they are laid out (width, height, bytesPerRow, bitsPerComponent, componentsPerPixel, format) and
// which object keeps them alive (imageDataSource). Row 0 is the first row in memory and the top row of
// the picture.
//
// Two rectangle conventions meet here and each operation says which one it takes:
//   bottom-left:  y grows upwards; (x, y, w, h) covers memory rows height - (y + h) .. height - y - 1.
//                 imageAdapterByCopyingRect, imageAdapterByReferencingRect, vImageBufferForRect and the
//                 "sourceRect"/"destinationRect" options take these.
//   memory rows:  y counts memory rows from row 0. copyRect and convertRect take these.
// flippedRect converts between the two and is its own inverse.
//
// Ownership: adapters are shared through std::shared_ptr. An adapter with a data source keeps it alive;
// a view keeps its parent (and through it the bytes) alive. An adapter over foreign memory (no data
// source) copies nothing and must not outlive that memory; there the number of readable bytes is the
// caller's contract. Where the owner of the bytes is known (allocated data, a QByteArray, a view) the
// adapter also knows how many bytes its storage holds past imageData (storageBytes), and every
// operation that copies or wraps whole buffers stays within it.
//
// Failures are programming errors and raise vorla::Exception (invalid-argument unless noted) with the
// text of the failed condition as reason; formats, layouts or counts the library does not handle raise
// with the reason "1", and missing conversions raise an exception named "Not implemented".

#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Geometry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

// ---- Pixel formats ----------------------------------------------------------------------------

using QVImageFormat = std::int64_t;

inline constexpr QVImageFormat kQVImageFormat_1MASK = 32;     // 1 bit per pixel (mask)
inline constexpr QVImageFormat kQVImageFormat_8LUM = 64;      // 8 x 1: one 8-bit component
inline constexpr QVImageFormat kQVImageFormat_16BR = 84;      // 8 x 2: Cb, Cr
inline constexpr QVImageFormat kQVImageFormat_24RYB = 90;     // 8 x 3: Cr, Y', Cb
inline constexpr QVImageFormat kQVImageFormat_24YBR = 91;     // 8 x 3: Y', Cb, Cr
inline constexpr QVImageFormat kQVImageFormat_24RGB = 96;     // 8 x 3: R, G, B
inline constexpr QVImageFormat kQVImageFormat_32RGBA = 128;   // 8 x 4: R, G, B, A
inline constexpr QVImageFormat kQVImageFormat_32BGRA = 129;   // 8 x 4: B, G, R, A
inline constexpr QVImageFormat kQVImageFormat_32ARGB = 130;   // 8 x 4: A, R, G, B
inline constexpr QVImageFormat kQVImageFormat_16HLUM = 200;   // 16 x 1: one half float
inline constexpr QVImageFormat kQVImageFormat_32HBR = 201;    // 16 x 2: half-float Cb, Cr
inline constexpr QVImageFormat kQVImageFormat_32FLUM = 256;   // 32 x 1: one float
inline constexpr QVImageFormat kQVImageFormat_128RGBAF = 257; // 32 x 4: float R, G, B, A
inline constexpr QVImageFormat kQVImageFormat_Unknown = 1024;

// Bits per pixel of a format code (1, 8, 16, 24, 32 or 128); any other code, kQVImageFormat_Unknown
// included, raises an internal-inconsistency exception with the reason "1".
int QVImageFormatGetBitsPerPixel(QVImageFormat format);

// ---- Option keys ------------------------------------------------------------------------------
// Every options map of the library is keyed by these; an absent key means its default. Rects are
// QVariant-held vorla::Rect, transforms vorla::AffineTransform.

extern const QString kQVImageAdapterNoTilingKey;              // "noTiling", bool, NO
extern const QString kQVImageAdapterMaxFloatKey;              // "maxFloat", float, 1.0
extern const QString kQVImageAdapterMinFloatKey;              // "minFloat", float, 0.0
extern const QString kQVImageAdapterYUVColorspaceKey;         // "yuvColorspace", int: 1 = BT.709, else BT.601
extern const QString kQVImageAdapterYUVRangeKey;              // "yuvRange", int: 1 = video range, else full
extern const QString kQVImageAdapterSourceRectKey;            // "sourceRect", bottom-left rect
extern const QString kQVImageAdapterDestinationRectKey;       // "destinationRect", bottom-left rect
extern const QString kQVImageAdapterTransformKey;             // "transform", affine transform
extern const QString kQVImageAdapterHighQualityResamplingKey; // "highQualityResampling", bool, NO
extern const QString kQVImageAdapterSharedDataKey;            // "sharedData", bool, NO
extern const QString kQVImageAdapterForceGrayKey;             // "forceGray", bool, NO
extern const QString kQVSampledFunctionThreadKey;             // "thread"
extern const QString kQVSampledFunctionContextKey;            // "context"

// ---- Buffer view ------------------------------------------------------------------------------

// A plain view of a rectangle of an adapter: first byte, rows, pixels per row, bytes between rows.
struct QVImageBuffer {
    void* data = nullptr;
    std::uint64_t height = 0;
    std::uint64_t width = 0;
    std::uint64_t rowBytes = 0;
};

// YCbCr layouts a conversion can be prepared for.
enum class QVYCbCrType { CrYpCb444, Yp420CbCr };

// A prepared YCbCr to R, G, B conversion: R = Y + rCr*Cr, G = Y + gCb*Cb + gCr*Cr, B = Y + bCb*Cb with Y
// and C scaled from the pixel range.
struct QVYCbCrConversion {
    QVYCbCrType type = QVYCbCrType::CrYpCb444;
    // luma bias, chroma bias, luma range maximum, chroma range maximum, luma maximum, luma minimum,
    // chroma maximum, chroma minimum
    std::array<int, 8> pixelRange{0, 128, 255, 255, 255, 1, 255, 0};
    double kr = 0.299, kb = 0.114; // matrix coefficients (BT.601 by default)
};

class QVImageAdapter;
using QVImageAdapterRef = std::shared_ptr<QVImageAdapter>;

class QVImageAdapter : public std::enable_shared_from_this<QVImageAdapter> {
public:
    // ---- Creation ----
    // Designated initialiser: stores every argument. A bytesPerRow of 0 becomes the compact row length
    // (width x bitsPerComponent x componentsPerPixel + 7) / 8, rounded up so sub-byte rows hold every
    // pixel. A bytesPerRow shorter than one row of pixels raises with the reason
    // "bytesPerRow < (width * bitsPerComponent * componentsPerPixel + 7) / 8"; so do sizes whose byte
    // counts overflow. Format, bits and components are otherwise stored as passed.
    // dataSource: any object that keeps the bytes alive (may be null: foreign memory).
    QVImageAdapter(void* data, std::shared_ptr<void> dataSource, std::uint64_t width, std::uint64_t height,
                   std::uint64_t bytesPerRow, std::uint64_t bitsPerComponent,
                   std::uint64_t componentsPerPixel, QVImageFormat format);
    QVImageAdapter(void* data, std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerRow,
                   std::uint64_t bitsPerComponent, std::uint64_t componentsPerPixel, QVImageFormat format);
    ~QVImageAdapter();
    QVImageAdapter(const QVImageAdapter&) = delete;
    QVImageAdapter& operator=(const QVImageAdapter&) = delete;

    static QVImageAdapterRef imageAdapterWithData(void* data, std::shared_ptr<void> dataSource,
                                                  std::uint64_t width, std::uint64_t height,
                                                  std::uint64_t bytesPerRow, std::uint64_t bitsPerComponent,
                                                  std::uint64_t componentsPerPixel, QVImageFormat format);
    // Over foreign memory: the caller keeps totalBytes bytes alive and readable (the adapter cannot check).
    static QVImageAdapterRef imageAdapterWithData(void* data, std::uint64_t width, std::uint64_t height,
                                                  std::uint64_t bytesPerRow, std::uint64_t bitsPerComponent,
                                                  std::uint64_t componentsPerPixel, QVImageFormat format);
    // Over the bytes of a byte array, which becomes the data source (detached, so writes stay private
    // to it). The array must hold the whole image, else the call raises with the reason
    // "data.size() < required".
    static QVImageAdapterRef imageAdapterWithBytes(const QByteArray& data, std::uint64_t width,
                                                   std::uint64_t height, std::uint64_t bytesPerRow,
                                                   std::uint64_t bitsPerComponent,
                                                   std::uint64_t componentsPerPixel, QVImageFormat format);
    // A fresh, uninitialised block of totalBytes bytes owned by the adapter (bytesPerRow 0: compact).
    // A block the system cannot give raises vorla::MallocException.
    static QVImageAdapterRef imageAdapterWithAllocatedDataForWidth(std::uint64_t width, std::uint64_t height,
                                                                   std::uint64_t bytesPerRow,
                                                                   std::uint64_t bitsPerComponent,
                                                                   std::uint64_t componentsPerPixel,
                                                                   QVImageFormat format);

    // ---- Properties ----
    void* imageData() const { return m_data; }
    std::shared_ptr<void> imageDataSource() const;
    void setImageDataSource(std::shared_ptr<void> source);
    vorla::ColorSpaceRef colorspace() const { return m_colorspace; }
    void setColorspace(vorla::ColorSpaceRef colorspace);
    std::uint64_t width() const { return m_width; }
    std::uint64_t height() const { return m_height; }
    std::uint64_t bytesPerRow() const { return m_bytesPerRow; }
    std::uint64_t bitsPerComponent() const { return m_bitsPerComponent; }
    std::uint64_t componentsPerPixel() const { return m_componentsPerPixel; }
    QVImageFormat format() const { return m_format; }

    // bytesPerRow x height: whole rows of this adapter's stride (a view counts its parent's stride).
    std::uint64_t totalBytes() const { return m_bytesPerRow * m_height; }
    // Bytes readable from imageData: totalBytes, cut to what the owning storage holds when it is known
    // (a view that ends in its parent's last row and does not start in column 0 holds less).
    std::uint64_t storageBytes() const;
    // Bytes that hold pixels: (height - 1) x bytesPerRow + one row of pixels (0 for an empty adapter).
    std::uint64_t pixelSpanBytes() const;
    // (bitsPerComponent x componentsPerPixel) / 8 in integer arithmetic.
    std::uint64_t bytesPerPixel() const { return (m_bitsPerComponent * m_componentsPerPixel) / 8; }
    vorla::Rect bounds() const;
    vorla::Rect extent() const { return bounds(); }
    bool isPlanar() const { return false; }
    // "QVImageAdapter(0x...) w: %d h: %d bpr: %d bpc: %d cpp: %d format: %d"
    QString description() const;

    // The rect converted between bottom-left and memory rows: (x, height - (y + h), w, h).
    vorla::Rect flippedRect(const vorla::Rect& rect) const;

    // ---- Views and copies (bottom-left rects) ----
    // A new adapter owning a compact copy of the rect's pixels; the rect must lie inside the extent
    // ("!CGRectContainsRect(self.extent, tileRect)"); its edges are rounded half away from zero after
    // flipping. Sub-byte formats raise "bytespp == 0".
    QVImageAdapterRef imageAdapterByCopyingRect(const vorla::Rect& rect) const;
    // A view sharing the receiver's bytes (writes go to the receiver); same checks as the copy.
    QVImageAdapterRef imageAdapterByReferencingRect(const vorla::Rect& rect) const;
    // A view over the same bytes with another format code of the same bits per pixel.
    QVImageAdapterRef imageAdapterByCastingToFormat(QVImageFormat format) const;

    // ---- Buffer views ----
    QVImageBuffer vImageBuffer() const;
    // The rect (bottom-left) flipped and made integral outwards; it must lie inside the bounds
    // ("!CGRectContainsRect(self.bounds, rect)").
    QVImageBuffer vImageBufferForRect(const vorla::Rect& rect) const;

    // ---- Processing ----
    // Same-format copy of "sourceRect" of src into "destinationRect" of dst (bottom-left, defaults the
    // bounds; edges rounded half away from zero; sizes must agree).
    static void copy(const QVImageAdapter& src, QVImageAdapter& dst, const QVariantMap& options = {});
    // Conversion between formats: 32FLUM -> 8LUM ("maxFloat", "minFloat", "noTiling"), 32HBR -> 16BR,
    // 24RYB -> 32RGBA/32BGRA/32ARGB ("yuvRange", "yuvColorspace"), 16BR -> 32RGBA; equal formats copy
    // with a warning; other pairs raise "Not implemented".
    static void convert(const QVImageAdapter& src, QVImageAdapter& dst, const QVariantMap& options = {});
    // Memory-row rects; copy/convert into the receiver.
    void copyRect(const vorla::Rect& srcRect, const QVImageAdapter& src, const vorla::Rect& dstRect);
    void convertRect(const vorla::Rect& srcRect, const QVImageAdapter& src, const vorla::Rect& dstRect,
                     const QVariantMap& options = {});
    static void extractPlanes(const QList<int>& indexes, const QVImageAdapter& src,
                              const QList<QVImageAdapterRef>& destinations);
    static void combinePlanes(const QList<int>& indexes, const QList<QVImageAdapterRef>& sources,
                              QVImageAdapter& destination);
    void extractPlane(int index, QVImageAdapter& destination) const;
    // Biplanar 4:2:0 (8-bit luma, half-size 8-bit Cb Cr) to 8-bit RGBA, BGRA or ARGB.
    static void convertLuma(const QVImageAdapter& luma, const QVImageAdapter& chroma,
                            QVImageAdapter& destination, const QVariantMap& options = {});
    // 8LUM luma and 16BR chroma of one size to 24YBR or 24RYB.
    static void combineLuma(const QVImageAdapter& luma, const QVImageAdapter& chroma,
                            QVImageAdapter& destination, const QVariantMap& options = {});
    // Affine warp of the whole source onto the whole destination, edges extended ("transform",
    // "highQualityResampling"); 8-bit layouts with 1, 2 or 4 components.
    static void resample(const QVImageAdapter& src, QVImageAdapter& dst, const QVariantMap& options = {});
    static vorla::AffineTransform transformForResamplingSourceRect(const vorla::Rect& sourceRect,
                                                                   const vorla::Rect& destinationRect);
    // Fills the conversion record and the permute map (indexes into A, R, G, B) for a destination format;
    // answers false (and logs) when the options cannot be prepared.
    static bool _prepareYCCConversion(QVYCbCrConversion* conversion, std::array<std::uint8_t, 4>* permute,
                                      QVYCbCrType sourceType, QVImageFormat destinationFormat,
                                      const QVariantMap& options, QString* error = nullptr);

    // ---- Writers ----
    // storageBytes() bytes from imageData (row padding included, no header); not atomic.
    bool writeToRawFile(const QString& path) const;
    // JPEG (quality 0.9) / PNG written to a temporary file beside the target and renamed over it; a
    // failure keeps any old file and answers false.
    bool writeJPEGWithFileURL(const QString& path) const;
    bool writePNGWithFileURL(const QString& path) const;

private:
    friend struct QVImageAdapterPrivate;
    void* m_data = nullptr;
    mutable std::mutex m_sourceMutex;
    std::shared_ptr<void> m_dataSource;
    std::uint64_t m_width = 0;
    std::uint64_t m_height = 0;
    std::uint64_t m_bytesPerRow = 0;
    std::uint64_t m_bitsPerComponent = 0;
    std::uint64_t m_componentsPerPixel = 0;
    QVImageFormat m_format = kQVImageFormat_Unknown;
    vorla::ColorSpaceRef m_colorspace;
    // Readable bytes from m_data when the owning storage is known; UINT64_MAX when it is not.
    std::uint64_t m_storageLimit = UINT64_MAX;
};
